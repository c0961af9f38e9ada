#include "shell/app/restart.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "shell/app/shell_handle.h"
#include "shell/common/executable.h"
#include "shell/common/ignored_error.h"

extern char** environ;

namespace shell {
namespace {

std::mutex START_COMMAND_MUTEX;
std::optional<StartCommand> RECORDED_START_COMMAND;

// A restart asked for in this process, and whether the new program has been
// started for it: whichever of the loop's end and the process's exit comes
// first starts it, and only once.
std::atomic<bool> RESTART_WANTED{false};
std::atomic_flag RESTART_STARTED = ATOMIC_FLAG_INIT;

void start_again_once() {
  if (!RESTART_WANTED.load() || RESTART_STARTED.test_and_set()) {
    return;
  }
  // Without a recorded command, or when the new process cannot be started,
  // the old one still ends with status 0: there is nobody left to tell.
  if (std::optional<StartCommand> command = start_command()) {
    ignore_error("starting the program again", spawn_program(*command));
  }
}

// Runs when the process exits. A restart asked for just as the user quits
// can lose its request to end the loop (the loop ends first and drops what
// is still queued for it), or find another thread already ending the
// process; the quit's exit handling has saved the state all the same, so
// the restart happens here instead of being lost.
void start_again_at_exit() {
  start_again_once();
}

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

[[noreturn]] void wait_for_process_end() {
  while (true) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

}  // namespace

Result<void> record_start_command(const std::vector<std::string>& command_line) {
  std::lock_guard lock(START_COMMAND_MUTEX);
  if (RECORDED_START_COMMAND) {
    return success();
  }
  auto executable = TRY(running_executable());
  StartCommand command{.executable = std::move(executable), .args = {}};
  if (!command_line.empty()) {
    command.args.assign(command_line.begin() + 1, command_line.end());
  }
  RECORDED_START_COMMAND = std::move(command);
  // Registered now, on the thread that starts the program, so that it is in
  // place long before any thread may be ending the process.
  (void)std::atexit(start_again_at_exit);
  return success();
}

std::optional<StartCommand> start_command() {
  std::lock_guard lock(START_COMMAND_MUTEX);
  return RECORDED_START_COMMAND;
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
  RESTART_WANTED.store(true);
  auto start_again = [] { start_again_once(); };
  if (!runtime.is_main_thread() && runtime.request_exit(0, start_again)) {
    // The main thread ends the loop, runs the exit handling and the start of
    // the new program, and exits the process.
    wait_for_process_end();
  }
  // The loop has ended already (or this is the main thread, which cannot
  // wait for itself): finish the exit here.
  runtime.finish_exit(0, start_again);
  // finish_exit does not return; the compiler cannot see that through the
  // virtual call.
  std::terminate();
}

}  // namespace shell
