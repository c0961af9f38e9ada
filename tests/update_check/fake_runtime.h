// A Runtime without a window system, for tests of the program's handlers
// and of the services that reach the shell only through the Runtime. It
// records what was asked of it; it has no windows.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/app/service.h"
#include "shell/app/shell_handle.h"

namespace quillory::testing {

class FakeRuntime : public shell::Runtime {
 public:
  bool has_window(std::string_view /*label*/) override { return false; }
  shell::Result<void> create_window(shell::WindowConfig /*config*/) override { return no_windows(); }
  shell::Result<void> navigate(std::string_view /*label*/, const shell::url::Url& /*url*/) override {
    return no_windows();
  }
  shell::Result<void> unminimize(std::string_view /*label*/) override { return no_windows(); }
  shell::Result<void> set_focus(std::string_view /*label*/) override { return no_windows(); }
  const shell::semver::Version& package_version() override { return version; }

  shell::Service* service(std::string_view name) override {
    ++service_lookups;
    for (auto& registered : services) {
      if (registered->name() == name) return registered.get();
    }
    return nullptr;
  }

  bool is_main_thread() override { return std::this_thread::get_id() == main_thread; }

  // Posted tasks are kept, not run: there is no event loop here.
  bool post_to_main(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    if (loop_ended) return false;
    posted.push_back(std::move(task));
    return true;
  }

  bool request_exit(int /*status*/, std::function<void()> /*after_exit*/) override {
    ++exit_requests;
    return false;
  }

  shell::semver::Version version{0, 1, 2, {}, {}};
  std::vector<std::unique_ptr<shell::Service>> services;
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<int> service_lookups{0};
  std::atomic<int> exit_requests{0};
  std::mutex mutex;
  bool loop_ended = false;
  std::vector<std::function<void()>> posted;

 private:
  static shell::Result<void> no_windows() { return shell::Error{"this runtime has no windows"}; }
};

}  // namespace quillory::testing
