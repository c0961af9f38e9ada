// Ending the process and starting the program again: the command it was
// started with, taken once at start-up, and the start of a new process from
// it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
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

// How this process ends, and the start of the program again when it was
// asked for: one per runtime, which owns it. One thread ends the process;
// a restart asked for on the way is started once, after the exit handling,
// whether its request to end the loop was taken or lost (a quit that ends
// the loop first drops what is still queued for it).
class ProcessExit {
 public:
  ProcessExit() = default;
  ProcessExit(const ProcessExit&) = delete;
  ProcessExit& operator=(const ProcessExit&) = delete;

  // Resolves the running executable and records it with the command line
  // (the program's path first), once: later calls keep the first record.
  // Called while the services start, before anything can replace the
  // bundle. Fails when the executable's path cannot be determined.
  Result<void> record_start_command(const std::vector<std::string>& command_line);
  // What record_start_command recorded, or nothing.
  std::optional<StartCommand> start_command() const;

  // Asks for the program to be started again as this process ends. When
  // the thread that ends the process is already past its exit handling,
  // the new program is started from here.
  void want_restart();

  // Ends the process with `status`: `before_exit` runs (the exit handling),
  // then the program is started again if that was asked for, then the
  // process exits. Only the first caller does so; any other waits for its
  // exit to end the process, since two concurrent calls of exit() would be
  // undefined.
  [[noreturn]] void end(int status, const std::function<void()>& before_exit);
  // For a thread that has asked another one to end the process: waits for
  // that end, which ends this thread too.
  [[noreturn]] void wait_for_end();

 private:
  void start_restart_if_wanted();

  mutable std::mutex mutex_;
  std::optional<StartCommand> start_command_;
  bool restart_wanted_ = false;
  bool restart_started_ = false;
  // Set once the ending thread has looked for a wanted restart; a later
  // request starts the program itself.
  bool restart_looked_for_ = false;
  // Set once a thread holds end_mutex_ for the end of the process.
  bool ending_ = false;
  std::condition_variable ending_begun_;
  std::atomic_flag end_claimed_ = ATOMIC_FLAG_INIT;
  // Held by the thread that ends the process from the start of its end
  // until exit() has ended every thread; never released.
  std::mutex end_mutex_;
};

// Ends the event loop of `runtime` as a quit does, starts the program again
// from the start command that the runtime's ProcessExit recorded and ends
// this process with status 0.
[[noreturn]] void restart_program(Runtime& runtime);

// Starts `command` as a new process that outlives this one, with this
// process's environment, no descriptor but the standard three (the
// single-instance socket and the display connection belong to this process
// alone), and default signal handling with nothing blocked.
Result<void> spawn_program(const StartCommand& command);

}  // namespace shell
