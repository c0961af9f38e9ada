// The page-to-shell call transport. A page calls a command by POSTing its
// JSON payload to "shell-ipc://localhost/<percent-encoded command key>".
// The answer is 200 with the result as JSON, or an error status with the
// error text as the body; a page's helper turns the latter into a rejected
// promise. Who is calling (the window, the web view and whether the page is
// local or remote) is taken from the engine: the web view that made the
// request and the Origin header that the engine sets for the calling frame,
// which a page cannot forge. Nothing in the request body is trusted for it.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/acl/acl.h"
#include "shell/app/gtk_runtime.h"

namespace shell {

void register_call_scheme(GtkRuntime& runtime, WebKitWebContext* web_context);

// The caller as the permission check sees it: a page of the shell's own
// origin is local; any other origin, an opaque ("null") one or none at all
// is remote, named by its origin.
acl::Caller caller_for(std::string_view window_label, std::optional<std::string_view> origin);

// The command key from the request path ("/plugin%3Aapp%7Cversion").
std::string command_key(std::string_view path);

}  // namespace shell
