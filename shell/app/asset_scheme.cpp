#include "shell/app/asset_scheme.h"

#include "config/app_context.h"
#include "shell/app/local_content.h"
#include "shell/app/scheme_reply.h"
#include "shell/assets/assets.h"

namespace shell {
namespace {

void asset_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = static_cast<GtkRuntime*>(data)->context().assets;
  SchemeReply reply(request);
  // Every local path resolves to some asset; the table's own lookups decide.
  auto key = assets::resolve(assets, webkit_uri_scheme_request_get_path(request));
  auto stored = key ? assets.get(*key) : std::nullopt;
  if (!stored) {
    reply.finish(Reply{404, "text/plain; charset=utf-8", "not found", {}});
    return;
  }
  auto plain = assets::decompress(*stored);
  if (plain.is_error()) {
    reply.finish_with_error(plain.error().description);
    return;
  }
  reply.finish(Reply{200, std::string(assets::content_type(*key)), std::move(plain).value(), {}});
}

}  // namespace

void register_asset_scheme(GtkRuntime& runtime, WebKitWebContext* web_context) {
  webkit_web_context_register_uri_scheme(web_context, LOCAL_ASSET_SCHEME, asset_request_cb, &runtime,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // A secure context, so the start page has the same powers as an https page.
  webkit_security_manager_register_uri_scheme_as_secure(security, LOCAL_ASSET_SCHEME);
}

}  // namespace shell
