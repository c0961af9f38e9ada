// Second launches and sign-in links end to end: the real program (its
// end-to-end build) under a window manager, against the stand-in site.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/e2e.h"

namespace {

using namespace std::chrono_literals;
using e2e::Site;

constexpr char TITLE[] = "Quillory 0.1.2";
constexpr char LOGIN_PAGE[] = "<!doctype html><title>login</title><p>signing in</p>";
constexpr char APP_PAGE[] = "<!doctype html><title>app</title><p>hosted app</p>";

std::string login_path(const std::string& verifier) {
  return "/login?neon_auth_session_verifier=" + verifier;
}

// The environment Program gives the program, so that a launch made here
// finds the same channel and folders as the Program it joins.
std::map<std::string, std::string> program_env(const std::filesystem::path& home) {
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"PATH", (home / "bin").string() + ":" + std::getenv("PATH")}};
}

// Starts the program with `args` after its path.
std::unique_ptr<e2e::Process> launch(const std::filesystem::path& home, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& extra_env = {}) {
  std::vector<std::string> argv{QUILLORY_E2E_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  auto env = program_env(home);
  for (auto& [name, value] : extra_env) env[name] = value;
  return std::make_unique<e2e::Process>(argv, env, home / "second-stdout.txt", home / "second-stderr.txt");
}

// A launch that must hand over: it gets a display that does not exist, so
// that touching the window system would make it fail.
int second_launch(const std::filesystem::path& home, const std::vector<std::string>& args) {
  auto process = launch(home, args, {{"DISPLAY", ":4242"}, {"WAYLAND_DISPLAY", ""}});
  const std::optional<int> status = process->wait();
  if (!status) return -1;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 1000 + WTERMSIG(*status);
}

std::uint64_t window_number(const std::string& id) {
  return std::stoull(id, nullptr, 0);
}

bool is_active(const e2e::WindowInfo& window) {
  const auto active = e2e::run({"xdotool", "getactivewindow"});
  return active.status == 0 && std::stoull(active.output) == window_number(window.id);
}

int windows_titled(const std::string& title) {
  const auto result = e2e::run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  int count = 0;
  for (char c : result.output) count += c == '\n';
  return count;
}

std::filesystem::path channel() {
  return std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "app_quillory_e2e_si.sock";
}

class SecondLaunch : public testing::Test {
 protected:
  void SetUp() override {
    site_.page("app.html", APP_PAGE);
    site_.page("login.html", LOGIN_PAGE);
  }

  // Starts the first instance and waits for its window.
  void start_first() {
    program_ = std::make_unique<e2e::Program>(home_.path());
    window_ = e2e::wait_for_window(TITLE);
    ASSERT_TRUE(window_) << "no window\n" << program_->stderr_text();
    ASSERT_TRUE(site_.wait_for_request("/app")) << "the start page did not forward to the site";
  }

  // Minimizes the window and waits until it is no longer shown.
  void minimize() {
    ASSERT_TRUE(e2e::xdotool({"windowminimize", window_->id}));
    ASSERT_TRUE(e2e::wait_until([&] {
      auto now = e2e::find_window(TITLE);
      return now && !now->viewable;
    })) << "the window did not minimize";
  }

  // Waits until the window is shown again and has the focus.
  bool wait_until_raised_and_focused() {
    return e2e::wait_until([&] {
      auto now = e2e::find_window(TITLE);
      return now && now->viewable && is_active(*now);
    });
  }

  e2e::TempDir home_;
  Site site_;
  std::unique_ptr<e2e::Program> program_;
  std::optional<e2e::WindowInfo> window_;
};

TEST_F(SecondLaunch, ExitsWithZeroWithoutAWindowAndRaisesTheRunningOne) {
  start_first();
  minimize();
  e2e::TempDir elsewhere;
  EXPECT_EQ(second_launch(home_.path(), {"--some", "arguments", elsewhere.path().string()}), 0)
      << e2e::read_file(home_.path() / "second-stderr.txt");
  EXPECT_TRUE(wait_until_raised_and_focused());
  EXPECT_EQ(windows_titled(TITLE), 1);
  EXPECT_TRUE(program_->process().running());
}

TEST_F(SecondLaunch, FocusesTheRunningWindowWhenAnotherIsInFront) {
  start_first();
  e2e::Process other({"xmessage", "-title", "in front", "a window in front of Quillory"});
  const auto front = e2e::wait_for_window("in front");
  ASSERT_TRUE(front) << "the other window did not open";
  ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", front->id}));
  ASSERT_TRUE(e2e::wait_until([&] { return is_active(*front); }))
      << "the other window did not take the focus";

  EXPECT_EQ(second_launch(home_.path(), {}), 0) << e2e::read_file(home_.path() / "second-stderr.txt");
  EXPECT_TRUE(wait_until_raised_and_focused());
}

TEST_F(SecondLaunch, WithASignInLinkNavigatesTheRunningWindow) {
  start_first();
  minimize();
  EXPECT_EQ(second_launch(home_.path(), {"quillory://auth?verifier=abc-DEF_123"}), 0)
      << e2e::read_file(home_.path() / "second-stderr.txt");
  EXPECT_TRUE(site_.wait_for_request(login_path("abc-DEF_123")))
      << "requests seen: " << site_.requests().size();
  EXPECT_TRUE(wait_until_raised_and_focused());
  EXPECT_EQ(windows_titled(TITLE), 1);
}

TEST_F(SecondLaunch, WithARejectedLinkOnlyRaisesTheWindow) {
  start_first();
  minimize();
  EXPECT_EQ(second_launch(home_.path(), {"quillory://AUTH?verifier=abc", "quillory://auth?verifier=a+b"}), 0);
  EXPECT_TRUE(wait_until_raised_and_focused());
  // A good link after them shows that the bad ones were handled first and
  // went nowhere.
  EXPECT_EQ(second_launch(home_.path(), {"quillory://auth?verifier=good"}), 0);
  ASSERT_TRUE(site_.wait_for_request(login_path("good")));
  for (const auto& path : site_.requests()) {
    EXPECT_EQ(path.rfind("/login", 0) == 0, path == login_path("good")) << path;
  }
}

TEST_F(SecondLaunch, AFirstLaunchWithASignInLinkSignsInDuringSetup) {
  program_ = nullptr;
  auto first = launch(home_.path(), {"quillory://auth?verifier=at-launch"});
  window_ = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window_) << e2e::read_file(home_.path() / "second-stderr.txt");
  EXPECT_TRUE(site_.wait_for_request(login_path("at-launch")));
  first->signal(SIGKILL);
  first->wait();
}

TEST_F(SecondLaunch, TheSocketOfAKilledInstanceIsReplaced) {
  start_first();
  program_->process().signal(SIGKILL);
  ASSERT_TRUE(program_->process().wait());
  ASSERT_TRUE(e2e::wait_until([] { return !e2e::find_window(TITLE); })) << "the killed window stayed";
  struct stat info {};
  ASSERT_EQ(::lstat(channel().c_str(), &info), 0) << "the killed instance left no socket behind";
  ASSERT_TRUE(S_ISSOCK(info.st_mode));

  // The next start becomes the running instance, and the one after it hands
  // over to it.
  start_first();
  EXPECT_EQ(second_launch(home_.path(), {"quillory://auth?verifier=after-abort"}), 0);
  EXPECT_TRUE(site_.wait_for_request(login_path("after-abort")));
  EXPECT_EQ(windows_titled(TITLE), 1);
}

TEST_F(SecondLaunch, AQuitRemovesTheSocket) {
  start_first();
  struct stat info {};
  ASSERT_EQ(::lstat(channel().c_str(), &info), 0) << "the running instance does not listen";
  ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", window_->id, "key", "ctrl+q"}));
  const auto status = program_->process().wait();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(channel())))
      << "the socket outlived the instance";
}

TEST_F(SecondLaunch, AListenerOfAnotherUserIsHandedNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  // A runtime folder both users can write to, and in it a listener that runs
  // as "nobody" and records every byte it is sent.
  e2e::TempDir shared;
  ::chmod(shared.path().c_str(), 01777);
  const auto socket = shared.path() / "app_quillory_e2e_si.sock";
  const auto received = shared.path() / "received";
  const auto ready = shared.path() / "ready";
  const std::string listener = R"(
import os, socket, sys
path, received, ready = sys.argv[1:4]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
os.chmod(path, 0o777)
server.listen(4)
open(ready, "w").close()
while True:
    connection, _ = server.accept()
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    with open(received, "ab") as out:
        out.write(b"connection with %d bytes\n" % len(data))
        out.write(data)
)";
  e2e::Process other({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3",
                      "-c", listener, socket.string(), received.string(), ready.string()});
  ASSERT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(ready); }))
      << "the other user's listener did not start";

  auto mine = launch(home_.path(), {"quillory://auth?verifier=SECRET"},
                     {{"XDG_RUNTIME_DIR", shared.path().string()}});
  // The launch does not hand over: it runs as an instance of its own, opens
  // its window and signs in there.
  window_ = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window_) << e2e::read_file(home_.path() / "second-stderr.txt");
  EXPECT_TRUE(mine->running());
  EXPECT_TRUE(site_.wait_for_request(login_path("SECRET")));
  const std::string got = std::filesystem::exists(received) ? e2e::read_file(received) : "";
  EXPECT_EQ(got.find("SECRET"), std::string::npos) << "the other user's listener was handed: " << got;
  EXPECT_EQ(got.find("bytes\n") == std::string::npos || got.find(" 0 bytes") != std::string::npos, true)
      << got;
  mine->signal(SIGKILL);
  mine->wait();
  other.signal(SIGKILL);
  other.wait();
}

}  // namespace
