// Names under which the shell serves its own content and its call transport.
#pragma once

#include "shell/common/version.h"

namespace shell {

// The scheme of the shell's local-content origin: the embedded assets are
// served as "shell://localhost/<path>".
inline constexpr char LOCAL_ASSET_SCHEME[] = "shell";
inline constexpr char LOCAL_ASSET_HOST[] = "localhost";
// The origin that the engine reports for pages served under the scheme.
inline constexpr char LOCAL_ORIGIN[] = "shell://localhost";
// The host name of the local-content origin when it is reached over http or
// https. Names under ".localhost" always resolve to the loopback interface
// (RFC 6761), so no site on the network can take it. No page of this shell
// uses it; the navigation rule accepts it all the same.
inline constexpr char LOCAL_CONTENT_HOST[] = "shell.localhost";

// The scheme of page-to-shell calls: a page POSTs the JSON payload to
// "shell-ipc://localhost/<percent-encoded command key>".
inline constexpr char CALL_SCHEME[] = "shell-ipc";

// The shell's own version, which pages may ask for.
inline constexpr char SHELL_VERSION[] = QUILLORY_VERSION;

}  // namespace shell
