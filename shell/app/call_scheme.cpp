#include "shell/app/call_scheme.h"

#include <libsoup/soup.h>

#include "config/app_context.h"
#include "shell/app/commands.h"
#include "shell/app/local_content.h"
#include "shell/app/scheme_reply.h"

namespace shell {
namespace {

constexpr char TEXT[] = "text/plain; charset=utf-8";

void call_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  auto& runtime = *static_cast<GtkRuntime*>(data);
  SchemeReply reply(request);

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::vector<std::pair<std::string, std::string>> cors;
  // CORS only decides whether the page may read the answer; the decision
  // whether the call runs is the permission check's below. Any caller may
  // read its own refusal.
  if (origin) cors.emplace_back("Access-Control-Allow-Origin", origin);

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    reply.finish(Reply{405, TEXT, "calls are made with POST", cors});
    return;
  }

  std::string key = command_key(webkit_uri_scheme_request_get_path(request));
  WebWindow* window = runtime.window_for(webkit_uri_scheme_request_get_web_view(request));
  // A request from a web view that is no window of ours has no caller to
  // check; it is refused as the check would refuse an unknown window.
  if (!window) {
    reply.finish(Reply{403, TEXT, "Command " + key + " not allowed by ACL", cors});
    return;
  }
  acl::Caller caller =
      caller_for(window->label, origin ? std::optional<std::string_view>(origin) : std::nullopt);
  auto granted = runtime.context().authority.check(key, caller);
  if (granted.is_error()) {
    reply.finish(Reply{403, TEXT, granted.error().description, cors});
    return;
  }
  auto answer = answer_command(runtime, *window, key);
  if (answer.is_error()) {
    reply.finish(Reply{404, TEXT, answer.error().description, cors});
    return;
  }
  reply.finish(Reply{200, "application/json", answer.value().dump(), cors});
}

}  // namespace

acl::Caller caller_for(std::string_view window_label, std::optional<std::string_view> origin) {
  acl::Caller caller;
  caller.window_label = window_label;
  // The window's one web view carries the window's label.
  caller.webview_label = window_label;
  if (!origin || *origin != LOCAL_ORIGIN) caller.remote_url = std::string(origin.value_or("null"));
  return caller;
}

std::string command_key(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string escaped(path);
  g_autofree char* plain = g_uri_unescape_string(escaped.c_str(), nullptr);
  // A path with a broken escape names no command; it is checked as written.
  return plain ? std::string(plain) : escaped;
}

void register_call_scheme(GtkRuntime& runtime, WebKitWebContext* web_context) {
  webkit_web_context_register_uri_scheme(web_context, CALL_SCHEME, call_request_cb, &runtime, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Secure, so https pages may call it without mixed-content blocking, and
  // CORS-enabled, so a page may read the answer the shell allows it to.
  webkit_security_manager_register_uri_scheme_as_secure(security, CALL_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, CALL_SCHEME);
}

}  // namespace shell
