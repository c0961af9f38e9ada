/*
 * Tests window-state persistence and tracking. A table maps labels to window records. It is
 * serialized in a fixed field order, parsed strictly, loaded only from small regular files, and
 * saved through a temporary file that is renamed into place. Placement tests check that a stored
 * position is used only when the stored frame overlaps a monitor, while size and flags always
 * carry over. Tracking tests feed Observed snapshots through on_moved, on_resized and on_refresh
 * to show which geometry a record keeps while the window is maximized, full screen or minimized.
 */
#include "shell/window_state/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace ws = shell::window_state;

namespace {

using tests::TempFolder;

// Streams the whole buffer into a string so a file can be compared byte for byte with serialize
// output.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the caller resizes, chmods or loads it.
void write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << text;
}

// Field order matches the serialized text: width, height, x, y, prev_x, prev_y, then the
// maximized, visible, decorated and fullscreen flags; the negative x checks that signed
// coordinates survive.
const ws::WindowRecord SAMPLE{1000, 700, -20, 35, 12, 40, false, true, true, false};

TEST(WindowStateFile, IsTheTenFieldsInOrderIndentedByTwo) {
  // Each nesting level adds two spaces, and the expected text ends at the closing brace with no
  // trailing newline.
  EXPECT_EQ(ws::serialize({{"main", SAMPLE}}),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1000,\n"
            "    \"height\": 700,\n"
            "    \"x\": -20,\n"
            "    \"y\": 35,\n"
            "    \"prev_x\": 12,\n"
            "    \"prev_y\": 40,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
}

TEST(WindowStateFile, RoundTripsEveryLabelAndTheExtremes) {
  ws::StateTable table{
      {"main", SAMPLE},
      {"other", {4294967295u, 0, -2147483647 - 1, 2147483647, 0, 0, true, false, false, true}}};
  // Equality after a round trip shows that both labels and every field, including the extremes,
  // come back unchanged.
  EXPECT_EQ(ws::parse(ws::serialize(table)), table);
}

TEST(WindowStateFile, RefusesAnythingButCompleteRecordsInRange) {
  // The first five inputs break the document's shape: empty, not JSON, truncated, a top-level
  // array, and a record that is a number; each later input breaks exactly one field of an
  // otherwise complete record.
  const char* cases[] = {
      "",
      "not json",
      "{\"main\": {\"width\": 1}",
      "[]",
      "{\"main\": 3}",
      // A field missing.
      R"({"main": {"width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,
          "maximized": false, "visible": true, "decorated": true}})",
      // Negative width.
      R"({"main": {"width": -1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      // x beyond 32 bits.
      R"({"main": {"width": 1, "height": 2, "x": 2147483648, "y": 4, "prev_x": 5, "prev_y": 6,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      // A flag that is a number.
      R"({"main": {"width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,
          "maximized": 0, "visible": true, "decorated": true, "fullscreen": false}})",
      // A fraction.
      R"({"main": {"width": 1.5, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
  };
  // Streaming the text into the failure message names the input that parse wrongly accepted.
  for (const char* text : cases) EXPECT_FALSE(ws::parse(text)) << text;
}

TEST(WindowStateFile, MissingOrDamagedFileGivesAnEmptyTable) {
  TempFolder dir;
  // An absent file, truncated contents and a directory path all give an empty table rather than an
  // error.
  EXPECT_TRUE(ws::load(dir.path() / "absent.json").empty());
  write(dir.path() / "damaged.json", "{\"main\": {\"width\": 1");
  EXPECT_TRUE(ws::load(dir.path() / "damaged.json").empty());
  EXPECT_TRUE(ws::load(dir.path()).empty()) << "a directory is no file";
}

// Whatever sits where the file should be, loading returns at once with an
// empty table and reads no more than the limit allows.
TEST(WindowStateFile, AnythingButASmallRegularFileGivesAnEmptyTable) {
  TempFolder dir;
  const std::string valid = ws::serialize({{"main", SAMPLE}});
  // The name serves both as the trace label and as the file name inside the temporary folder.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"fifo", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"symlink to dev-zero", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }},
      {"64 MB file",
       [&](const auto& file) {
         write(file, valid);
         // resize_file pads the valid text with zero bytes up to 64 MiB, far past the limit.
         std::filesystem::resize_file(file, 64u << 20);
       }},
      {"one byte over the limit",
       [&](const auto& file) {
         // Pads valid text with spaces to MAX_FILE_BYTES + 1 bytes, so only the size rule can
         // reject it; the next test shows that exactly MAX_FILE_BYTES is accepted.
         write(file, valid + std::string(ws::MAX_FILE_BYTES + 1 - valid.size(), ' '));
       }},
      {"folder", [](const auto& file) { std::filesystem::create_directory(file); }},
      {"symlink loop", [](const auto& file) { std::filesystem::create_symlink(file, file); }},
      {"unreadable file",
       [&](const auto& file) {
         write(file, valid);
         // With no permission bits, opening for reading fails for any user but the superuser.
         std::filesystem::permissions(file, std::filesystem::perms::none);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = dir.path() / c.name;
    c.make(file);
    // access reports success when the process can read regardless of permissions, in which case
    // the expectation would not hold.
    if (std::string_view(c.name) == "unreadable file" && ::access(file.c_str(), R_OK) == 0) {
      continue;  // The superuser reads it all the same.
    }
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(ws::load(file).empty());
    // A generous bound: it proves that nothing was read to its end, not speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, tests::PATIENCE);
  }
}

TEST(WindowStateFile, SymlinkToAFileAndAFileOfExactlyTheLimitAreRead) {
  TempFolder dir;
  const std::string valid = ws::serialize({{"main", SAMPLE}});
  // Exactly MAX_FILE_BYTES bytes, so parse must also accept trailing whitespace after the object.
  write(dir.path() / "real.json", valid + std::string(ws::MAX_FILE_BYTES - valid.size(), ' '));
  EXPECT_EQ(ws::load(dir.path() / "real.json"), (ws::StateTable{{"main", SAMPLE}}));
  // Unlike the link to /dev/zero, a link to a small regular file is followed and read.
  std::filesystem::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
  EXPECT_EQ(ws::load(dir.path() / "link.json"), (ws::StateTable{{"main", SAMPLE}}));
}

TEST(WindowStateFile, SaveCreatesTheDirectoryAndReplacesTheFileWhole) {
  TempFolder dir;
  // Two parent directories do not exist yet; save has to create them before writing.
  auto file = dir.path() / "data" / "app.quillory.desktop" / ".window-state.json";
  ASSERT_FALSE(ws::save(file, {{"main", SAMPLE}}).is_error());
  EXPECT_EQ(ws::load(file), (ws::StateTable{{"main", SAMPLE}}));

  ws::WindowRecord moved = SAMPLE;
  moved.x = 400;
  ASSERT_FALSE(ws::save(file, {{"main", moved}}).is_error());
  // Comparing raw bytes shows that save writes exactly serialize's text, with nothing added.
  EXPECT_EQ(read(file), ws::serialize({{"main", moved}}));
  // Nothing is left beside it: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(WindowStateFile, FailedSaveLeavesTheOldFile) {
  TempFolder dir;
  // A regular file sits where a parent directory must be created, so directory creation fails and
  // save must report it.
  write(dir.path() / "blocker", "a file where the folder should be");
  auto file = dir.path() / "blocker" / ".window-state.json";
  EXPECT_TRUE(ws::save(file, {{"main", SAMPLE}}).is_error());

  auto kept = dir.path() / ".window-state.json";
  write(kept, "old");
  // A directory where the file should be: the rename fails, and no
  // temporary file is left behind.
  std::filesystem::create_directory(dir.path() / "dir-in-the-way");
  // The target path is an existing directory, so the final rename fails.
  EXPECT_TRUE(ws::save(dir.path() / "dir-in-the-way", {{"main", SAMPLE}}).is_error());
  EXPECT_EQ(read(kept), "old");
  // Three entries remain: blocker, the kept file and dir-in-the-way, so neither failed save left a
  // temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(WindowStateFile, LivesInTheDataHomeUnderTheIdentifier) {
  // getenv pointers can be invalidated by later setenv calls, so the values are copied into
  // strings first.
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  std::string saved_data = old_data ? old_data : "";
  std::string saved_home = old_home ? old_home : "";

  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(ws::default_path("app.quillory.desktop"), "/data/app.quillory.desktop/.window-state.json");
  // A relative XDG_DATA_HOME is ignored, and the path falls back to HOME/.local/share.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(ws::default_path("app.quillory.desktop"),
            "/home/ann/.local/share/app.quillory.desktop/.window-state.json");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(ws::default_path("id"), "/home/ann/.local/share/id/.window-state.json");
  unsetenv("HOME");
  // With neither variable set, no path can be formed and the result is empty.
  EXPECT_FALSE(ws::default_path("id"));

  // Only variables that were set beforehand are restored; ones that were unset stay unset, because
  // the test unset both.
  if (old_data) setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

TEST(Placement, AppliesThePositionOnlyWhenTheFrameMeetsAMonitor) {
  // Two monitors side by side: the first spans x 0..1919 and y 0..1079, the second x 1920..3199
  // and y 0..1023.
  const ws::Rect monitors[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    std::int32_t x, y;
    bool applied;
  };
  // With a 1000 by 700 frame, (-999,-699) reaches pixel (0,0) and counts as overlap. At (-1000,0)
  // the right edge stops at x=0 exclusive, so it does not. (3199,1023) is the last pixel of the
  // second monitor. The two 32-bit extremes check that x + width is computed without overflow.
  const Case cases[] = {
      {100, 100, true},       {-999, -699, true},  {-1000, 0, false},
      {3199, 1023, true},     {3200, 0, false},    {0, 1080, false},
      {1920, 1024, false},    {5000, 5000, false}, {-2147483647 - 1, 0, false},
      {2147483647, 0, false},
  };
  for (const auto& [x, y, applied] : cases) {
    ws::WindowRecord record = SAMPLE;  // 1000 by 700
    record.x = x;
    record.y = y;
    auto place = ws::placement(record, monitors);
    EXPECT_EQ(place.position.has_value(), applied) << x << "," << y;
    EXPECT_EQ(place.width, 1000u) << "the size is applied wherever the window was";
  }
  // An empty monitor span means no overlap is possible.
  EXPECT_FALSE(ws::placement(SAMPLE, {}).position) << "no monitor, no position";
}

TEST(Placement, MaximizedWindowReturnsToItsEarlierPosition) {
  ws::WindowRecord record = SAMPLE;
  record.maximized = true;
  const ws::Rect monitor{0, 0, 1920, 1080};
  // For a maximized record the position comes from prev_x and prev_y (12,40), not x and y
  // (-20,35).
  auto place = ws::placement(record, std::span(&monitor, 1));
  ASSERT_TRUE(place.position);
  EXPECT_EQ(*place.position, std::pair(12, 40));
  EXPECT_TRUE(place.maximized);
  EXPECT_TRUE(place.decorated);
  EXPECT_TRUE(place.visible);
}

// Sets only geometry; the other fields keep their defaults, which convert to a visible, decorated,
// unmaximized record.
ws::Observed seen(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y) {
  ws::Observed o;
  o.width = w;
  o.height = h;
  o.x = x;
  o.y = y;
  return o;
}

TEST(Tracking, MoveKeepsTheEarlierPosition) {
  ws::WindowRecord record = SAMPLE;
  // A real move pushes the old x and y into prev, which becomes (-20,35).
  ws::on_moved(record, seen(1, 1, 300, 400));
  EXPECT_EQ(std::tuple(record.x, record.y, record.prev_x, record.prev_y), std::tuple(300, 400, -20, 35));
  // A configure event that does not move the window keeps prev as it is.
  ws::on_moved(record, seen(1, 1, 300, 400));
  EXPECT_EQ(std::tuple(record.prev_x, record.prev_y), std::tuple(-20, 35));
}

TEST(Tracking, AMaximizedWindowKeepsItsNormalGeometryHoweverItsFrameMoves) {
  ws::WindowRecord record = SAMPLE;  // Normal at (-20, 35), 1000 by 700.
  ws::Observed maximized = seen(1920, 1050, 0, 0);
  maximized.maximized = true;
  // Maximizing leaves the normal position (-20,35) in prev; x and y then follow the maximized
  // frame, first to (0,0) and then to (0,28), without overwriting prev.
  ws::on_moved(record, maximized);
  ws::on_resized(record, maximized);
  // The maximized frame moves again, as when a panel appears.
  maximized.y = 28;
  ws::on_moved(record, maximized);
  ws::on_resized(record, maximized);
  ws::on_refresh(record, maximized);
  EXPECT_EQ(std::tuple(record.prev_x, record.prev_y, record.width, record.height, record.maximized),
            std::tuple(-20, 35, 1000u, 700u, true));
  // What a restore applies: the normal position and size, then maximize.
  const ws::Rect monitor[] = {{0, 0, 1920, 1080}};
  auto place = ws::placement(record, monitor);
  ASSERT_TRUE(place.position);
  EXPECT_EQ(*place.position, std::pair(-20, 35));
  EXPECT_EQ(std::tuple(place.width, place.height, place.maximized), std::tuple(1000u, 700u, true));

  // Un-maximized, it moves as any window does again.
  ws::on_moved(record, seen(1000, 700, -20, 35));
  // Leaving maximize, the move to (-20,35) pushes the frame's last position (0,28) into prev.
  EXPECT_EQ(std::tuple(record.x, record.y, record.prev_x, record.prev_y, record.maximized),
            std::tuple(-20, 35, 0, 28, false));
}

TEST(Tracking, AFullScreenWindowKeepsItsNormalGeometryAndMaximizedFlag) {
  // The window manager may drop the maximized state while a window is full
  // screen, as openbox does, or keep it.
  struct Case {
    const char* name;
    bool maximized_before;
    bool reported_maximized_in_full_screen;
  };
  const Case cases[] = {
      {"normal", false, false},
      {"maximized, state dropped in full screen", true, false},
      {"maximized, state kept in full screen", true, true},
  };
  const ws::Rect monitor[] = {{0, 0, 1920, 1080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws::WindowRecord record = SAMPLE;  // Normal at (-20, 35), 1000 by 700.
    if (c.maximized_before) {
      ws::Observed maximized = seen(1920, 1050, 0, 28);
      maximized.maximized = true;
      ws::on_moved(record, maximized);
      ws::on_resized(record, maximized);
    }
    ws::Observed full = seen(1920, 1080, 0, 0);
    full.fullscreen = true;
    full.maximized = c.reported_maximized_in_full_screen;
    // Full screen is recorded, but size and the maximized flag keep their earlier values even when
    // the window manager reports otherwise.
    ws::on_moved(record, full);
    ws::on_resized(record, full);
    ws::on_refresh(record, full);
    EXPECT_EQ(std::tuple(record.width, record.height, record.maximized, record.fullscreen),
              std::tuple(1000u, 700u, c.maximized_before, true));

    // A restore places the window where it was before it went full screen.
    auto place = ws::placement(record, monitor);
    ASSERT_TRUE(place.position);
    EXPECT_EQ(*place.position, std::pair(-20, 35));
    EXPECT_EQ(std::tuple(place.width, place.height, place.maximized, place.fullscreen),
              std::tuple(1000u, 700u, c.maximized_before, true));
  }
}

TEST(Tracking, NothingIsTakenFromAMinimizedWindow) {
  ws::WindowRecord record = SAMPLE;
  ws::Observed minimized = seen(10, 10, 1, 1);
  minimized.minimized = true;
  minimized.maximized = true;
  ws::on_moved(record, minimized);
  ws::on_resized(record, minimized);
  ws::on_refresh(record, minimized);
  // The whole record is unchanged, even though the snapshot claimed maximized.
  EXPECT_EQ(record, SAMPLE);
}

TEST(Tracking, SizeOfAMaximizedWindowOrOfZeroIsNotTaken) {
  ws::WindowRecord record = SAMPLE;
  ws::Observed maximized = seen(1920, 1050, 0, 0);
  maximized.maximized = true;
  ws::on_resized(record, maximized);
  // A zero dimension is treated as no size at all.
  ws::on_resized(record, seen(0, 500, 0, 0));
  EXPECT_EQ(std::tuple(record.width, record.height), std::tuple(1000u, 700u));
  ws::on_resized(record, seen(800, 600, 0, 0));
  EXPECT_EQ(std::tuple(record.width, record.height), std::tuple(800u, 600u));
}

TEST(Tracking, RefreshTakesStateButNotTheGeometryOfAMaximizedWindow) {
  ws::WindowRecord record = SAMPLE;
  ws::Observed maximized = seen(1920, 1050, 0, 0);
  maximized.maximized = true;
  maximized.fullscreen = true;
  maximized.decorated = false;
  ws::on_refresh(record, maximized);
  EXPECT_TRUE(record.maximized);
  EXPECT_TRUE(record.fullscreen);
  EXPECT_FALSE(record.decorated);
  EXPECT_EQ(std::tuple(record.width, record.height, record.x, record.y), std::tuple(1000u, 700u, -20, 35));

  // A zero size is skipped, but the position and the cleared maximized flag are still taken.
  ws::on_refresh(record, seen(0, 0, 50, 60));
  EXPECT_FALSE(record.maximized);
  EXPECT_EQ(std::tuple(record.width, record.height, record.x, record.y), std::tuple(1000u, 700u, 50, 60));
  ws::on_refresh(record, seen(900, 650, 50, 60));
  EXPECT_EQ(std::tuple(record.width, record.height), std::tuple(900u, 650u));
}

TEST(Tracking, NewWindowStartsWithItsCurrentState) {
  ws::Observed window = seen(1280, 840, 10, 20);
  auto record = ws::record_from(window);
  // prev starts equal to the current position, since there is no earlier move.
  EXPECT_EQ(record, (ws::WindowRecord{1280, 840, 10, 20, 10, 20, false, true, true, false}));
}

}  // namespace
