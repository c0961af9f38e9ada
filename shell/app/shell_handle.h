// The handle of the running application that the program's handlers hold.
// Clonable and thread-safe: a window operation asked from a thread other than
// the main thread is carried out on the main thread, after the ones asked
// before it, and the caller does not wait for it (it gets success back).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "shell/app/restart.h"
#include "shell/common/result.h"
#include "shell/semver/semver.h"
#include "shell/url/url.h"

namespace shell {

class Runtime;
class Service;
class ShellHandle;

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowConfig {
  std::string label;
  // An embedded page, resolved against the shell's local-content origin.
  std::string url;
  std::string title;
  // Runs at the start of every document of the top frame only, before any
  // script of the page.
  std::string init_script;
  // Asked on the main thread for every navigation of the web view, in every
  // frame; true lets it happen.
  std::function<bool(const url::Url&)> on_navigation;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
};

// One batch of URLs opened through the program's scheme; the payload is a
// JSON array of the URL texts.
struct DeepLinkEvent {
  std::string payload;
};
using DeepLinkHandler = std::function<void(const DeepLinkEvent&)>;
using EventId = std::uint64_t;

enum class MessageKind { Info, Warning, Error };

struct MessageDialog {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  std::string confirm_label;
  std::string cancel_label;
};

class Window {
 public:
  Window(std::shared_ptr<Runtime> runtime, std::string label);

  const std::string& label() const { return label_; }
  Result<void> navigate(const url::Url& url) const;
  Result<void> unminimize() const;
  Result<void> set_focus() const;

 private:
  std::shared_ptr<Runtime> runtime_;
  std::string label_;
};

class ShellHandle {
 public:
  explicit ShellHandle(std::shared_ptr<Runtime> runtime);

  ShellHandle clone() const { return *this; }

  std::optional<Window> find_window(std::string_view label) const;
  // Main thread only.
  Result<Window> create_window(WindowConfig config) const;
  const semver::Version& package_version() const;

  // System opener: hands `url` to the system's default handler for its
  // scheme (or to `application`). Only http, https, mailto and tel URLs are
  // handed on; any other gives an error and starts nothing. Returns once the
  // handler has been started, without waiting for it to finish.
  Result<void> open_with_default_handler(std::string_view url,
                                         std::optional<std::string_view> application) const;

  // Deep links.
  EventId subscribe_deep_links(DeepLinkHandler handler) const;
  Result<std::optional<std::vector<url::Url>>> launch_deep_links() const;

  // Message dialogs: returns at once; `on_answer` runs later, once, on a
  // thread of the dialog service, with true when the user confirmed.
  void present_message(MessageDialog dialog, std::function<void(bool confirmed)> on_answer) const;

  // Ends the event loop as a quit does, starts the program again from the
  // bundle on disk and ends this process with status 0.
  [[noreturn]] void restart_application() const;

  Runtime& runtime() const { return *runtime_; }

 private:
  std::shared_ptr<Runtime> runtime_;
};

// What the shell provides under the handle. The GTK application implements
// it; tests of the program's handlers implement it with fakes.
class Runtime {
 public:
  virtual ~Runtime() = default;

  virtual bool has_window(std::string_view label) = 0;
  virtual Result<void> create_window(WindowConfig config) = 0;
  virtual Result<void> navigate(std::string_view label, const url::Url& url) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> set_focus(std::string_view label) = 0;
  virtual const semver::Version& package_version() = 0;

  // The registered service found by type T, or nothing.
  template <typename T>
  T* service() {
    // Only a T (or a type derived from it) is registered under T.
    return static_cast<T*>(service(std::type_index(typeid(T))));
  }
  // The registered service found by `type` (see Service::registry_type), or
  // nothing.
  virtual Service* service(std::type_index type) = 0;

  virtual bool is_main_thread() = 0;
  // Runs `task` on the main thread after every task posted before it. False
  // when the event loop has ended and the task will never run.
  virtual bool post_to_main(std::function<void()> task) = 0;
  // Asks the event loop to end with `status`. Once it has ended and the
  // services' exit handling has run, `after_exit` runs on the main thread and
  // the process exits with `status`. False when the loop has already ended.
  virtual bool request_exit(int status, std::function<void()> after_exit) = 0;
  // Finishes the exit from the calling thread when request_exit cannot
  // (the loop has already ended, or the caller is the main thread and
  // cannot wait for the loop): the exit handling of the shell and its
  // services runs unless it has run already (waiting for it when another
  // thread is running it), then `after_exit`, then the process exits with
  // `status`. The default, for a runtime without exit handling of its own,
  // runs `after_exit` and exits. Either way the process ends through
  // process_exit().
  [[noreturn]] virtual void finish_exit(int status, std::function<void()> after_exit);

  // How the process ends, with the restart's start command and request.
  ProcessExit& process_exit() { return process_exit_; }

 private:
  ProcessExit process_exit_;
};

}  // namespace shell
