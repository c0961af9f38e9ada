// The update check: a background thread that looks for a signed update at
// start and every six hours after each look has ended, installs a newer
// release in place of the running bundle, and offers a restart once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/shell_handle.h"
#include "shell/common/result.h"

namespace quillory {

inline constexpr std::uint64_t UPDATE_CHECK_INTERVAL_SECS = 21600;

// Set once, after an update has been installed in this run, and never
// cleared. Written and read by the update check alone.
extern std::atomic<bool> UPDATE_READY;

// Body of the update thread: checks at once, then again
// UPDATE_CHECK_INTERVAL_SECS after each check has ended. Never returns.
[[noreturn]] void update_check_loop(shell::ShellHandle handle);

// One check. Returns at once once an update has been installed in this run;
// otherwise asks the updater for a newer release, installs it, sets
// UPDATE_READY and presents the notice without waiting for its answer. Every
// failure is dropped: the next regular check starts from scratch.
void check_for_update(shell::ShellHandle handle);

// The notice that tells the user that `version` is installed.
shell::MessageDialog update_ready_notice(std::string_view version);

// The notice's answer: restarts the program into the installed version when
// the user confirmed, and does nothing otherwise.
void on_update_notice_answer(shell::ShellHandle handle, bool confirmed);

// The pieces of the loop and of a check that tests stand in for, so that
// the timing and the order of a check can be followed without a six-hour
// wait or an update server.

// A newer release that the updater has found, and the way to install it.
struct FoundUpdate {
  // The announced version in normal form.
  std::string version;
  // Downloads, verifies and puts the new bundle in place.
  std::function<shell::Result<void>()> install;
};

// Makes an updater for the running application and asks it for a newer
// release: nothing when there is none.
using FindUpdate = std::function<shell::Result<std::optional<FoundUpdate>>(const shell::ShellHandle&)>;

// The real FindUpdate, backed by the updater service.
shell::Result<std::optional<FoundUpdate>> find_update_with_updater(const shell::ShellHandle& handle);

void check_for_update_with(const shell::ShellHandle& handle, const FindUpdate& find_update);

struct UpdateLoopSteps {
  // One check, run to its end on the calling thread.
  std::function<void(shell::ShellHandle)> check;
  // Waits the given time; false ends the loop (the real pause never does).
  std::function<bool(std::chrono::seconds)> pause;
};

void update_check_loop_with(const shell::ShellHandle& handle, const UpdateLoopSteps& steps);

}  // namespace quillory
