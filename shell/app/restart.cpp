#include "shell/app/restart.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "shell/app/shell_handle.h"
#include "shell/common/executable.h"
#include "shell/common/ignored_error.h"

extern char** environ;

namespace shell {
namespace {

// Owns the attributes of one posix_spawn call.
class SpawnSettings {
 public:
  SpawnSettings() {
    attributes_ok_ = posix_spawnattr_init(&attributes_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSettings() {
    if (attributes_ok_) {
      posix_spawnattr_destroy(&attributes_);
    }
    if (actions_ok_) {
      posix_spawn_file_actions_destroy(&actions_);
    }
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // The new program starts with every signal at its default action and
  // none blocked, whatever this thread had, and with only the standard
  // descriptors: the single-instance socket and the display connection
  // belong to this process alone.
  int prepare() {
    if (!attributes_ok_ || !actions_ok_) {
      return ENOMEM;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    if (int error = posix_spawnattr_setsigdefault(&attributes_, &all); error != 0) {
      return error;
    }
    if (int error = posix_spawnattr_setsigmask(&attributes_, &none); error != 0) {
      return error;
    }
    if (int error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        error != 0) {
      return error;
    }
    return posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
  bool attributes_ok_ = false;
  bool actions_ok_ = false;
};

}  // namespace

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
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  std::string program = command.executable.native();
  argv.push_back(program.data());
  std::vector<std::string> args = command.args;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  SpawnSettings settings;
  if (int error = settings.prepare(); error != 0) {
    return Error::from_errno("cannot prepare the new process", error);
  }
  pid_t pid = 0;
  if (int error =
          posix_spawn(&pid, program.c_str(), settings.actions(), settings.attributes(), argv.data(), environ);
      error != 0) {
    return Error::from_errno("cannot start " + program, error);
  }
  // The new process is not waited for: when this one exits it passes to
  // the system's reaper.
  return success();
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
