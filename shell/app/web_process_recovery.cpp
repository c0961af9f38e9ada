#include "shell/app/web_process_recovery.h"

#include <algorithm>
#include <utility>

namespace shell {
namespace {

constexpr char RECOVERY_KEY[] = "shell-web-process-recovery";

struct Recovery {
  Recovery(WebKitWebView* view, std::string start) : web_view(view), start_url(std::move(start)) {}
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;
  ~Recovery() {
    if (pending) g_source_remove(pending);
  }

  WebKitWebView* web_view;
  std::string start_url;
  ReloadTimes times;
  // The page to load again, and the source of a reload that waits its turn.
  std::string page;
  guint pending = 0;
  // A reload's load is under way.
  bool reloading = false;
};

// Nothing once the view has been destroyed.
Recovery* recovery_of(WebKitWebView* web_view) {
  return static_cast<Recovery*>(g_object_get_data(G_OBJECT(web_view), RECOVERY_KEY));
}

void load_again(Recovery& recovery) {
  recovery.pending = 0;
  recovery.reloading = true;
  // A new load rather than a reload: a page that a form's POST gave must not
  // send the form again.
  webkit_web_view_load_uri(recovery.web_view, recovery.page.c_str());
}

gboolean planned_reload_cb(gpointer data) {
  load_again(*static_cast<Recovery*>(data));
  return G_SOURCE_REMOVE;
}

void web_process_terminated_cb(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                               gpointer /*data*/) {
  // The program itself never ends a web process; a view that does so on
  // purpose is being closed.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  Recovery* found = recovery_of(web_view);
  if (!found || found->pending) return;
  Recovery& recovery = *found;
  const char* uri = webkit_web_view_get_uri(web_view);
  recovery.page = uri && *uri ? uri : recovery.start_url;
  auto wait = plan_reload(recovery.times, RecoveryClock::now());
  if (wait <= RecoveryClock::duration::zero()) {
    load_again(recovery);
    return;
  }
  auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  recovery.pending = g_timeout_add(static_cast<guint>(milliseconds), planned_reload_cb, &recovery);
}

// The page that was shown cannot be reached (the connection went with the
// process, say): the start page waits for the site and goes back to it.
gboolean load_failed_cb(WebKitWebView* web_view, WebKitLoadEvent /*event*/, gchar* /*failing_uri*/,
                        GError* error, gpointer /*data*/) {
  Recovery* recovery = recovery_of(web_view);
  if (!recovery || !std::exchange(recovery->reloading, false)) return FALSE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      recovery->page == recovery->start_url) {
    return FALSE;
  }
  webkit_web_view_load_uri(web_view, recovery->start_url.c_str());
  return TRUE;
}

void load_changed_cb(WebKitWebView* web_view, WebKitLoadEvent event, gpointer /*data*/) {
  Recovery* recovery = recovery_of(web_view);
  if (recovery && event == WEBKIT_LOAD_FINISHED) recovery->reloading = false;
}

// A reload that waits its turn must not outlive the view it would load in.
void destroy_cb(GtkWidget* widget, gpointer /*data*/) {
  g_object_set_data(G_OBJECT(widget), RECOVERY_KEY, nullptr);
}

}  // namespace

RecoveryClock::duration plan_reload(ReloadTimes& times, RecoveryClock::time_point now) {
  while (!times.recent.empty() && times.recent.front() <= now - RELOAD_PERIOD) times.recent.pop_front();
  RecoveryClock::time_point at = now;
  if (times.recent.size() >= MAX_RELOADS) {
    // The reload MAX_RELOADS places back must leave the period first.
    at = std::max(now, times.recent[times.recent.size() - MAX_RELOADS] + RELOAD_PERIOD);
  }
  times.recent.push_back(at);
  return at - now;
}

void reload_after_web_process_ends(WebKitWebView* web_view, std::string start_url) {
  g_object_set_data_full(G_OBJECT(web_view), RECOVERY_KEY, new Recovery(web_view, std::move(start_url)),
                         [](gpointer recovery) { delete static_cast<Recovery*>(recovery); });
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(web_process_terminated_cb), nullptr);
  g_signal_connect(web_view, "load-failed", G_CALLBACK(load_failed_cb), nullptr);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
  g_signal_connect(web_view, "destroy", G_CALLBACK(destroy_cb), nullptr);
}

}  // namespace shell
