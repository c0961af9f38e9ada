// A second launch of the real program never hangs and comes forward: idle
// connections to the running instance do not delay it, a start stuck with
// the lock makes it give up with a message instead of waiting for ever, and
// its activation token reaches the running window.
#include <sys/file.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "shell/single_instance/channel.h"
#include "shell/single_instance/listener.h"
#include "tests/support/e2e.h"

namespace {

using namespace std::chrono_literals;
namespace si = shell::single_instance;

constexpr char TITLE[] = "Quillory 0.1.2";

std::filesystem::path channel() {
  return std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "app_quillory_e2e_si.sock";
}

// A launch of the program with the environment of the Program it joins and
// `extra_env`; it gets a display that does not exist, so that touching the
// window system would make it fail.
std::unique_ptr<e2e::Process> second_launch(const std::filesystem::path& home,
                                            const std::map<std::string, std::string>& extra_env = {}) {
  std::map<std::string, std::string> env = {{"HOME", home.string()},
                                            {"XDG_DATA_HOME", (home / "data").string()},
                                            {"XDG_CONFIG_HOME", (home / "config").string()},
                                            {"XDG_CACHE_HOME", (home / "cache").string()},
                                            {"DISPLAY", ":4242"},
                                            {"WAYLAND_DISPLAY", ""}};
  for (const auto& [name, value] : extra_env) env[name] = value;
  return std::make_unique<e2e::Process>(std::vector<std::string>{QUILLORY_E2E_PROGRAM}, env,
                                        home / "second-stdout.txt", home / "second-stderr.txt");
}

int windows_titled(const std::string& title) {
  const auto result = e2e::run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  return static_cast<int>(std::count(result.output.begin(), result.output.end(), '\n'));
}

bool is_active(const e2e::WindowInfo& window) {
  const auto active = e2e::run({"xdotool", "getactivewindow"});
  return active.status == 0 && std::stoull(active.output) == std::stoull(window.id, nullptr, 0);
}

class SecondLaunchLimits : public testing::Test {
 protected:
  void SetUp() override {
    program_ = std::make_unique<e2e::Program>(home_.path());
    auto window = e2e::wait_for_window(TITLE);
    ASSERT_TRUE(window) << program_->stderr_text();
    window_ = *window;
  }

  std::string second_stderr() const { return e2e::read_file(home_.path() / "second-stderr.txt"); }

  e2e::TempDir home_;
  e2e::Site site_;
  std::unique_ptr<e2e::Program> program_;
  e2e::WindowInfo window_;
};

TEST_F(SecondLaunchLimits, IdlePeersDoNotDelayTheHandOver) {
  // Connections of the same user that say nothing and stay open. The running
  // instance gives each its read timeout; one that read them in turn could
  // not take the launch's message before all of theirs had run out, so the
  // window must come forward before then. That is minutes away: a busy
  // machine does not make a correct run miss it.
  constexpr int IDLE_PEERS = 40;
  const auto turns_run_out = e2e::Clock::now() + IDLE_PEERS * si::Listener::Options{}.read_timeout;
  std::vector<shell::UniqueFd> idle;
  for (int i = 0; i < IDLE_PEERS; ++i) {
    auto peer = si::connect_to(channel(), e2e::Clock::now() + e2e::PATIENCE);
    ASSERT_TRUE(!peer.is_error() && peer.value().has_value());
    idle.push_back(std::move(*peer.value()));
  }
  ASSERT_TRUE(e2e::xdotool({"windowminimize", window_.id}));
  ASSERT_TRUE(e2e::wait_until([&] {
    auto now = e2e::find_window(TITLE);
    return now && !now->viewable;
  }));

  auto launch = second_launch(home_.path());
  auto status = launch->wait();
  ASSERT_TRUE(status) << "the second launch hung";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << ": " << second_stderr();
  EXPECT_TRUE(e2e::wait_until(
      [&] {
        auto now = e2e::find_window(TITLE);
        return now && now->viewable && is_active(*now);
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(turns_run_out - e2e::Clock::now())))
      << "the running window did not come forward while peers were idle";
}

TEST_F(SecondLaunchLimits, AStartStuckWithTheLockMakesTheLaunchGiveUp) {
  // A process that took the lock and never lets go of it, as a start that
  // hangs in the middle of its decision would.
  const std::string lock = channel().native() + ".lock";
  e2e::Process stuck({"python3", "-c",
                      "import fcntl, sys, time\n"
                      "held = open(sys.argv[1], 'a')\n"
                      "fcntl.flock(held, fcntl.LOCK_EX)\n"
                      "time.sleep(600)\n",
                      lock});
  ASSERT_TRUE(e2e::wait_until([&] {
    shell::UniqueFd probe(::open(lock.c_str(), O_RDONLY | O_CLOEXEC));
    return probe.valid() && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0;
  }));

  auto launch = second_launch(home_.path());
  auto status = launch->wait();
  ASSERT_TRUE(status) << "the second launch hung";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  const std::string said = second_stderr();
  EXPECT_TRUE(std::regex_match(said, std::regex("Quillory: [^\n]+\n"))) << said;
  EXPECT_EQ(windows_titled(TITLE), 1);
  EXPECT_TRUE(program_->process().running());
}

TEST_F(SecondLaunchLimits, TheActivationTokenReachesTheRunningWindow) {
  // On X11 the token's time stamp becomes the window's user time, which the
  // window manager weighs against focus stealing, and the token is set as
  // the window's startup id. GTK may keep the user time on the main window or
  // on a window of its own that the main window names.
  auto user_times = [&] {
    std::string all = e2e::run({"xprop", "-id", window_.id}).output;
    std::smatch holder;
    if (std::regex_search(all, holder,
                          std::regex("_NET_WM_USER_TIME_WINDOW\\(WINDOW\\): window id # (0x[0-9a-f]+)"))) {
      all += e2e::run({"xprop", "-id", holder[1]}).output;
    }
    return all;
  };
  auto launch = second_launch(home_.path(), {{"DESKTOP_STARTUP_ID", "launcher-1-host-quillory-0_TIME4242"}});
  auto status = launch->wait();
  ASSERT_TRUE(status) << "the second launch hung";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << ": " << second_stderr();
  EXPECT_TRUE(e2e::wait_until([&] {
    const std::string seen = user_times();
    return seen.find("_NET_WM_USER_TIME(CARDINAL) = 4242\n") != std::string::npos &&
           seen.find("_NET_STARTUP_ID(UTF8_STRING) = \"launcher-1-host-quillory-0_TIME4242\"") !=
               std::string::npos;
  })) << user_times();
}

}  // namespace
