#include "shell/app/web_window.h"

#include "shell/app/gobject_ptr.h"
#include "shell/app/local_content.h"
#include "shell/app/menu.h"

namespace shell {
namespace {

// Keys of the per-window data kept on the GTK objects.
constexpr char START_URL_KEY[] = "shell-start-url";

gboolean decide_policy_cb(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* window = static_cast<WebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      auto parsed = url::parse(uri ? uri : "");
      // A URL that does not parse is allowed without asking.
      bool allow = true;
      if (parsed && window->on_navigation) {
        // The callback is the program's; nothing may unwind into WebKit.
        try {
          allow = window->on_navigation(*parsed);
        } catch (...) {
          allow = false;
        }
      }
      if (allow) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Requests for a new window open nothing.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Navigations answered with something the web view cannot show are
      // downloads: they are saved to the user's download folder by the web
      // view's own download handling, without asking the page's rule again.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_download(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// window.open and friends: no new web view is made.
GtkWidget* create_cb(WebKitWebView* /*web_view*/, WebKitNavigationAction* /*action*/, gpointer /*data*/) {
  return nullptr;
}

}  // namespace

bool has_window_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window && (gdk_window_get_state(gdk_window) & state);
}

std::string local_page_url(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  std::string url = LOCAL_ORIGIN;
  url += '/';
  url += page;
  return url;
}

Result<std::unique_ptr<WebWindow>> make_web_window(
    GtkRuntime& runtime, WindowConfig config, const std::vector<std::pair<std::string, Injection>>& scripts) {
  if (config.label.empty()) return Error{"a window needs a label"};
  auto window = std::make_unique<WebWindow>();
  window->label = std::move(config.label);
  window->on_navigation = std::move(config.on_navigation);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (const auto& [source, injection] : scripts) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(),
                               injection == Injection::TopFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                                    : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
  }
  // The web view takes its own reference to the content manager.
  window->web_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content.get()));

  window->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window->window, config.title.c_str());
  gtk_window_set_default_size(window->window, static_cast<int>(config.inner_size.width),
                              static_cast<int>(config.inner_size.height));
  if (config.min_inner_size.width > 0 || config.min_inner_size.height > 0) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_inner_size.width);
    hints.min_height = static_cast<int>(config.min_inner_size.height);
    gtk_window_set_geometry_hints(window->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), make_menu_bar(runtime, *window), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(window->web_view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window->window), box);

  g_signal_connect(window->web_view, "decide-policy", G_CALLBACK(decide_policy_cb), window.get());
  g_signal_connect(window->web_view, "create", G_CALLBACK(create_cb), window.get());
  g_object_set_data_full(G_OBJECT(window->window), START_URL_KEY,
                         g_strdup(local_page_url(config.url).c_str()), g_free);
  return window;
}

void start_web_window(WebWindow& window) {
  const auto* start_url = static_cast<const char*>(g_object_get_data(G_OBJECT(window.window), START_URL_KEY));
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window.window)));
  if (window.start_visible) gtk_widget_show(GTK_WIDGET(window.window));
  gtk_widget_grab_focus(GTK_WIDGET(window.web_view));
  webkit_web_view_load_uri(window.web_view, start_url);
}

}  // namespace shell
