// The window-state file with the real program under a window manager: a
// damaged file never keeps the window from showing, and a window restored
// maximized or full screen goes back to its own size and place when it
// leaves that state.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

#include "tests/support/e2e.h"

namespace {

using namespace std::chrono_literals;

constexpr char TITLE[] = "Quillory 0.1.2";
constexpr char MAXIMIZED[] = "_NET_WM_STATE_MAXIMIZED_VERT";
constexpr char FULL_SCREEN[] = "_NET_WM_STATE_FULLSCREEN";

TEST(WindowStateProgram, ADamagedStateFileStillGivesAWindow) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"symbolic link to /dev/zero",
       [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }},
      {"64 MB file",
       [](const auto& file) {
         e2e::write_file(file, "{\"main\": ");
         std::filesystem::resize_file(file, 64u << 20);
       }},
      {"folder", [](const auto& file) { std::filesystem::create_directories(file); }},
      {"unreadable file",
       [](const auto& file) {
         e2e::write_file(file, "{}");
         std::filesystem::permissions(file, std::filesystem::perms::none);
       }},
      {"symbolic link loop", [](const auto& file) { std::filesystem::create_symlink(file, file); }},
  };
  e2e::Site site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir home;
    const auto file = e2e::Program::state_file(home.path());
    std::filesystem::create_directories(file.parent_path());
    c.make(file);
    e2e::Program program(home.path());
    auto window = e2e::wait_for_window(TITLE);
    ASSERT_TRUE(window) << "no window: " << program.stderr_text();
    EXPECT_EQ(std::tuple(window->width, window->height), std::tuple(1280, 840));
    ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", window->id, "key", "ctrl+q"}));
    ASSERT_TRUE(program.process().wait()) << "the program did not end";
  }
}

class MaximizedRestore : public testing::Test {
 protected:
  static std::string wm_state(const std::string& id) {
    return e2e::run({"xprop", "-id", id, "_NET_WM_STATE"}).output;
  }

  static bool becomes(const std::string& id, const char* state, bool on) {
    return e2e::wait_until([&] { return (wm_state(id).find(state) != std::string::npos) == on; });
  }

  static bool becomes_maximized(const std::string& id, bool maximized) {
    return becomes(id, MAXIMIZED, maximized);
  }

  // View > Toggle Full Screen, from its key.
  static bool toggle_full_screen(const std::string& id) {
    return e2e::xdotool({"windowactivate", "--sync", id, "key", "F11"});
  }

  // Waits until the window titled TITLE stands at the place and size of
  // `normal`; says where it stands instead when it does not get there.
  static testing::AssertionResult returns_to(const e2e::WindowInfo& normal) {
    std::optional<e2e::WindowInfo> now;
    if (e2e::wait_until([&] {
          now = e2e::find_window(TITLE);
          return now && std::tuple(now->x, now->y, now->width, now->height) ==
                            std::tuple(normal.x, normal.y, normal.width, normal.height);
        })) {
      return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure()
                   << "was at " << normal.x << "," << normal.y << " " << normal.width << "x" << normal.height;
    if (now) failure << ", now at " << now->x << "," << now->y << " " << now->width << "x" << now->height;
    return failure;
  }

  // Window > Maximize, which toggles, chosen from the keyboard once the menu
  // is on screen.
  static bool toggle_maximized(const std::string& id) {
    auto shown = [] {
      auto found = e2e::run({"xdotool", "search", "--onlyvisible", "--class", "quillory"}).output;
      return std::count(found.begin(), found.end(), '\n');
    };
    auto before = shown();
    return e2e::xdotool({"windowactivate", "--sync", id, "key", "alt+w"}) &&
           e2e::wait_until([&] { return shown() > before; }) && e2e::xdotool({"key", "m"});
  }

  e2e::TempDir home_;
  e2e::Site site_;
};

TEST_F(MaximizedRestore, UnMaximizingPutsTheWindowBackWhereItWas) {
  e2e::WindowInfo normal;
  {
    e2e::Program program(home_.path());
    auto window = e2e::wait_for_window(TITLE);
    ASSERT_TRUE(window) << program.stderr_text();
    auto placed = e2e::place_window(TITLE, *window, 300, 200, 900, 600);
    ASSERT_TRUE(placed);
    normal = *placed;
    ASSERT_TRUE(toggle_maximized(window->id));
    ASSERT_TRUE(becomes_maximized(window->id, true)) << wm_state(window->id);
    EXPECT_EQ(e2e::end_with_keys(program, window->id, "ctrl+q"), std::nullopt);
  }

  e2e::Program again(home_.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << again.stderr_text();
  ASSERT_TRUE(becomes_maximized(window->id, true)) << wm_state(window->id);
  ASSERT_TRUE(toggle_maximized(window->id));
  ASSERT_TRUE(becomes_maximized(window->id, false)) << wm_state(window->id);
  std::optional<e2e::WindowInfo> restored;
  EXPECT_TRUE(e2e::wait_until([&] {
    restored = e2e::find_window(TITLE);
    return restored && std::tuple(restored->x, restored->y, restored->width, restored->height) ==
                           std::tuple(normal.x, normal.y, normal.width, normal.height);
  })) << "un-maximized at "
      << restored->x << "," << restored->y << " " << restored->width << "x" << restored->height << ", was at "
      << normal.x << "," << normal.y << " " << normal.width << "x" << normal.height;

  // Maximized once more and ended: the file still holds the normal geometry.
  ASSERT_TRUE(toggle_maximized(window->id));
  ASSERT_TRUE(becomes_maximized(window->id, true));
  EXPECT_EQ(e2e::end_with_keys(again, window->id, "ctrl+q"), std::nullopt);
  auto saved = nlohmann::json::parse(e2e::read_file(e2e::Program::state_file(home_.path())), nullptr, false);
  EXPECT_EQ(saved["main"]["width"], 900) << saved.dump();
  EXPECT_EQ(saved["main"]["height"], 600) << saved.dump();
  EXPECT_EQ(saved["main"]["maximized"], true) << saved.dump();
}

TEST_F(MaximizedRestore, LeavingFullScreenAfterARestartPutsTheWindowBackWhereItWas) {
  // Full screen from a normal window, and from a maximized one, which comes
  // back maximized and then un-maximizes to its normal place.
  for (bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximized first" : "normal first");
    e2e::TempDir home;
    e2e::WindowInfo normal;
    {
      e2e::Program program(home.path());
      auto window = e2e::wait_for_window(TITLE);
      ASSERT_TRUE(window) << program.stderr_text();
      auto placed = e2e::place_window(TITLE, *window, 300, 200, 1000, 700);
      ASSERT_TRUE(placed);
      normal = *placed;
      if (maximized) {
        ASSERT_TRUE(toggle_maximized(window->id));
        ASSERT_TRUE(becomes_maximized(window->id, true)) << wm_state(window->id);
      }
      ASSERT_TRUE(toggle_full_screen(window->id));
      ASSERT_TRUE(becomes(window->id, FULL_SCREEN, true)) << wm_state(window->id);
      EXPECT_EQ(e2e::end_with_keys(program, window->id, "ctrl+q"), std::nullopt);
    }
    auto saved = nlohmann::json::parse(e2e::read_file(e2e::Program::state_file(home.path())), nullptr, false);
    EXPECT_EQ(std::tuple(saved["main"]["width"], saved["main"]["height"], saved["main"]["maximized"],
                         saved["main"]["fullscreen"]),
              std::tuple(1000, 700, maximized, true))
        << saved.dump();

    e2e::Program again(home.path());
    auto window = e2e::wait_for_window(TITLE);
    ASSERT_TRUE(window) << again.stderr_text();
    ASSERT_TRUE(becomes(window->id, FULL_SCREEN, true)) << wm_state(window->id);
    ASSERT_TRUE(toggle_full_screen(window->id));
    ASSERT_TRUE(becomes(window->id, FULL_SCREEN, false)) << wm_state(window->id);
    if (maximized) {
      ASSERT_TRUE(becomes_maximized(window->id, true)) << wm_state(window->id);
      ASSERT_TRUE(toggle_maximized(window->id));
      ASSERT_TRUE(becomes_maximized(window->id, false)) << wm_state(window->id);
    }
    EXPECT_TRUE(returns_to(normal));
    EXPECT_EQ(e2e::end_with_keys(again, window->id, "ctrl+q"), std::nullopt);
  }
}

}  // namespace
