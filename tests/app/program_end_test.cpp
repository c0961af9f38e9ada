// How the program ends when it is asked to by a signal: a session logging
// out (SIGTERM), Ctrl+C in the terminal that started it (SIGINT) or the
// terminal going away (SIGHUP) end it as Quit does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/e2e.h"

namespace {

using nlohmann::json;

constexpr char TITLE[] = "Quillory 0.1.2";

std::filesystem::path channel() {
  return std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "app_quillory_e2e_si.sock";
}

bool is_there(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The windows of the program that are shown.
long shown() {
  auto found = e2e::run({"xdotool", "search", "--onlyvisible", "--class", "quillory"}).output;
  return std::count(found.begin(), found.end(), '\n');
}

TEST(ProgramEnd, SignalsEndTheLoopSaveTheStateAndRemoveTheSocket) {
  struct Case {
    const char* name;
    int signal;
    // Opens the About dialog first: ending must not wait for it to close.
    bool about_open;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGINT", SIGINT, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGTERM with About open", SIGTERM, true},
  };
  e2e::Site site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir home;
    e2e::Program program(home.path());
    auto window = e2e::wait_for_window(TITLE);
    ASSERT_TRUE(window) << program.stderr_text();
    ASSERT_TRUE(is_there(channel())) << "the instance does not listen";
    ASSERT_TRUE(e2e::xdotool({"windowsize", window->id, "1000", "700"}));
    ASSERT_TRUE(e2e::wait_until([&] {
      auto now = e2e::find_window(TITLE);
      return now && now->width == 1000 && now->height == 700;
    }));
    if (c.about_open) {
      ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", window->id, "key", "F10"}));
      ASSERT_TRUE(e2e::wait_until([] { return shown() > 1; })) << "the menu did not open";
      // F10 opens the first menu with nothing chosen; Down chooses About.
      ASSERT_TRUE(e2e::xdotool({"key", "Down", "Return"}));
      ASSERT_TRUE(e2e::wait_for_window("About Quillory")) << e2e::run({"xwininfo", "-root", "-tree"}).output;
    }

    program.process().signal(c.signal);
    auto status = program.process().wait();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    json saved = json::parse(e2e::read_file(e2e::Program::state_file(home.path())), nullptr, false);
    EXPECT_EQ(saved["main"]["width"], 1000) << saved.dump();
    EXPECT_EQ(saved["main"]["height"], 700) << saved.dump();
    EXPECT_FALSE(is_there(channel())) << "the socket outlived the instance";
  }
}

TEST(ProgramEnd, ASignalIgnoredAtStartStaysIgnored) {
  // Started as under nohup: SIGHUP ignored, which the program inherits.
  e2e::Site site;
  e2e::TempDir home;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
  e2e::Program program(home.path());
  ASSERT_EQ(::sigaction(SIGHUP, &previous, nullptr), 0);
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << program.stderr_text();

  program.process().signal(SIGHUP);
  // Still there and answering: it follows a resize after the signal.
  ASSERT_TRUE(e2e::xdotool({"windowsize", window->id, "1000", "700"}));
  EXPECT_TRUE(e2e::wait_until([&] {
    auto now = e2e::find_window(TITLE);
    return now && now->width == 1000 && now->height == 700;
  }));
  EXPECT_TRUE(program.process().running());
  program.process().signal(SIGTERM);
  auto status = program.process().wait();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

}  // namespace
