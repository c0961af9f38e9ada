#include "shell/app/restart.h"

#include <cstdlib>
#include <exception>

#include "shell/app/shell_handle.h"
#include "shell/common/executable.h"
#include "shell/common/ignored_error.h"
#include "shell/common/spawn.h"

namespace shell {

Result<void> ProcessExit::record_start_command(const std::vector<std::string>& command_line) {
  std::lock_guard lock(mutex_);
  if (start_command_) return success();
  auto executable = TRY(running_executable());
  StartCommand command{.executable = std::move(executable), .args = {}};
  if (!command_line.empty()) command.args.assign(command_line.begin() + 1, command_line.end());
  start_command_ = std::move(command);
  return success();
}

std::optional<StartCommand> ProcessExit::start_command() const {
  std::lock_guard lock(mutex_);
  return start_command_;
}

void ProcessExit::want_restart() {
  std::optional<StartCommand> command;
  {
    std::lock_guard lock(mutex_);
    restart_wanted_ = true;
    // Until the ending thread looks, it starts the program; afterwards this
    // thread does, once, since that thread's exit handling has run.
    if (!restart_looked_for_ || restart_started_) return;
    restart_started_ = true;
    command = start_command_;
  }
  if (command) ignore_error("starting the program again", spawn_program(*command));
}

void ProcessExit::start_restart_if_wanted() {
  std::optional<StartCommand> command;
  {
    std::lock_guard lock(mutex_);
    restart_looked_for_ = true;
    if (!restart_wanted_ || restart_started_) return;
    restart_started_ = true;
    command = start_command_;
  }
  // Without a recorded command, or when the new process cannot be started,
  // the old one still ends with status 0: there is nobody left to tell.
  if (command) ignore_error("starting the program again", spawn_program(*command));
}

void ProcessExit::end(int status, const std::function<void()>& before_exit) {
  if (end_claimed_.test_and_set()) wait_for_end();
  end_mutex_.lock();
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ending_begun_.notify_all();
  if (before_exit) before_exit();
  start_restart_if_wanted();
  std::exit(status);
}

void ProcessExit::wait_for_end() {
  {
    std::unique_lock lock(mutex_);
    ending_begun_.wait(lock, [this] { return ending_; });
  }
  // The ending thread holds this lock until exit() has ended every thread,
  // this one included.
  end_mutex_.lock();
  // Not reached: the lock is never released.
  std::abort();
}

Result<void> spawn_program(const StartCommand& command) {
  std::vector<std::string> argv;
  argv.reserve(command.args.size() + 1);
  argv.push_back(command.executable.native());
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  // The path itself, never a search: it names the new executable once an
  // update has replaced the bundle. The new process is no child of this
  // one, so nothing here has to wait for it.
  return spawn_detached(command.executable, argv);
}

void restart_program(Runtime& runtime) {
  ProcessExit& process_exit = runtime.process_exit();
  process_exit.want_restart();
  if (!runtime.is_main_thread() && runtime.request_exit(0, {})) {
    // The main thread ends the loop, runs the exit handling and the start of
    // the new program, and exits the process.
    process_exit.wait_for_end();
  }
  // The loop has ended already (or this is the main thread, which cannot
  // wait for itself): finish the exit here.
  runtime.finish_exit(0, {});
  // finish_exit does not return; the compiler cannot see that through the
  // virtual call.
  std::terminate();
}

}  // namespace shell
