// The page-to-shell commands that the shell answers itself, once a call has
// passed the permission check.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app/gtk_runtime.h"

namespace shell {

// The result of `key` for a call from `window`, or the "not found" error of
// a key that the shell does not answer.
Result<nlohmann::json> answer_command(GtkRuntime& runtime, WebWindow& window, std::string_view key);

}  // namespace shell
