// Starting the program again: the command it was started with, taken once
// at start-up, and the start of a new process from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/common/result.h"

namespace shell {

class Runtime;

struct StartCommand {
  // The executable's path as it was when the program started. An update
  // replaces the bundle in place, so the same path names the new executable
  // while the running process's own image is a deleted file.
  std::filesystem::path executable;
  // The arguments after the program's path.
  std::vector<std::string> args;
};

// Resolves the running executable and records it with the command line
// (the program's path first), once per process: later calls keep the first
// record. Called while the services start, before anything can replace the
// bundle. Fails when the executable's path cannot be determined. The first
// record also makes sure that a restart that has been asked for starts the
// program again when the process exits, should the event loop end (a quit)
// before it has taken the restart's request.
Result<void> record_start_command(const std::vector<std::string>& command_line);

// What record_start_command recorded, or nothing.
std::optional<StartCommand> start_command();

// Ends the event loop of `runtime` as a quit does, starts the program again
// from the recorded start command and ends this process with status 0.
[[noreturn]] void restart_program(Runtime& runtime);

// Starts `command` as a new process that outlives this one, with this
// process's environment, no descriptor but the standard three, and default
// signal handling.
Result<void> spawn_program(const StartCommand& command);

}  // namespace shell
