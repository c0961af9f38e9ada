#pragma once

#include <vector>

#include "shell/app/shell_handle.h"
#include "shell/url/url.h"

namespace quillory {

inline constexpr std::size_t MAX_VERIFIER_LEN = 200;

// Turns each accepted sign-in link into a navigation of the main window to
// the site's login page, and brings the window forward.
void handle_deep_link_urls(const shell::ShellHandle& handle, std::vector<shell::url::Url> urls);

}  // namespace quillory
