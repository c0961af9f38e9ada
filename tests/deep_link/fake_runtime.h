// A stand-in for the window shell under the program's handlers: the real
// runtime needs a display and a web view, and these tests look only at which
// window operations the handlers ask for, in which order. Operations asked
// from another thread are queued, as the real runtime queues them for its
// main thread, and run when the test says so.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "shell/app/service.h"
#include "shell/app/shell_handle.h"

namespace quillory::testing {

class FakeRuntime final : public shell::Runtime {
 public:
  std::set<std::string, std::less<>> windows;
  std::map<std::string, shell::Service*, std::less<>> services;
  // When set, every window operation fails with this description.
  std::optional<std::string> fail_with;

  bool has_window(std::string_view label) override { return windows.contains(label); }
  shell::Result<void> create_window(shell::WindowConfig config) override {
    windows.insert(config.label);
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
  const shell::semver::Version& package_version() override { return version_; }
  shell::Service* service(std::string_view name) override {
    const auto found = services.find(name);
    return found == services.end() ? nullptr : found->second;
  }
  bool is_main_thread() override { return std::this_thread::get_id() == main_thread_; }
  bool post_to_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    return true;
  }
  bool request_exit(int /*status*/, std::function<void()> /*after_exit*/) override { return false; }

  // Runs the tasks posted so far, in order, as the main loop would.
  void run_posted() {
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) {
          return;
        }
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

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  shell::Result<void> record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (fail_with) {
      return shell::Error{*fail_with};
    }
    return shell::success();
  }

  std::thread::id main_thread_ = std::this_thread::get_id();
  shell::semver::Version version_{0, 1, 2, "", ""};
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::string> calls_;
};

// The running application as a service sees it, with the program's real
// start-up record.
class FakeApp final : public shell::App {
 public:
  FakeApp(std::shared_ptr<FakeRuntime> runtime, std::vector<std::string> args)
      : runtime_(std::move(runtime)), args_(std::move(args)) {}

  quillory::AppContext& mutable_context() { return context_; }

  shell::ShellHandle handle() override { return shell::ShellHandle(runtime_); }
  const quillory::AppContext& context() override { return context_; }
  const std::vector<std::string>& args() override { return args_; }

 private:
  std::shared_ptr<FakeRuntime> runtime_;
  std::vector<std::string> args_;
  quillory::AppContext context_ = quillory::build_app_context(quillory::embedded_assets());
};

}  // namespace quillory::testing
