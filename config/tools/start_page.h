// Preparing the start page for embedding: the page carries the hosted
// application's address as a fallback for when the page bootstrap object is
// missing, and that address must be the one this program is configured with.
#pragma once

#include <string>
#include <string_view>

#include "shell/common/result.h"

namespace quillory::tools {

// The address that the committed start page holds.
inline constexpr std::string_view COMMITTED_APP_URL = "https://quillory.app/app";

// The page with its one COMMITTED_APP_URL replaced by `app_url`; the page
// unchanged, byte for byte, when the two are equal. Fails unless the page
// holds the address exactly once, since otherwise the page's fallback would
// silently point somewhere else.
shell::Result<std::string> with_app_url(std::string page, std::string_view app_url);

}  // namespace quillory::tools
