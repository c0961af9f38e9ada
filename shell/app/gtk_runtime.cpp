#include "shell/app/gtk_runtime.h"

#include <glib-unix.h>
#include <signal.h>

#include <cassert>
#include <utility>

#include "config/app_context.h"
#include "shell/app/asset_scheme.h"
#include "shell/app/call_scheme.h"
#include "shell/app/gobject_ptr.h"
#include "shell/app/web_window.h"
#include "shell/app/website_data.h"

namespace shell {

GtkRuntime::GtkRuntime(const quillory::AppContext& context, std::vector<std::unique_ptr<Service>>& services)
    : context_(context), services_(services), main_thread_(std::this_thread::get_id()) {
  // The services are all registered before the runtime is made, so the
  // registry does not change afterwards and any thread may read it.
  for (auto& registered : services_) registry_.add(*registered);
}

bool GtkRuntime::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return labels_.contains(label);
}

Result<void> GtkRuntime::create_window(WindowConfig config) {
  assert(is_main_thread());
  if (windows_.contains(config.label)) {
    return Error{"a window labelled \"" + config.label + "\" already exists"};
  }
  std::vector<std::pair<std::string, Injection>> scripts;
  if (!config.init_script.empty()) scripts.emplace_back(config.init_script, Injection::TopFrameOnly);
  scripts.insert(scripts.end(), page_scripts_.begin(), page_scripts_.end());

  auto made = make_web_window(*this, std::move(config), scripts);
  if (made.is_error()) return made.release_error();
  std::unique_ptr<WebWindow> entry = std::move(made).value();
  WebWindow& window = *entry;
  g_signal_connect(window.window, "destroy", G_CALLBACK(window_destroyed_cb), this);
  {
    std::lock_guard lock(mutex_);
    labels_.insert(window.label);
  }
  windows_.emplace(window.label, std::move(entry));

  for (WindowObserver* observer : observers_) observer->window_created(window);
  start_web_window(window);
  return success();
}

Result<void> GtkRuntime::navigate(std::string_view label, const url::Url& url) {
  WebWindow* target = window(label);
  if (!target) return Error{"no window labelled \"" + std::string(label) + "\""};
  webkit_web_view_load_uri(target->web_view, url.href().c_str());
  return success();
}

Result<void> GtkRuntime::unminimize(std::string_view label) {
  WebWindow* target = window(label);
  if (!target) return Error{"no window labelled \"" + std::string(label) + "\""};
  gtk_window_deiconify(target->window);
  return success();
}

Result<void> GtkRuntime::set_focus(std::string_view label) {
  WebWindow* target = window(label);
  if (!target) return Error{"no window labelled \"" + std::string(label) + "\""};
  // A token is good for one activation.
  if (!activation_token_.empty()) {
    gtk_window_set_startup_id(target->window, std::exchange(activation_token_, {}).c_str());
  }
  gtk_window_present(target->window);
  gtk_widget_grab_focus(GTK_WIDGET(target->web_view));
  return success();
}

const semver::Version& GtkRuntime::package_version() {
  return context_.package.version;
}

Service* GtkRuntime::service(std::type_index type) {
  return registry_.find(type);
}

bool GtkRuntime::is_main_thread() {
  return std::this_thread::get_id() == main_thread_;
}

bool GtkRuntime::post_to_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (loop_ended_) return false;
  posted_.push_back(std::move(task));
  // One idle source drains the whole queue in order; a new one is added only
  // when none is pending, so tasks never overtake each other.
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, this, nullptr);
  }
  return true;
}

gboolean GtkRuntime::drain_cb(gpointer self) {
  static_cast<GtkRuntime*>(self)->run_posted();
  return G_SOURCE_REMOVE;
}

void GtkRuntime::run_posted() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty() || loop_ended_) {
        drain_scheduled_ = false;
        return;
      }
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
  }
}

bool GtkRuntime::request_exit(int status, std::function<void()> after_exit) {
  if (is_main_thread()) {
    {
      std::lock_guard lock(mutex_);
      if (loop_ended_) return false;
    }
    if (after_exit) after_exit_ = std::move(after_exit);
    quit(status);
    return true;
  }
  return post_to_main([this, status, after_exit = std::move(after_exit)]() mutable {
    if (after_exit) after_exit_ = std::move(after_exit);
    quit(status);
  });
}

void GtkRuntime::add_page_script(std::string source, Injection injection) {
  page_scripts_.emplace_back(std::move(source), injection);
}

void GtkRuntime::add_window_observer(WindowObserver* observer) {
  observers_.push_back(observer);
}

void GtkRuntime::trust_certificate(std::string host, std::string pem_file) {
  trusted_certificates_.emplace_back(std::move(host), std::move(pem_file));
}

Result<void> GtkRuntime::open_window_system() {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};

  web_context_ = make_web_context(context_.settings.identifier);
  WebKitWebContext* web_context = web_context_.get();
  register_asset_scheme(*this, web_context);
  register_call_scheme(*this, web_context);
  for (const auto& [host, pem_file] : trusted_certificates_) {
    g_autoptr(GError) error = nullptr;
    GObjectPtr<GTlsCertificate> certificate(g_tls_certificate_new_from_file(pem_file.c_str(), &error));
    if (!certificate) return Error{"cannot read the certificate " + pem_file + ": " + error->message};
    webkit_web_context_allow_tls_certificate_for_host(web_context, certificate.get(), host.c_str());
  }

  if (const auto& icon = context_.default_window_icon) {
    g_autoptr(GBytes) bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                  static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
    gtk_window_set_default_icon(pixbuf.get());
  }
  return success();
}

int GtkRuntime::run_loop(std::function<void()> on_started) {
  auto* started = new std::function<void()>(std::move(on_started));
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      started, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  watch_end_signals();
  // A quit asked before the loop started (by the setup step itself) still
  // ends it at once.
  if (!quitting_) gtk_main();
  stop_watching_end_signals();
  end_posting();
  return exit_status_;
}

namespace {

// The signals by which a session, a terminal or `kill` asks a program to end.
constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void GtkRuntime::watch_end_signals() {
  // Ending on these signals goes the way of Quit: the loop ends, the services
  // save the window state and remove the socket, and the status is 0. A
  // signal that the program was started with ignored (SIGHUP under nohup,
  // SIGINT for a job started in the background) stays ignored.
  for (int number : END_SIGNALS) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    end_signal_sources_.emplace_back(number, g_unix_signal_add(number, end_signal_cb, this));
  }
}

void GtkRuntime::stop_watching_end_signals() {
  // From here on nothing would dispatch the sources any more, so a further
  // signal (a user who does not want to wait for the exit handling) ends the
  // process at once, as it would any program.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (auto [number, source] : end_signal_sources_) {
    g_source_remove(source);
    sigaction(number, &fallback, nullptr);
  }
  end_signal_sources_.clear();
}

gboolean GtkRuntime::end_signal_cb(gpointer self) {
  static_cast<GtkRuntime*>(self)->quit(0);
  return G_SOURCE_CONTINUE;
}

void GtkRuntime::quit(int status) {
  if (quitting_) return;
  quitting_ = true;
  exit_status_ = status;
  if (gtk_main_level() > 0) gtk_main_quit();
}

WebWindow* GtkRuntime::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebWindow* GtkRuntime::window_for(WebKitWebView* web_view) {
  for (auto& [label, entry] : windows_) {
    if (entry->web_view == web_view) return entry.get();
  }
  return nullptr;
}

WebWindow* GtkRuntime::window_for(GtkWindow* window) {
  for (auto& [label, entry] : windows_) {
    if (entry->window == window) return entry.get();
  }
  return nullptr;
}

std::vector<WebWindow*> GtkRuntime::windows() {
  std::vector<WebWindow*> all;
  for (auto& [label, entry] : windows_) all.push_back(entry.get());
  return all;
}

std::function<void()> GtkRuntime::take_after_exit() {
  return std::move(after_exit_);
}

void GtkRuntime::end_posting() {
  std::lock_guard lock(mutex_);
  loop_ended_ = true;
  posted_.clear();
}

void GtkRuntime::run_exit_handling() {
  end_posting();
  std::lock_guard lock(exit_mutex_);
  if (exit_handled_ || !app_) return;
  exit_handled_ = true;
  for (auto& registered : services_) registered->on_exit(*app_);
}

void GtkRuntime::finish_exit(int status, std::function<void()> after_exit) {
  // One thread ends the process; a second one (a restart answered just as
  // the user quits) waits in process_exit() for the first one's exit.
  process_exit().end(status, [this, &after_exit] {
    run_exit_handling();
    if (after_exit) after_exit();
  });
}

void GtkRuntime::window_destroyed_cb(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkRuntime*>(data);
  for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
    if (GTK_WIDGET(it->second->window) != widget) continue;
    {
      std::lock_guard lock(self->mutex_);
      self->labels_.erase(it->first);
    }
    self->windows_.erase(it);
    break;
  }
  // The program ends with its last window.
  if (self->windows_.empty()) self->quit(0);
}

}  // namespace shell
