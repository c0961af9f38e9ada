#include "shell/app/menu.h"

#include <string>

#include "config/app_context.h"
#include "shell/app/gobject_ptr.h"
#include "shell/app/web_window.h"

namespace shell {
namespace {

struct MenuContext {
  GtkRuntime* runtime;
  WebWindow* window;
};

GtkWidget* add_item(GtkWidget* menu, const char* label, GCallback on_activate, MenuContext* context) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  g_signal_connect(item, "activate", on_activate, context);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// A working accelerator, handled by the window before the page sees the key.
void bind(GtkWidget* item, GtkAccelGroup* accels, guint key, GdkModifierType modifiers) {
  gtk_widget_add_accelerator(item, "activate", accels, key, modifiers, GTK_ACCEL_VISIBLE);
}

// Shows the usual shortcut without binding it: the web view handles the
// editing keys itself, and the page (a writing application with its own undo)
// must see them first.
void show_shortcut(GtkWidget* item, guint key, GdkModifierType modifiers) {
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
}

// WebKitGTK draws the page from buffers that the web process hands over (its
// DMA-BUF renderer, used whenever compositing is on). Without a compositing
// manager, the area that one of our own pop-up menus uncovers when it closes
// is cleared to the window's background and the web view does not paint its
// last buffer there again, leaving a grey rectangle until the next full
// redraw. The redraw is asked for when the pop-up's window has been unmapped:
// the X server reports the unmap only after it has uncovered and cleared the
// area, so the web view's repaint always lands after that clearing. The
// menu's own "hide" comes before the pop-up is even asked to leave the
// screen, and a repaint asked for there is right only as long as it reaches
// the X server after the unmap.
gboolean popup_unmapped_cb(GtkWidget*, GdkEvent*, gpointer data) {
  gtk_widget_queue_draw(GTK_WIDGET(static_cast<MenuContext*>(data)->window->web_view));
  return GDK_EVENT_PROPAGATE;
}

GtkWidget* add_submenu(GtkWidget* bar, const char* label, MenuContext* context) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  // A menu lives in a pop-up window of its own, created with it.
  g_signal_connect(gtk_widget_get_toplevel(menu), "unmap-event", G_CALLBACK(popup_unmapped_cb), context);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

void about_cb(GtkMenuItem*, gpointer data) {
  auto* context = static_cast<MenuContext*>(data);
  const auto& package = context->runtime->context().package;
  std::string version = semver::to_string(package.version);
  // Name and version only: the program names no copyright and no authors.
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), package.name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), version.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), context->window->window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // Shown without a loop of its own: a nested loop would keep Quit, and the
  // signals that end the program, waiting until the dialog was closed.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void quit_cb(GtkMenuItem*, gpointer data) {
  static_cast<MenuContext*>(data)->runtime->quit(0);
}

void close_cb(GtkMenuItem*, gpointer data) {
  gtk_window_close(static_cast<MenuContext*>(data)->window->window);
}

template <const char* Command>
void editing_cb(GtkMenuItem*, gpointer data) {
  webkit_web_view_execute_editing_command(static_cast<MenuContext*>(data)->window->web_view, Command);
}

constexpr char UNDO[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char REDO[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char CUT[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char COPY[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char PASTE[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char SELECT_ALL[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

void fullscreen_cb(GtkMenuItem*, gpointer data) {
  GtkWindow* window = static_cast<MenuContext*>(data)->window->window;
  if (has_window_state(window, GDK_WINDOW_STATE_FULLSCREEN)) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

void minimize_cb(GtkMenuItem*, gpointer data) {
  gtk_window_iconify(static_cast<MenuContext*>(data)->window->window);
}

void maximize_cb(GtkMenuItem*, gpointer data) {
  GtkWindow* window = static_cast<MenuContext*>(data)->window->window;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace

GtkWidget* make_menu_bar(GtkRuntime& runtime, WebWindow& window) {
  // The context lives as long as the menu bar.
  auto* context = new MenuContext{&runtime, &window};
  GObjectPtr<GtkAccelGroup> accels(gtk_accel_group_new());
  gtk_window_add_accel_group(window.window, accels.get());

  GtkWidget* bar = gtk_menu_bar_new();
  g_object_set_data_full(G_OBJECT(bar), "shell-menu-context", context,
                         [](gpointer data) { delete static_cast<MenuContext*>(data); });

  const std::string& product = runtime.context().package.name;
  GtkWidget* app = add_submenu(bar, product.c_str(), context);
  add_item(app, "_About", G_CALLBACK(about_cb), context);
  gtk_menu_shell_append(GTK_MENU_SHELL(app), gtk_separator_menu_item_new());
  bind(add_item(app, "_Quit", G_CALLBACK(quit_cb), context), accels.get(), GDK_KEY_q, GDK_CONTROL_MASK);

  GtkWidget* file = add_submenu(bar, "_File", context);
  bind(add_item(file, "_Close Window", G_CALLBACK(close_cb), context), accels.get(), GDK_KEY_w,
       GDK_CONTROL_MASK);

  GtkWidget* edit = add_submenu(bar, "_Edit", context);
  auto shift_control = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  show_shortcut(add_item(edit, "_Undo", G_CALLBACK(editing_cb<UNDO>), context), GDK_KEY_z, GDK_CONTROL_MASK);
  show_shortcut(add_item(edit, "_Redo", G_CALLBACK(editing_cb<REDO>), context), GDK_KEY_z, shift_control);
  gtk_menu_shell_append(GTK_MENU_SHELL(edit), gtk_separator_menu_item_new());
  show_shortcut(add_item(edit, "Cu_t", G_CALLBACK(editing_cb<CUT>), context), GDK_KEY_x, GDK_CONTROL_MASK);
  show_shortcut(add_item(edit, "_Copy", G_CALLBACK(editing_cb<COPY>), context), GDK_KEY_c, GDK_CONTROL_MASK);
  show_shortcut(add_item(edit, "_Paste", G_CALLBACK(editing_cb<PASTE>), context), GDK_KEY_v,
                GDK_CONTROL_MASK);
  show_shortcut(add_item(edit, "Select _All", G_CALLBACK(editing_cb<SELECT_ALL>), context), GDK_KEY_a,
                GDK_CONTROL_MASK);

  GtkWidget* view = add_submenu(bar, "_View", context);
  bind(add_item(view, "Toggle _Full Screen", G_CALLBACK(fullscreen_cb), context), accels.get(), GDK_KEY_F11,
       static_cast<GdkModifierType>(0));

  GtkWidget* windows = add_submenu(bar, "_Window", context);
  bind(add_item(windows, "Mi_nimize", G_CALLBACK(minimize_cb), context), accels.get(), GDK_KEY_m,
       GDK_CONTROL_MASK);
  add_item(windows, "_Maximize", G_CALLBACK(maximize_cb), context);
  gtk_menu_shell_append(GTK_MENU_SHELL(windows), gtk_separator_menu_item_new());
  show_shortcut(add_item(windows, "_Close Window", G_CALLBACK(close_cb), context), GDK_KEY_w,
                GDK_CONTROL_MASK);

  // The program has no help of its own yet. An empty menu would open as a
  // blank box, so the title stays in its place, greyed out, with no menu.
  GtkWidget* help = gtk_menu_item_new_with_mnemonic("_Help");
  gtk_widget_set_sensitive(help, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), help);
  return bar;
}

}  // namespace shell
