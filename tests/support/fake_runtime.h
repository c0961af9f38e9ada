// A stand-in for the window shell under the program's handlers and the
// shell's services: the real runtime needs a display and a web view, and
// these tests look only at what is asked of it, in which order.
//
// Windows exist by label; window operations are recorded as calls, and
// fail with `fail_with` when it is set. Tasks posted to the main thread are
// queued, as the real runtime queues them for its main thread, and run when
// the test says so; once `loop_ended` is set they are refused, as after the
// event loop has ended. Tests that need a running loop derive from it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

#include "shell/app/service.h"
#include "shell/app/shell_handle.h"

namespace quillory::testing {

class FakeRuntime : public shell::Runtime {
 public:
  // The labels of the windows that exist.
  std::set<std::string, std::less<>> windows;
  // The last window asked for. Its callbacks may hold handles of this
  // runtime, so a test that makes windows resets it before it ends.
  std::optional<shell::WindowConfig> created;
  // When set, every window operation fails with this description.
  std::optional<std::string> fail_with;
  // When set, posted tasks are refused.
  std::atomic<bool> loop_ended{false};
  std::atomic<int> service_lookups{0};
  std::atomic<int> exit_requests{0};
  shell::semver::Version version{0, 1, 2, "", ""};

  bool has_window(std::string_view label) override { return windows.contains(label); }
  shell::Result<void> create_window(shell::WindowConfig config) override {
    std::string label = config.label;
    created = std::move(config);
    if (fail_with) return shell::Error{*fail_with};
    windows.insert(std::move(label));
    return shell::success();
  }
  shell::Result<void> navigate(std::string_view label, const shell::url::Url& url) override {
    return record("navigate " + std::string(label) + " " + url.href());
  }
  shell::Result<void> unminimize(std::string_view label) override {
    return record("unminimize " + std::string(label));
  }
  shell::Result<void> set_focus(std::string_view label) override {
    return record("focus " + std::string(label));
  }
  const shell::semver::Version& package_version() override { return version; }

  shell::Service* service(std::type_index type) override {
    ++service_lookups;
    std::lock_guard lock(mutex_);
    return registry_.find(type);
  }
  using shell::Runtime::service;

  bool is_main_thread() override { return std::this_thread::get_id() == main_thread_; }
  bool post_to_main(std::function<void()> task) override {
    if (loop_ended) return false;
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    return true;
  }
  bool request_exit(int /*status*/, std::function<void()> /*after_exit*/) override {
    ++exit_requests;
    return false;
  }

  // Registers a service that the test owns.
  void add_service(shell::Service& service) {
    std::lock_guard lock(mutex_);
    registry_.add(service);
  }
  // Registers a service that the runtime keeps until it goes.
  template <typename S>
  S& add_service(std::unique_ptr<S> service) {
    S& added = *service;
    std::lock_guard lock(mutex_);
    registry_.add(added);
    owned_.push_back(std::move(service));
    return added;
  }
  void remove_services() {
    std::lock_guard lock(mutex_);
    registry_.clear();
  }

  // Runs the tasks posted so far, in order, as the main loop would.
  void run_posted() {
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }

  std::size_t posted_count() {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

  // The window operations asked so far: "navigate <label> <href>",
  // "unminimize <label>", "focus <label>".
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // The addresses of the navigations asked so far.
  std::vector<std::string> navigations() {
    std::vector<std::string> hrefs;
    for (const std::string& call : calls()) {
      if (!call.starts_with("navigate ")) continue;
      hrefs.push_back(call.substr(call.find(' ', std::string_view("navigate ").size()) + 1));
    }
    return hrefs;
  }

 private:
  shell::Result<void> record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (fail_with) return shell::Error{*fail_with};
    return shell::success();
  }

  std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  shell::ServiceRegistry registry_;
  std::vector<std::unique_ptr<shell::Service>> owned_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::string> calls_;
};

}  // namespace quillory::testing
