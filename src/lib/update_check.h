#pragma once

#include <atomic>
#include <cstdint>

#include "shell/app/shell_handle.h"

namespace quillory {

inline constexpr std::uint64_t UPDATE_CHECK_INTERVAL_SECS = 21600;

// Set once, after an update has been installed in this run.
extern std::atomic<bool> UPDATE_READY;

// Body of the update thread: checks at once, then again
// UPDATE_CHECK_INTERVAL_SECS after each check has ended. Never returns.
[[noreturn]] void update_check_loop(shell::ShellHandle handle);

}  // namespace quillory
