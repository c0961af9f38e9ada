// The running application on GTK 3 and WebKitGTK: its windows, the queue of
// work posted to the main thread, and the hooks that the shell's own
// services use. Everything here but the Runtime methods documented as
// thread-safe runs on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app/gobject_ptr.h"
#include "shell/app/service.h"
#include "shell/app/shell_handle.h"

namespace quillory {
struct AppContext;
}

namespace shell {

// One window of the program and its single web view. GTK owns the widgets;
// the entry lives until the window is destroyed.
struct WebWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::function<bool(const url::Url&)> on_navigation;
  // Cleared by saved state that says the window was hidden.
  bool start_visible = true;
};

// Told about each window as it is made, before it is shown, so that a
// service can apply saved state and follow the window's events.
class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  virtual void window_created(WebWindow& window) = 0;
};

enum class Injection { TopFrameOnly, AllFrames };

class GtkRuntime final : public Runtime {
 public:
  GtkRuntime(const quillory::AppContext& context, std::vector<std::unique_ptr<Service>>& services);

  // Runtime. has_window, package_version, service, is_main_thread,
  // post_to_main and request_exit may be called from any thread.
  bool has_window(std::string_view label) override;
  Result<void> create_window(WindowConfig config) override;
  Result<void> navigate(std::string_view label, const url::Url& url) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> set_focus(std::string_view label) override;
  const semver::Version& package_version() override;
  Service* service(std::type_index type) override;
  using Runtime::service;
  bool is_main_thread() override;
  bool post_to_main(std::function<void()> task) override;
  bool request_exit(int status, std::function<void()> after_exit) override;
  [[noreturn]] void finish_exit(int status, std::function<void()> after_exit) override;

  const quillory::AppContext& context() const { return context_; }

  // Before the window system is opened: a script for every page of every
  // web view made afterwards, at document start.
  void add_page_script(std::string source, Injection injection);
  void add_window_observer(WindowObserver* observer);
  // Test builds only: trust this certificate file for `host` besides the
  // system's store.
  void trust_certificate(std::string host, std::string pem_file);

  // Opens the window system and sets up the web context. Main thread.
  Result<void> open_window_system();
  // The web context of every web view, once the window system is open.
  WebKitWebContext* web_context() const { return web_context_.get(); }
  // Runs the event loop until it ends; gives the exit status. SIGINT, SIGTERM
  // and SIGHUP end it with status 0, as Quit does; once it has ended, a
  // further one ends the process at once.
  int run_loop(std::function<void()> on_started);
  // Ends the loop with `status` (main thread).
  void quit(int status);

  WebWindow* window(std::string_view label);
  WebWindow* window_for(WebKitWebView* web_view);
  WebWindow* window_for(GtkWindow* window);
  std::vector<WebWindow*> windows();

  // The activation token of a second launch: the next set_focus presents the
  // window with it, so that desktops that prevent focus stealing let the
  // window come forward. Main thread.
  void set_activation_token(std::string token) { activation_token_ = std::move(token); }

  // The application that the services' exit handling is given.
  void set_app(App* app) { app_ = app; }
  // Tells the services that the loop has ended, once: a second caller waits
  // until the first is done and then returns.
  void run_exit_handling();
  // Work to run after the services' exit handling, before the process ends.
  std::function<void()> take_after_exit();

 private:
  static gboolean drain_cb(gpointer self);
  static gboolean end_signal_cb(gpointer self);
  // SIGINT, SIGTERM and SIGHUP end the loop as Quit does while it runs,
  // unless the program was started with them ignored.
  void watch_end_signals();
  void stop_watching_end_signals();
  static void window_destroyed_cb(GtkWidget* widget, gpointer self);
  void run_posted();
  // Drops the tasks still queued and refuses new ones: nothing posted runs
  // once the loop has ended.
  void end_posting();

  const quillory::AppContext& context_;
  std::vector<std::unique_ptr<Service>>& services_;
  ServiceRegistry registry_;
  std::thread::id main_thread_;

  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  bool drain_scheduled_ = false;
  bool loop_ended_ = false;
  std::set<std::string, std::less<>> labels_;

  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::vector<std::pair<std::string, Injection>> page_scripts_;
  std::vector<WindowObserver*> observers_;
  std::vector<std::pair<std::string, std::string>> trusted_certificates_;
  GObjectPtr<WebKitWebContext> web_context_;
  int exit_status_ = 0;
  bool quitting_ = false;
  // The signals watched, with their sources.
  std::vector<std::pair<int, guint>> end_signal_sources_;
  std::string activation_token_;
  std::function<void()> after_exit_;
  App* app_ = nullptr;
  std::mutex exit_mutex_;
  bool exit_handled_ = false;
};

}  // namespace shell
