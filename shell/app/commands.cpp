/*
 * Answers the page-to-shell commands that the shell handles itself, using a table that maps each
 * command key to a function of the runtime and the calling window. answer_command looks the key up
 * and runs the entry; a key that is not in the table gives the "not found" error. App entries read
 * the package and settings from the runtime's context. Window entries query the calling GTK
 * window, and sizes are converted from logical to physical pixels by the widget's integer scale
 * factor.
 */
#include "shell/app/commands.h"

#include <functional>
#include <map>

#include "config/app_context.h"
#include "shell/acl/acl.h"
#include "shell/app/local_content.h"
#include "shell/app/web_window.h"

namespace shell {
namespace {

using Json = nlohmann::json;
using Command = std::function<Json(GtkRuntime&, WebWindow&)>;

int scale(const WebWindow& window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
}

// Sizes go to pages in physical pixels.
Json size(int width, int height, int factor) {
  // For example, a window of 800 by 600 logical pixels at factor 2 answers 1600 by 1200.
  return Json{{"width", width * factor}, {"height", height * factor}};
}

Json inner_size(GtkRuntime&, WebWindow& window) {
  int width = 0;
  int height = 0;
  // Gives the window's size in logical pixels.
  gtk_window_get_size(window.window, &width, &height);
  return size(width, height, scale(window));
}

Json outer_size(GtkRuntime& runtime, WebWindow& window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
  // A window that has not been realized has no GdkWindow and so no frame, so its inner size is
  // answered instead.
  if (!gdk_window) return inner_size(runtime, window);
  GdkRectangle frame{};
  // Frame extents include the window manager's decorations, so this can be larger than the inner
  // size.
  gdk_window_get_frame_extents(gdk_window, &frame);
  return size(frame.width, frame.height, scale(window));
}

const std::map<std::string, Command, std::less<>>& commands() {
  // Built once, on the first call. The transparent std::less<> lets find take the string_view key
  // without building a std::string.
  static const std::map<std::string, Command, std::less<>> TABLE{
      {"plugin:app|version",
       [](GtkRuntime& runtime, WebWindow&) {
         return Json(semver::to_string(runtime.context().package.version));
       }},
      {"plugin:app|name",
       [](GtkRuntime& runtime, WebWindow&) { return Json(runtime.context().package.name); }},
      {"plugin:app|identifier",
       [](GtkRuntime& runtime, WebWindow&) { return Json(runtime.context().settings.identifier); }},
      {"plugin:app|shell_version", [](GtkRuntime&, WebWindow&) { return Json(SHELL_VERSION); }},
      {"plugin:window|title",
       [](GtkRuntime&, WebWindow& window) {
         const char* title = gtk_window_get_title(window.window);
         // A window with no title answers an empty string rather than failing on a null pointer.
         return Json(title ? title : "");
       }},
      {"plugin:window|inner_size", inner_size},
      {"plugin:window|outer_size", outer_size},
      {"plugin:window|scale_factor",
       [](GtkRuntime&, WebWindow& window) { return Json(double(scale(window))); }},
      {"plugin:window|is_fullscreen",
       [](GtkRuntime&, WebWindow& window) {
         return Json(has_window_state(window.window, GDK_WINDOW_STATE_FULLSCREEN));
       }},
      {"plugin:window|is_maximized",
       [](GtkRuntime&, WebWindow& window) { return Json(bool(gtk_window_is_maximized(window.window))); }},
      {"plugin:window|is_minimized",
       [](GtkRuntime&, WebWindow& window) {
         return Json(has_window_state(window.window, GDK_WINDOW_STATE_ICONIFIED));
       }},
      {"plugin:window|is_focused",
       [](GtkRuntime&, WebWindow& window) { return Json(bool(gtk_window_is_active(window.window))); }},
      {"plugin:window|is_decorated",
       [](GtkRuntime&, WebWindow& window) { return Json(bool(gtk_window_get_decorated(window.window))); }},
      {"plugin:window|is_resizable",
       [](GtkRuntime&, WebWindow& window) { return Json(bool(gtk_window_get_resizable(window.window))); }},
      {"plugin:window|is_maximizable",
       [](GtkRuntime&, WebWindow& window) { return Json(bool(gtk_window_get_resizable(window.window))); }},
      {"plugin:window|is_minimizable", [](GtkRuntime&, WebWindow&) { return Json(true); }},
      {"plugin:window|is_closable",
       [](GtkRuntime&, WebWindow& window) { return Json(bool(gtk_window_get_deletable(window.window))); }},
      {"plugin:window|is_visible",
       [](GtkRuntime&, WebWindow& window) {
         return Json(bool(gtk_widget_get_visible(GTK_WIDGET(window.window))));
       }},
      {"plugin:window|is_enabled",
       [](GtkRuntime&, WebWindow& window) {
         return Json(bool(gtk_widget_get_sensitive(GTK_WIDGET(window.window))));
       }},
      {"plugin:window|is_always_on_top",
       [](GtkRuntime&, WebWindow& window) {
         return Json(has_window_state(window.window, GDK_WINDOW_STATE_ABOVE));
       }},
  };
  return TABLE;
}

}  // namespace

Result<nlohmann::json> answer_command(GtkRuntime& runtime, WebWindow& window, std::string_view key) {
  const auto& table = commands();
  // Keys must match exactly, case included; there is no prefix or fuzzy matching.
  auto it = table.find(key);
  // Over the call scheme, this error becomes a 404 response whose body is the error text.
  if (it == table.end()) return Error{acl::command_not_found(key)};
  return it->second(runtime, window);
}

}  // namespace shell
