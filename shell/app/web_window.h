// A window of the program: a GTK window with the standard menu bar over one
// WebKit web view that runs the page scripts and asks the window's
// navigation callback about every navigation.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app/gtk_runtime.h"

namespace shell {

// Builds the window and its web view, not yet shown and with nothing
// loaded, so that observers can apply saved state first.
Result<std::unique_ptr<WebWindow>> make_web_window(
    GtkRuntime& runtime, WindowConfig config, const std::vector<std::pair<std::string, Injection>>& scripts);

// Loads the window's start page and shows the window (unless saved state
// asked for it to stay hidden).
void start_web_window(WebWindow& window);

// Whether the window system reports `state` for the window. A window that
// has not been realized yet reports none.
bool has_window_state(GtkWindow* window, GdkWindowState state);

// "shell://localhost/<page>" for an embedded page such as "index.html".
std::string local_page_url(std::string_view page);

}  // namespace shell
