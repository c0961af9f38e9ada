// Where the window's web views keep what sites store: cookies, local
// storage, IndexedDB and the engine's cache. They are the user's own, so they
// live in folders of this program that only the user may open.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "shell/app/gobject_ptr.h"
#include "shell/common/result.h"

namespace shell {

// The folder under the program's data folder ($XDG_DATA_HOME/<identifier>/)
// that holds the website data, and the cookie file inside it.
inline constexpr std::string_view WEBSITE_DATA_FOLDER = "website-data";
inline constexpr std::string_view COOKIE_FILE = "cookies.sqlite";

// The web context for the program's web views. Website data goes to
// WEBSITE_DATA_FOLDER in the program's data folder and the engine's cache to
// $XDG_CACHE_HOME/<identifier>/, both mode 0700. Cookies with an expiry are
// kept in COOKIE_FILE (mode 0600) from one run to the next; session cookies
// last one run. Data that earlier versions left in the engine's default
// folder, named after the executable, is moved there on the first start.
// When no folder can be made for them, nothing is kept beyond the run.
GObjectPtr<WebKitWebContext> make_web_context(std::string_view identifier);

// Creates `folder` (and its parents) when it is missing and makes it mode
// 0700. An existing folder must be a folder of this user's, not a link.
Result<void> make_private_folder(const std::filesystem::path& folder);

}  // namespace shell
