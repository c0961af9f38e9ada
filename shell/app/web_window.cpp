#include "shell/app/web_window.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "shell/app/downloads.h"
#include "shell/app/gobject_ptr.h"
#include "shell/app/hand_off_limit.h"
#include "shell/app/local_content.h"
#include "shell/app/menu.h"
#include "shell/app/navigation_decision.h"
#include "shell/app/web_process_recovery.h"

namespace shell {
namespace {

// Keys of the per-window data kept on the GTK objects.
constexpr char START_URL_KEY[] = "shell-start-url";
constexpr char RECORD_KEY[] = "shell-navigation-record";

// How many recent navigations a web view remembers for its downloads.
constexpr std::size_t RECORDED_NAVIGATIONS = 64;

// What a web view remembers of its recent navigations, so that a download
// can be matched with the navigation that asked for it: the engine tells
// whether a navigation came from a user's gesture, but a download only
// carries its request.
struct NavigationRecord {
  // Recent URIs and whether their last navigation was a user's gesture;
  // newest last.
  std::deque<std::pair<std::string, bool>> recent;
  // Downloads that the window decided from a response and has let go ahead.
  std::vector<std::string> approved;
  // blob: and data: addresses of links that the window let through as
  // downloads made by the page; newest last. An entry is used up by the
  // download it announced, or by the response when the engine wanted to
  // show the address instead.
  std::deque<std::string> page_made;
  // The addresses its pages handed to the system without a click.
  HandOffLimit hand_offs;
};

NavigationRecord& record_of(WebKitWebView* web_view) {
  return *static_cast<NavigationRecord*>(g_object_get_data(G_OBJECT(web_view), RECORD_KEY));
}

void note_navigation(NavigationRecord& record, std::string uri, bool gesture) {
  std::erase_if(record.recent, [&](const auto& entry) { return entry.first == uri; });
  record.recent.emplace_back(std::move(uri), gesture);
  if (record.recent.size() > RECORDED_NAVIGATIONS) record.recent.pop_front();
}

bool was_gesture(const NavigationRecord& record, std::string_view uri) {
  return std::any_of(record.recent.begin(), record.recent.end(),
                     [&](const auto& entry) { return entry.first == uri && entry.second; });
}

// Uses up the record of a page-made download of `uri`; whether there was one.
bool take_page_made(NavigationRecord& record, std::string_view uri) {
  auto found = std::find(record.page_made.begin(), record.page_made.end(), uri);
  if (found == record.page_made.end()) return false;
  record.page_made.erase(found);
  return true;
}

// The address of the top frame's document, as a referrer would give it.
std::string top_document(WebKitWebView* web_view) {
  const char* uri = webkit_web_view_get_uri(web_view);
  std::string top = uri ? uri : "";
  return top.substr(0, top.find('#'));
}

// Whether a download that the engine has started may go ahead. One that the
// window decided from a response has been checked already. Any other was
// started from a link with a "download" attribute, which the engine turns
// into a download before any response and without saying in which frame:
// it goes ahead when a user's click asked for it, or when the top frame's
// own document (or a frame it wrote itself) started it.
bool may_download(WebKitWebView* web_view, WebKitDownload* download) {
  NavigationRecord& record = record_of(web_view);
  WebKitURIRequest* request = webkit_download_get_request(download);
  std::string uri = webkit_uri_request_get_uri(request);
  // A download of a blob: or data: address goes ahead only when the link
  // that started it was let through for it; it carries no referrer.
  auto parsed = url::parse(uri);
  if (parsed && is_page_made_address(*parsed)) return take_page_made(record, uri);
  auto approved = std::find(record.approved.begin(), record.approved.end(), uri);
  if (approved != record.approved.end()) {
    record.approved.erase(approved);
    return true;
  }
  if (was_gesture(record, uri)) return true;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer && referrer == top_document(web_view);
}

// Whether `uri`, as the engine reports a request's address, is the whole
// of it. The engine hands out a C string, which ends at the first NUL. An
// address it parsed is in its normal form, where a NUL is always
// percent-encoded; text it could not parse is kept as it came, NUL and all,
// and would be cut there. The engine's own parser gives back a normal form
// unchanged, so text that it changes was cut (or never was an address).
bool is_whole_address(const char* uri) {
  GObjectPtr<WebKitURIRequest> reparsed(webkit_uri_request_new(uri));
  const char* again = webkit_uri_request_get_uri(reparsed.get());
  return again && std::strcmp(again, uri) == 0;
}

bool decide_navigation(WebWindow& window, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !is_whole_address(uri)) return false;
  NavigationRecord& record = record_of(window.web_view);
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  // A link with a "download" attribute to a blob: or data: address looks
  // to the window just like a plain link to it. Let through, it becomes a
  // download at once; a plain one is refused when its response comes.
  auto parsed = url::parse(uri);
  if (parsed && is_page_made_address(*parsed) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      allows_page_made_download(*parsed, top_document(window.web_view), gesture)) {
    record.page_made.emplace_back(uri);
    if (record.page_made.size() > RECORDED_NAVIGATIONS) record.page_made.pop_front();
    return true;
  }
  {
    NavigationHandOffs hand_offs(record.hand_offs, gesture ? Click::Asked : Click::None);
    if (!allows_navigation(uri, window.on_navigation)) return false;
  }
  note_navigation(record, uri, gesture);
  return true;
}

// Navigations answered with something the web view cannot show are
// downloads, decided here without asking the window's navigation callback.
// In the top frame they go ahead; in a frame inside the page only when a
// user's click asked for them, since a frame has no reason to save files
// unasked.
bool decide_download(WebKitWebView* web_view, WebKitResponsePolicyDecision* response) {
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  NavigationRecord& record = record_of(web_view);
  if (!uri) return false;
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response) && !was_gesture(record, uri)) {
    return false;
  }
  record.approved.emplace_back(uri);
  return true;
}

// A response for a blob: or data: address means that the engine would show
// it, in the top frame or in a frame: a page's own content never replaces a
// page of the window. Only links let through as downloads reach a response,
// whose record it uses up.
bool is_page_made_response(NavigationRecord& record, WebKitResponsePolicyDecision* response) {
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  auto parsed = url::parse(uri ? uri : "");
  if (!parsed || !is_page_made_address(*parsed)) return false;
  take_page_made(record, uri);
  return true;
}

gboolean decide_policy_cb(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* window = static_cast<WebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (decide_navigation(*window, action)) {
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
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      bool page_made = is_page_made_response(record_of(web_view), response);
      if (!page_made && webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else if (!page_made && decide_download(web_view, response)) {
        webkit_policy_decision_download(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The top frame never stays on a frame's inline document: the window has
// no address bar to leave a blank page by. The engine lets it be decided
// without knowing the frame, so the top frame is taken back the moment such
// a document replaces the page: to the page before it, or else to the start
// page.
void load_changed_cb(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(web_view);
  auto parsed = url::parse(uri ? uri : "");
  if (!parsed || !is_inline_frame_document(*parsed)) return;
  if (webkit_web_view_can_go_back(web_view)) {
    webkit_web_view_go_back(web_view);
    return;
  }
  auto* window = static_cast<WebWindow*>(data);
  const auto* start_url =
      static_cast<const char*>(g_object_get_data(G_OBJECT(window->window), START_URL_KEY));
  webkit_web_view_load_uri(web_view, start_url);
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
  // The web view takes its own references to the context and the content
  // manager.
  window->web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime.web_context(),
                                                  "user-content-manager", content.get(), nullptr));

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

  g_object_set_data_full(G_OBJECT(window->web_view), RECORD_KEY, new NavigationRecord,
                         [](gpointer record) { delete static_cast<NavigationRecord*>(record); });
  handle_downloads(webkit_web_view_get_context(window->web_view));
  set_download_gate(window->web_view, [web_view = window->web_view](WebKitDownload* download) {
    return may_download(web_view, download);
  });
  reload_after_web_process_ends(window->web_view, local_page_url(config.url));
  g_signal_connect(window->web_view, "load-changed", G_CALLBACK(load_changed_cb), window.get());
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
