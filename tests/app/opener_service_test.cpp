// The system opener with a stub xdg-open first on PATH that records what it
// is given and, when the test asks, waits until the test lets it end (ten
// seconds at most).
#include "shell/app/opener_service.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/app/shell_handle.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace {

// Returns the file's bytes unchanged; a file the stub has not yet written reads as an empty
// string, so the polls below simply try again.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using tests::wait_until;

// Puts a shell script named xdg-open first on PATH for the length of each test, so the opener's
// lookup of that name finds the stub, which logs each address it is given.
class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = folder_.path() / "xdg-open";
    // The stub appends its first argument as one line to the log; only when the hold file exists
    // does it poll for the release file and then touch the ended file. Paths are written inside
    // single quotes, so the temporary folder's path must hold no quote.
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n"
                        << "if [ -e '" << hold_.string() << "' ]; then i=0\n"
                        << "  while [ ! -e '" << release_.string() << "' ] && [ $i -lt 6000 ]; do\n"
                        << "    sleep 0.02; i=$((i+1)); done\n"
                        << "  touch '" << ended_.string() << "'\n"
                        << "fi\n";
    // Without the execute bit a PATH lookup passes over the stub.
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // An unset PATH is restored as a plain system one, so the stub's sleep and touch, and
    // TearDown, still have something to use.
    saved_path_ = path ? path : "/usr/bin:/bin";
    setenv("PATH", (folder_.path().string() + ":" + saved_path_).c_str(), 1);
  }
  // setenv changes the whole process, so later tests in the binary would otherwise still find the
  // stub.
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  tests::TempFolder folder_;
  // These paths read folder_, so they rely on folder_ being declared, and thus built, before them.
  std::filesystem::path log_ = folder_.path() / "opened.txt";
  std::filesystem::path hold_ = folder_.path() / "hold";
  std::filesystem::path release_ = folder_.path() / "release";
  std::filesystem::path ended_ = folder_.path() / "ended";
  std::string saved_path_;
  shell::ShellHandle handle_{nullptr};
};

TEST_F(Opener, HandsOnlyWebMailAndTelephoneAddressesToTheSystem) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://example.com/", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234", true},
      {"HTTPS://EXAMPLE.COM/upper", true},
      {"smb://127.0.0.1/share", false},
      {"sftp://127.0.0.1/", false},
      {"davs://127.0.0.1/dav", false},
      {"vscode://file/etc/passwd", false},
      {"x-unknown-scheme:--help", false},
      {"data:text/html,hello", false},
      {"blob:https://example.com/0b5e", false},
      {"about:blank", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"", false},
  };
  std::string expected;
  for (const auto& [url, handed] : cases) {
    auto result = handle_.open_with_default_handler(url, std::nullopt);
    EXPECT_EQ(!result.is_error(), handed) << url;
    if (handed) expected += shell::url::parse(url)->href() + "\n";
  }
  // Polled because the call returns before the stub has written; the whole log must match, so any
  // refused address that reached the stub would add a line and fail.
  EXPECT_TRUE(wait_until([&] { return read(log_) == expected; })) << read(log_);
}

TEST_F(Opener, ReturnsWhileTheHandlerRunsAndLeavesNoChildBehind) {
  // With the hold file present the stub waits for the release file before it ends.
  std::ofstream(hold_.string()) << "";
  ASSERT_FALSE(handle_.open_with_default_handler("https://example.com/held", std::nullopt).is_error());
  // The call came back; the handler has started and is still waiting.
  ASSERT_TRUE(wait_until([&] { return read(log_) == "https://example.com/held\n"; }));
  // The stub has logged but not touched ended, so the call returned while the handler was still
  // running.
  EXPECT_FALSE(std::filesystem::exists(ended_));
  // The handler is no child of ours to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Letting the stub end keeps it from outliving the test's folder.
  std::ofstream(release_.string()) << "";
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(ended_); }));
}

TEST_F(Opener, AHandlerThatCannotStartIsAnError) {
  // The second argument names the handler to start; a path to nothing must give an error rather
  // than a silent success.
  auto result = handle_.open_with_default_handler("https://example.com/", "/nonexistent/handler");
  EXPECT_TRUE(result.is_error());
}

}  // namespace
