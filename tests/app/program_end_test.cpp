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
#include <map>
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

// scripts/run starts the program this way on a machine without a display.
// Ctrl+C in its terminal sends SIGINT to the whole foreground process group:
// the program must end as Quit does while its display is still there.
TEST(ProgramEnd, CtrlCUnderADisplayOfItsOwnEndsItAsQuitDoes) {
  e2e::Site site;
  // Two frames are drawn only in a window that is shown.
  site.page("app.html", R"HTML(<!doctype html><html><body><script>
requestAnimationFrame(() => requestAnimationFrame(() =>
  fetch("/report", {method: "POST", body: JSON.stringify({page: "shown"})})));
</script></body></html>)HTML");
  e2e::TempDir home;
  const std::map<std::string, std::string> env = {{"HOME", home.path().string()},
                                                  {"XDG_DATA_HOME", (home.path() / "data").string()},
                                                  {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                                  {"XDG_CACHE_HOME", (home.path() / "cache").string()}};
  e2e::Process launch({QUILLORY_WITH_DISPLAY, QUILLORY_E2E_PROGRAM}, env, home.path() / "stdout.txt",
                      home.path() / "stderr.txt", e2e::ProcessGroup::Own);
  // Whatever fails below, the program ends and its display goes with it.
  struct EndAll {
    e2e::Process& launch;
    ~EndAll() {
      launch.signal_group(SIGTERM);
      launch.wait();
    }
  } end_all{launch};
  auto stderr_text = [&] { return e2e::read_file(home.path() / "stderr.txt"); };

  ASSERT_TRUE(site.wait_for_report([](const json& r) { return r.value("page", "") == "shown"; }))
      << stderr_text();
  launch.signal_group(SIGINT);
  auto status = launch.wait();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "wait status " << *status << ": " << stderr_text();
  json saved = json::parse(e2e::read_file(e2e::Program::state_file(home.path())), nullptr, false);
  EXPECT_TRUE(saved.contains("main")) << "no window state was written: " << stderr_text();
}

}  // namespace
