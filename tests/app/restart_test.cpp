// Restarting after an update has replaced the bundle: the program that runs
// the restart is a small probe copied into a temporary bundle; the test
// moves that bundle aside (the updater keeps the old one until it is done)
// and puts a new "release" in its place, a script that records how it was
// started.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/app/restart.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using tests::TempFolder;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_executable(const fs::path& path, const std::string& content) {
  std::ofstream(path) << content;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The probe with its standard input and output on pipes.
struct Probe {
  pid_t pid = -1;
  int to_probe = -1;
  int from_probe = -1;
};

Probe start_probe(const fs::path& executable, const std::vector<std::string>& args,
                  const std::vector<std::string>& extra_env) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);

  std::vector<std::string> strings;
  strings.push_back(executable.native());
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  Probe probe;
  int error = posix_spawn(&probe.pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (error != 0) {
    close(in[1]);
    close(out[0]);
    return {};
  }
  probe.to_probe = in[1];
  probe.from_probe = out[0];
  return probe;
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool wait_for_file(const fs::path& path) {
  return tests::wait_until([&] { return fs::exists(path); });
}

TEST(Restart, StartsTheNewExecutableAtTheBundlePathAfterTheExitHandling) {
  // The loop ends the process after the restart's request; it has ended
  // already when the request comes; or a quit ends it just after the
  // request was queued, and the restart still happens once the quit's exit
  // handling has run.
  for (const char* loop : {"running", "ended", "quit-first"}) {
    SCOPED_TRACE(loop);
    TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path bundle = temp.path() / "bundle";
    fs::create_directory(bundle);
    fs::copy_file(RESTART_PROBE, bundle / "quillory");
    fs::permissions(bundle / "quillory", fs::perms::owner_all);

    const std::vector<std::string> args = {"first argument", "--second", "", "quillory://auth?verifier=x"};
    Probe probe =
        start_probe(bundle / "quillory", args,
                    {"RESTART_PROBE_DIR=" + temp.path().native(), std::string("RESTART_PROBE_LOOP=") + loop});
    ASSERT_GT(probe.pid, 0);
    ASSERT_EQ(read_line(probe.from_probe), "ready");

    // Replace the bundle as an update does: the old one moves aside, so the
    // running image still names an existing file, the old program.
    fs::rename(bundle, temp.path() / "moved-aside");
    fs::create_directory(bundle);
    write_executable(bundle / "quillory",
                     "#!/bin/sh\n"
                     "out=\"$RESTART_PROBE_DIR/new-release\"\n"
                     "{ printf '[%s]\\n' \"$@\"\n"
                     "  [ -e \"$RESTART_PROBE_DIR/exit-handled\" ] && echo 'exit handled first'\n"
                     "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");

    ASSERT_EQ(write(probe.to_probe, "\n", 1), 1);
    close(probe.to_probe);
    int status = 0;
    ASSERT_EQ(waitpid(probe.pid, &status, 0), probe.pid);
    close(probe.from_probe);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_TRUE(wait_for_file(temp.path() / "new-release"));
    EXPECT_EQ(read_file(temp.path() / "new-release"),
              "[first argument]\n[--second]\n[]\n[quillory://auth?verifier=x]\nexit handled first\n");
  }
}

TEST(Restart, RecordsTheStartCommandOnce) {
  shell::ProcessExit process_exit;
  ASSERT_FALSE(process_exit.record_start_command({"/first/path", "a", "b"}).is_error());
  ASSERT_FALSE(process_exit.record_start_command({"/second/path", "c"}).is_error());
  auto command = process_exit.start_command();
  ASSERT_TRUE(command);
  // The executable is the running image, not what the command line says.
  EXPECT_EQ(command->executable, fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(command->args, (std::vector<std::string>{"a", "b"}));
}

TEST(Restart, AMissingExecutableIsAnError) {
  TempFolder temp;
  auto result = shell::spawn_program({.executable = temp.path() / "quillory", .args = {}});
  EXPECT_TRUE(result.is_error());
}

}  // namespace
