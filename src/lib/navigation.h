#pragma once

#include "shell/app/shell_handle.h"
#include "shell/url/url.h"

namespace quillory {

// True when the URL belongs in the window: the site or its "www." alias
// over https, the shell's local content host over http or https, or any URL
// of the shell's local asset scheme.
bool is_in_app_url(const shell::url::Url& url);

// The main window's navigation callback: keeps in-app URLs in the window
// and hands every other URL to the system's default handler.
bool on_main_navigation(const shell::ShellHandle& handle, const shell::url::Url& url);

}  // namespace quillory
