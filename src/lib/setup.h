#pragma once

#include <string>
#include <string_view>

#include "shell/app/service.h"
#include "src/lib/thread_create.h"

namespace quillory {

inline constexpr unsigned MAIN_WINDOW_WIDTH = 1280;
inline constexpr unsigned MAIN_WINDOW_HEIGHT = 840;
inline constexpr unsigned MAIN_WINDOW_MIN_WIDTH = 720;
inline constexpr unsigned MAIN_WINDOW_MIN_HEIGHT = 520;

// The setup step: creates the main window on the start page with the page
// bootstrap script and the navigation rule, subscribes to deep links, hands
// the launch links over, and starts the update thread.
shell::Result<void> setup_app(shell::App& app);
// The same step with the call that starts the update thread given, so that
// tests can make it fail: a failure is fatal ("failed to spawn thread").
shell::Result<void> setup_app_with(shell::App& app, const ThreadCreate& create);

// "window.__QUILLORY_DESKTOP__ = Object.freeze({platform: ..., version: ...,
// appUrl: ...});" with each value as a quoted JavaScript string.
std::string page_bootstrap_script(std::string_view platform, std::string_view version,
                                  std::string_view app_url);

// A JavaScript string literal in double quotes.
std::string quoted(std::string_view text);

// Handles one deep-link event: its payload must be a JSON array of texts
// that all parse as URLs, or the whole event is dropped.
void on_deep_link_event(const shell::ShellHandle& handle, std::string_view payload);

}  // namespace quillory
