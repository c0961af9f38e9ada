// The window-state file end to end, and the fatal start-up failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "tests/support/e2e.h"

namespace {

using nlohmann::json;

// The title the window searches look for in every test of this file.
constexpr char TITLE[] = "Quillory 0.1.2";

// Builds a state file in the program's own layout: one "main" object with the keys in the saved
// order, prev_x and prev_y equal to x and y, and two-space indenting, so record(900, 600, 40, 40,
// true) gives a maximized 900 by 600 window at 40,40.
std::string record(int width, int height, int x, int y, bool maximized = false) {
  return json{{"main",
               {{"width", width},
                {"height", height},
                {"x", x},
                {"y", y},
                {"prev_x", x},
                {"prev_y", y},
                {"maximized", maximized},
                {"visible", true},
                {"decorated", true},
                {"fullscreen", false}}}}
      .dump(2);
}

// Each test gets its own home folder; state_file() is the path Program reads and writes under that
// home, so tests can seed it before a run or read it after one.
class ProgramState : public testing::Test {
 protected:
  std::filesystem::path state_file() const { return e2e::Program::state_file(home_.path()); }

  e2e::TempDir home_;
  e2e::Site site_;
};

TEST_F(ProgramState, QuitSavesTheWindowAndTheNextRunRestoresIt) {
  e2e::WindowInfo before;
  {
    e2e::Program program(home_.path());
    auto window = e2e::wait_for_window(TITLE);
    ASSERT_TRUE(window) << program.stderr_text();
    // Places the client area at 150,120 with a size of 1000 by 700; the returned info, not the
    // requested numbers, is what the later checks compare against.
    auto placed = e2e::place_window(TITLE, *window, 150, 120, 1000, 700);
    ASSERT_TRUE(placed);
    before = *placed;
    // An empty result is the expected outcome of quitting with ctrl+q; the closing brace then ends
    // the Program before the file is read.
    EXPECT_EQ(e2e::end_with_keys(program, before.id, "ctrl+q"), std::nullopt);
  }

  std::string text = e2e::read_file(state_file());
  // Parsed as ordered_json with exceptions off, so a damaged file fails the is_object check
  // instead of throwing, and the file's key order is kept for the key list below.
  auto saved = nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_TRUE(saved.is_object()) << text;
  // An rfind at position 0 only matches at the start, so width and height must be the first keys
  // and the dump must use two-space indenting.
  EXPECT_EQ(text.rfind("{\n  \"main\": {\n    \"width\": 1000,\n    \"height\": 700,\n", 0), 0u) << text;
  auto main = saved["main"];
  std::vector<std::string> keys;
  for (auto& [key, value] : main.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "x", "y", "prev_x", "prev_y", "maximized",
                                            "visible", "decorated", "fullscreen"}));
  EXPECT_EQ(main["maximized"], false);
  EXPECT_EQ(main["visible"], true);
  EXPECT_EQ(main["decorated"], true);
  EXPECT_EQ(main["fullscreen"], false);
  // The saved position is the frame's, just above and left of the client.
  EXPECT_LE(main["x"].get<int>(), before.x);
  EXPECT_LE(main["y"].get<int>(), before.y);
  // Bounds the frame offset: with before.y of 120, the saved y must lie between 21 and 120.
  EXPECT_GT(main["y"].get<int>(), before.y - 100);

  e2e::Program again(home_.path());
  auto restored = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(restored) << again.stderr_text();
  EXPECT_EQ(restored->width, 1000);
  EXPECT_EQ(restored->height, 700);
  // The restored client lands exactly where it was placed, so the saved frame position is turned
  // back into the same client position.
  EXPECT_EQ(restored->x, before.x);
  EXPECT_EQ(restored->y, before.y);
}

TEST_F(ProgramState, ClosingTheWindowEndsTheProgramAndSaves) {
  e2e::Program program(home_.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << program.stderr_text();
  EXPECT_EQ(e2e::end_with_keys(program, window->id, "ctrl+w"), std::nullopt);
  json saved = json::parse(e2e::read_file(state_file()), nullptr, false);
  // Nothing was placed in this run, so the saved size is the first-run 1280 by 840.
  EXPECT_EQ(saved["main"]["width"], 1280);
  EXPECT_EQ(saved["main"]["height"], 840);
}

TEST_F(ProgramState, PositionOffEveryMonitorIsNotApplied) {
  // A position of 5000,4000 lies beyond the 1920 by 1080 area the checks assume; the saved size
  // still applies, but the window must open inside that area.
  e2e::write_file(state_file(), record(900, 600, 5000, 4000));
  e2e::Program program(home_.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << program.stderr_text();
  EXPECT_EQ(window->width, 900);
  EXPECT_EQ(window->height, 600);
  EXPECT_LT(window->x, 1920);
  EXPECT_LT(window->y, 1080);
}

TEST_F(ProgramState, SavedMaximizedWindowOpensMaximized) {
  e2e::write_file(state_file(), record(900, 600, 40, 40, /*maximized=*/true));
  e2e::Program program(home_.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << program.stderr_text();
  // Polls xprop until the vertical maximized state shows, since the state can be set after the
  // window is first found.
  EXPECT_TRUE(e2e::wait_until([&] {
    return e2e::run({"xprop", "-id", window->id, "_NET_WM_STATE"})
               .output.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
  }));
}

TEST_F(ProgramState, DamagedFileIsIgnoredAndReplaced) {
  // Truncated JSON: the program falls back to the first-run size and, on quit, overwrites the file
  // with a record that parses.
  e2e::write_file(state_file(), "{\"main\": {\"width\": 300");
  e2e::Program program(home_.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << program.stderr_text();
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 840);
  EXPECT_EQ(e2e::end_with_keys(program, window->id, "ctrl+q"), std::nullopt);
  json saved = json::parse(e2e::read_file(state_file()), nullptr, false);
  EXPECT_EQ(saved["main"]["width"], 1280);
}

TEST_F(ProgramState, NoDisplayIsFatalAndLeavesTheFileAlone) {
  const std::string kept = record(900, 600, 10, 10);
  e2e::write_file(state_file(), kept);
  // A display number with nothing behind it, and an empty WAYLAND_DISPLAY, leave the program no
  // display to open.
  e2e::Program program(home_.path(), {{"DISPLAY", ":4242"}, {"WAYLAND_DISPLAY", ""}});
  auto status = program.process().wait();
  ASSERT_TRUE(status);
  // The failure must be an abort by SIGABRT, not an exit code, and its message must reach stderr.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT) << *status;
  EXPECT_NE(program.stderr_text().find("error while running Quillory: cannot open the display\n"),
            std::string::npos)
      << program.stderr_text();
  // The seeded file must be byte for byte unchanged, so a start-up that never opened a window
  // saves nothing.
  EXPECT_EQ(e2e::read_file(state_file()), kept);
}

}  // namespace
