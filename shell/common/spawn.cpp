#include "shell/common/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "shell/common/split.h"
#include "shell/common/unique_fd.h"

extern char** environ;

namespace shell {
namespace {

// The C view of an argument list; the strings must outlive it.
std::vector<char*> c_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The paths to try for `name`, in the order execvp would try them. They are
// built before forking: the child of a threaded process may not allocate.
std::vector<std::string> candidate_paths(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* path = std::getenv("PATH");
  std::vector<std::string> candidates;
  for (std::string_view folder : split(path != nullptr ? path : "/bin:/usr/bin", ':')) {
    // An empty entry means the working folder.
    candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + name);
  }
  return candidates;
}

// Reports `error` through `fd` and ends the child. Only async-signal-safe
// calls from here on: the parent may have other threads.
[[noreturn]] void fail_in_child(int fd, int error) {
  while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// In the program's own process, just before exec: the standard descriptors
// and `report_fd` only, default signal handling, nothing blocked.
void prepare_child(int report_fd) {
  if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(report_fd) + 1, UINT_MAX, 0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) ::sigaction(number, &default_action, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts the first of `candidates` that can be executed, with `argv`, as
// spawn_detached describes; `name` is what an error calls the program.
Result<void> start_detached(const std::vector<std::string>& candidates, const std::vector<std::string>& argv,
                            const std::string& name) {
  assert(!argv.empty() && !candidates.empty());
  std::vector<char*> arguments = c_arguments(argv);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error::from_errno("cannot run " + name, errno);
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);

  const pid_t intermediate = ::fork();
  if (intermediate < 0) return Error::from_errno("cannot run " + name, errno);
  if (intermediate == 0) {
    const pid_t program = ::fork();
    if (program < 0) fail_in_child(report[1], errno);
    if (program > 0) ::_exit(0);
    prepare_child(report[1]);
    // As execvp does: a file that is not there or not a program is passed
    // over for the next folder, and the first refusal is what is reported.
    int error = ENOENT;
    for (const auto& candidate : candidates) {
      ::execve(candidate.c_str(), arguments.data(), environ);
      if (errno != ENOENT && errno != ENOTDIR && error == ENOENT) error = errno;
    }
    fail_in_child(report[1], error);
  }

  report_write.reset();
  int status = 0;
  while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }
  // The report pipe closes on a successful exec and carries the error
  // number otherwise.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == sizeof error) return Error::from_errno("cannot run " + name, error);
  if (got != 0) return Error::from_errno("cannot run " + name, got < 0 ? errno : EIO);
  return success();
}

}  // namespace

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  assert(!argv.empty());
  return start_detached(candidate_paths(argv.front()), argv, argv.front());
}

Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& argv) {
  return start_detached({program.native()}, argv, program.native());
}

Result<int> spawn_and_wait(const std::filesystem::path& program, const std::vector<std::string>& argv) {
  return spawn_and_wait(program, argv, {});
}

Result<int> spawn_and_wait(const std::filesystem::path& program, const std::vector<std::string>& argv,
                           const std::function<void(int fd)>& feed) {
  std::vector<char*> arguments = c_arguments(argv);
  UniqueFd ours;
  UniqueFd theirs;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (feed) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      ::posix_spawn_file_actions_destroy(&actions);
      return Error::from_errno("cannot start " + program.string(), errno);
    }
    ours.reset(pair[0]);
    theirs.reset(pair[1]);
    // dup2 clears close-on-exec on the copy: the program keeps only its
    // standard input.
    ::posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
  }
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Error::from_errno("cannot start " + program.string(), spawned);
  theirs.reset();
  if (feed) {
    // Only this end's write side closes: the program sees the end of its
    // input while it runs on.
    feed(ours.get());
    ::shutdown(ours.get(), SHUT_WR);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Error::from_errno("cannot wait for " + program.string(), errno);
  }
  return status;
}

}  // namespace shell
