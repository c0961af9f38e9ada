// A stand-in for pkexec, which is not installed where the tests run. Made
// set-user-id root by the test that uses it, it does what pkexec does once
// the user has authorised: it runs the program it is given as root, with
// the standard descriptors it was given.
//
// Before that it stands for the prompt: when QUILLORY_FAKE_PKEXEC_PROMPT
// names a program, that program runs first with the caller's own rights
// (as anything else the user runs could, while a real prompt waits), and
// QUILLORY_FAKE_PKEXEC_EXIT, when set, is the exit status of a prompt that
// was refused (126 or 127), the program then never running.
// QUILLORY_FAKE_PKEXEC_LOG names a file that each run adds a line to.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    (void)std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
    return 127;
  }
  if (const char* log = std::getenv("QUILLORY_FAKE_PKEXEC_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      (void)std::fprintf(file, "%s\n", argv[1]);
      (void)std::fclose(file);
    }
  }
  if (const char* prompt = std::getenv("QUILLORY_FAKE_PKEXEC_PROMPT")) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(::getgid()) != 0 || ::setuid(::getuid()) != 0) ::_exit(127);
      ::execl(prompt, prompt, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      (void)std::fprintf(stderr, "fake pkexec: the prompt stand-in failed\n");
      return 127;
    }
  }
  if (const char* refused = std::getenv("QUILLORY_FAKE_PKEXEC_EXIT")) return std::atoi(refused);
  // As pkexec: the program runs as root through and through, with a fixed
  // environment.
  if (::setgid(0) != 0 || ::setuid(0) != 0) {
    (void)std::fprintf(stderr, "fake pkexec: not set-user-id root: %s\n", std::strerror(errno));
    return 125;
  }
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* environment[] = {path, nullptr};
  ::execve(argv[1], argv + 1, environment);
  (void)std::fprintf(stderr, "fake pkexec: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
