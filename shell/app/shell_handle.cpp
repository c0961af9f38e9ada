#include "shell/app/shell_handle.h"

#include "shell/app/deep_link_service.h"
#include "shell/app/dialog_service.h"
#include "shell/app/opener_service.h"
#include "shell/app/restart.h"
#include "shell/common/ignored_error.h"

namespace shell {
namespace {

// Runs a window operation on the main thread: directly when already there,
// otherwise queued behind the operations asked before it. The caller on
// another thread does not wait and gets success.
Result<void> on_main(Runtime& runtime, std::function<Result<void>()> operation) {
  if (runtime.is_main_thread()) return operation();
  if (!runtime.post_to_main(
          [operation = std::move(operation)] { ignore_error("a window operation", operation()); })) {
    return Error{"the event loop has ended"};
  }
  return success();
}

}  // namespace

Window::Window(std::shared_ptr<Runtime> runtime, std::string label)
    : runtime_(std::move(runtime)), label_(std::move(label)) {}

Result<void> Window::navigate(const url::Url& url) const {
  return on_main(*runtime_,
                 [runtime = runtime_, label = label_, url] { return runtime->navigate(label, url); });
}

Result<void> Window::unminimize() const {
  return on_main(*runtime_, [runtime = runtime_, label = label_] { return runtime->unminimize(label); });
}

Result<void> Window::set_focus() const {
  return on_main(*runtime_, [runtime = runtime_, label = label_] { return runtime->set_focus(label); });
}

ShellHandle::ShellHandle(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

std::optional<Window> ShellHandle::find_window(std::string_view label) const {
  if (!runtime_->has_window(label)) return std::nullopt;
  return Window(runtime_, std::string(label));
}

Result<Window> ShellHandle::create_window(WindowConfig config) const {
  if (!runtime_->is_main_thread()) return Error{"windows are created on the main thread"};
  std::string label = config.label;
  TRY(runtime_->create_window(std::move(config)));
  return Window(runtime_, std::move(label));
}

const semver::Version& ShellHandle::package_version() const {
  return runtime_->package_version();
}

Result<void> ShellHandle::open_with_default_handler(std::string_view url,
                                                    std::optional<std::string_view> application) const {
  return open_with_system(url, application);
}

EventId ShellHandle::subscribe_deep_links(DeepLinkHandler handler) const {
  auto* service = runtime_->service<DeepLinkService>();
  return service != nullptr ? service->subscribe(std::move(handler)) : 0;
}

Result<std::optional<std::vector<url::Url>>> ShellHandle::launch_deep_links() const {
  auto* service = runtime_->service<DeepLinkService>();
  if (service == nullptr) return Error{"the deep-link service is not registered"};
  return service->launch_links();
}

void ShellHandle::present_message(MessageDialog dialog, std::function<void(bool)> on_answer) const {
  auto* service = runtime_->service<DialogService>();
  // Without the service nothing can be shown, and so nothing is answered.
  if (service == nullptr) return;
  service->present(*runtime_, std::move(dialog), std::move(on_answer));
}

void ShellHandle::restart_application() const {
  restart_program(*runtime_);
}

// The task is taken by value as the interface declares it: runtimes that
// override this one keep it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Runtime::finish_exit(int status, std::function<void()> after_exit) {
  process_exit_.end(status, after_exit);
}

}  // namespace shell
