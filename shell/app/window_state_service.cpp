/*
 * Keeps a table of window records keyed by window label, loaded in start from a path derived from
 * the program's identifier and written back in on_exit. A new window with a saved record is placed
 * from it; otherwise it gets a record built from the size it was made with. Configure events
 * update the matching record's position and size, and delete events and exit refresh it from the
 * window's current state. Geometry in the table is in physical pixels: GTK's logical values are
 * multiplied by the widget's scale factor on the way in and divided on the way out. The callbacks
 * dereference runtime_, so start must have succeeded before any window is created.
 */
#include "shell/app/window_state_service.h"

#include <vector>

#include "config/app_context.h"
#include "shell/app/gtk_runtime.h"
#include "shell/common/ignored_error.h"
#include "shell/window_state/window_state.h"

namespace shell {
namespace {

namespace ws = window_state;

class WindowStateService final : public Service, public WindowObserver {
 public:
  std::string_view name() const override { return "window-state"; }

  Result<void> start(App& app) override {
    // Fails unless the app's runtime is a GtkRuntime, which provides the observer hook and the
    // window lookup the callbacks rely on.
    runtime_ = dynamic_cast<GtkRuntime*>(&app.handle().runtime());
    if (!runtime_) return Error{"the window-state store needs the GTK runtime"};
    runtime_->add_window_observer(this);
    file_ = ws::default_path(app.context().settings.identifier);
    // Without a path the table stays empty and nothing is saved on exit, so every window starts
    // from its own default size.
    if (file_) table_ = ws::load(*file_);
    return success();
  }

  void window_created(WebWindow& window) override {
    auto saved = table_.find(window.label);
    if (saved == table_.end()) {
      // A first-seen label gets a record at once, because configure_cb and refresh skip labels
      // that have no entry in the table.
      table_.emplace(window.label, ws::record_from(observe_unmapped(window)));
    } else {
      apply(window, saved->second);
    }
    // Before GTK's own handler, which ends the emission: a handler run after
    // it never hears of a move or a resize.
    g_signal_connect(window.window, "configure-event", G_CALLBACK(configure_cb), this);
    // Returning FALSE lets the close go ahead; the record is refreshed just before the window goes
    // away.
    g_signal_connect(window.window, "delete-event", G_CALLBACK(delete_cb), this);
  }

  void on_exit(App& /*app*/) override {
    // Windows still open at exit are refreshed here; those closed earlier were refreshed by
    // delete_cb.
    for (WebWindow* window : runtime_->windows()) refresh(*window);
    // Not being able to write stops nothing: the next run starts from the
    // last table that was written, or from the defaults.
    if (file_) ignore_error("saving the window state", ws::save(*file_, table_));
  }

 private:
  static int scale(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

  // The window system's view of a window, in physical pixels.
  static ws::Observed observe(GtkWindow* window) {
    ws::Observed seen;
    int factor = scale(window);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    // Negative sizes are clamped to 0 before scaling; an 800x600 window at factor 2 is stored as
    // 1600x1200.
    seen.width = static_cast<std::uint32_t>(std::max(width, 0) * factor);
    seen.height = static_cast<std::uint32_t>(std::max(height, 0) * factor);
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    seen.x = x * factor;
    seen.y = y * factor;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // A window with no GdkWindow yet reports no state flags.
    GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
    seen.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    seen.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    seen.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    seen.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    seen.decorated = gtk_window_get_decorated(window);
    return seen;
  }

  // A window not shown yet reports nothing useful; its record starts from
  // the size it was made with.
  static ws::Observed observe_unmapped(const WebWindow& window) {
    ws::Observed seen = observe(window.window);
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window.window, &width, &height);
    int factor = scale(window.window);
    seen.width = static_cast<std::uint32_t>(std::max(width, 0) * factor);
    seen.height = static_cast<std::uint32_t>(std::max(height, 0) * factor);
    seen.visible = window.start_visible;
    return seen;
  }

  static std::vector<ws::Rect> monitors(GtkWindow* window) {
    std::vector<ws::Rect> all;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area{};
      gdk_monitor_get_geometry(monitor, &area);
      int factor = gdk_monitor_get_scale_factor(monitor);
      // Each monitor is scaled by its own factor, matching the physical pixels stored in the
      // records.
      all.push_back({area.x * factor, area.y * factor, area.width * factor, area.height * factor});
    }
    return all;
  }

  static void apply(WebWindow& window, const ws::WindowRecord& record) {
    auto found = monitors(window.window);
    // The position in the placement may be absent, in which case the window is not moved.
    ws::Placement place = ws::placement(record, found);
    int factor = scale(window.window);
    gtk_window_set_decorated(window.window, place.decorated);
    if (place.position) {
      // Physical pixels go back to logical ones by integer division: x 1601 at factor 2 moves the
      // window to 800.
      gtk_window_move(window.window, place.position->first / factor, place.position->second / factor);
    }
    // A zero width or height leaves GTK's default size as it is.
    if (place.width > 0 && place.height > 0) {
      gtk_window_set_default_size(window.window, static_cast<int>(place.width) / factor,
                                  static_cast<int>(place.height) / factor);
    }
    if (place.maximized) gtk_window_maximize(window.window);
    if (place.fullscreen) gtk_window_fullscreen(window.window);
    // Visibility is not applied here; it is handed back through start_visible for the code that
    // shows the window.
    window.start_visible = place.visible;
  }

  void refresh(const WebWindow& window) {
    auto it = table_.find(window.label);
    if (it != table_.end()) ws::on_refresh(it->second, observe(window.window));
  }

  static gboolean configure_cb(GtkWidget* widget, GdkEvent* /*event*/, gpointer data) {
    auto* self = static_cast<WindowStateService*>(data);
    WebWindow* window = self->runtime_->window_for(GTK_WINDOW(widget));
    // FALSE in every case, so GTK's own handler still runs after this one.
    if (!window) return FALSE;
    auto it = self->table_.find(window->label);
    if (it == self->table_.end()) return FALSE;
    ws::Observed seen = observe(window->window);
    // One observation feeds both updates.
    ws::on_moved(it->second, seen);
    ws::on_resized(it->second, seen);
    return FALSE;
  }

  static gboolean delete_cb(GtkWidget* widget, GdkEvent* /*event*/, gpointer data) {
    auto* self = static_cast<WindowStateService*>(data);
    if (WebWindow* window = self->runtime_->window_for(GTK_WINDOW(widget))) self->refresh(*window);
    return FALSE;
  }

  GtkRuntime* runtime_ = nullptr;
  // Empty when ws::default_path gives no location.
  std::optional<std::filesystem::path> file_;
  // Records keyed by window label, with geometry in physical pixels.
  ws::StateTable table_;
};

}  // namespace

// Each call returns a new service with an empty table.
std::unique_ptr<Service> window_state_service() {
  return std::make_unique<WindowStateService>();
}

}  // namespace shell
