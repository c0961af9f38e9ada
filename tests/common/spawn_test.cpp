// Starting a program by its path and not waiting for it: real programs
// (Python and scripts of the test's own) in a temporary folder. The started
// program reports how it was started into a file that it renames into place
// once complete, since it is no child of the test and cannot be waited for.
#include "shell/common/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/common/unique_fd.h"
#include "shell/common/write_all.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The content of `file` once it exists, or nothing when it does not come.
std::optional<std::string> wait_for_file(const fs::path& file) {
  if (!tests::wait_until([&] { return fs::exists(file); })) return std::nullopt;
  std::ifstream in(file);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_executable(const fs::path& path, const std::string& content) {
  std::ofstream(path) << content;
  fs::permissions(path, fs::perms::owner_all);
}

// Puts a folder first on PATH for as long as it lives.
class PathFirst {
 public:
  explicit PathFirst(const fs::path& folder) {
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? path : "/usr/bin:/bin";
    ::setenv("PATH", (folder.native() + ":" + saved_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", saved_.c_str(), 1); }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;

 private:
  std::string saved_;
};

// Writes, into the file named by its first argument: argv[0], the other
// arguments, the descriptors it was given besides the standard three, and
// whether SIGUSR1 is blocked and SIGUSR2 ignored. Python keeps the signal
// mask it was started with, where a shell would clear it.
constexpr char REPORT_SCRIPT[] = R"PY(
import json, os, signal, sys
descriptors = []
for fd in range(3, 1024):
    try:
        os.fstat(fd)
        descriptors.append(fd)
    except OSError:
        pass
blocked = signal.SIGUSR1 in signal.pthread_sigmask(signal.SIG_BLOCK, [])
ignored = signal.getsignal(signal.SIGUSR2) == signal.SIG_IGN
with open("/proc/self/cmdline", "rb") as cmdline:
    argv0 = cmdline.read().split(b"\0")[0].decode()
out = sys.argv[1]
with open(out + ".tmp", "w") as report:
    for line in (argv0, json.dumps(sys.argv[2:]), json.dumps(descriptors), blocked, ignored):
        print(line, file=report)
os.rename(out + ".tmp", out)
)PY";

// The system's Python, by its path: one found in PATH may be a wrapper
// that starts another program under a name of its own.
constexpr char PYTHON[] = "/usr/bin/python3";

TEST(SpawnDetached, StartsTheProgramAtItsPathWithArgvAsGiven) {
  tests::TempFolder temp;
  const fs::path report = temp.path() / "report";
  // What this process has that the program must not get: a descriptor
  // without close-on-exec, a blocked signal and an ignored one.
  UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd stray(::fcntl(null.get(), F_DUPFD, 3));
  ASSERT_GE(stray.get(), 3);
  sigset_t usr1;
  sigset_t previous_mask;
  ::sigemptyset(&usr1);
  ::sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask), 0);
  struct sigaction ignore {};
  struct sigaction previous_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previous_action), 0);

  Result<void> started = spawn_detached(
      PYTHON, {"named-by-the-caller", "-c", REPORT_SCRIPT, report.native(), "first argument", "", "--third"});

  ::sigaction(SIGUSR2, &previous_action, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ASSERT_FALSE(started.is_error()) << started.error().description;

  std::optional<std::string> content = wait_for_file(report);
  ASSERT_TRUE(content) << "the program did not report";
  EXPECT_EQ(*content,
            "named-by-the-caller\n"
            "[\"first argument\", \"\", \"--third\"]\n"
            "[]\n"
            "False\n"
            "False\n");
}

TEST(SpawnDetached, AProgramThatCannotBeStartedIsAnErrorThatNamesIt) {
  tests::TempFolder temp;
  const fs::path folder = temp.path() / "folder";
  fs::create_directory(folder);
  std::ofstream(temp.path() / "not-executable") << "#!/bin/sh\n";
  // A program that the other form finds in PATH; by path, a bare name is
  // only ever a file in the working folder.
  write_executable(folder / "quillory-spawn-probe", "#!/bin/sh\nexit 0\n");
  PathFirst path_first(folder);
  ASSERT_FALSE(spawn_detached({"quillory-spawn-probe"}).is_error());

  const fs::path cases[] = {
      temp.path() / "missing",
      temp.path() / "not-executable",
      folder,
      "quillory-spawn-probe",
  };
  for (const fs::path& program : cases) {
    Result<void> started = spawn_detached(program, {program.native()});
    ASSERT_TRUE(started.is_error()) << program;
    EXPECT_NE(started.error().description.find(program.native()), std::string::npos)
        << program << ": " << started.error().description;
  }
}

// The fed form: the program reads what the caller writes as its standard
// input, and one that ends without reading it all costs the caller a
// failed write, not SIGPIPE and the whole process.
TEST(SpawnAndWait, FeedsTheProgramsStandardInput) {
  tests::TempFolder temp;
  const std::string input(std::size_t{4} << 20, 'q');
  struct Case {
    const char* what;
    std::string script;
    int status;
    bool all_written;
  };
  const Case cases[] = {
      {"reads all", "#!/bin/sh\n[ \"$(wc -c)\" -eq 4194304 ] || exit 3\nexit 0\n", 0, true},
      {"reads nothing", "#!/bin/sh\nexec 0<&-\nexit 5\n", 5, false},
  };
  for (const Case& c : cases) {
    write_executable(temp.path() / "program", c.script);
    std::optional<bool> written;
    Result<int> ended = spawn_and_wait(temp.path() / "program", {"program"},
                                       [&](int fd) { written = !write_all(fd, input).is_error(); });
    ASSERT_FALSE(ended.is_error()) << c.what << ": " << ended.error().description;
    EXPECT_TRUE(WIFEXITED(ended.value())) << c.what;
    EXPECT_EQ(WEXITSTATUS(ended.value()), c.status) << c.what;
    ASSERT_TRUE(written.has_value()) << c.what;
    EXPECT_EQ(*written, c.all_written) << c.what;
  }
}

}  // namespace
}  // namespace shell
