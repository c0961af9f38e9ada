// The window-state file: one record of size, position and state per window
// label, kept as pretty-printed JSON between runs. This layer knows nothing
// of the window system: the GTK side reports what it sees as `Observed`
// values and asks `placement` what to apply to a new window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/common/result.h"

namespace shell::window_state {

inline constexpr std::string_view DEFAULT_FILE_NAME = ".window-state.json";
// The largest file that is read. A table of a few windows takes a few hundred
// bytes; anything much larger is not this program's file.
inline constexpr std::size_t MAX_FILE_BYTES = std::size_t{1} << 20;

// Sizes and positions are in physical pixels; positions are those of the
// outer frame's top-left corner in screen coordinates.
struct WindowRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = false;
  bool decorated = false;
  bool fullscreen = false;

  bool operator==(const WindowRecord&) const = default;
};

using StateTable = std::map<std::string, WindowRecord>;

// Reads a table from JSON text. Anything that is not an object of complete
// records with values in range is refused as a whole, so a damaged file can
// never restore half a window.
std::optional<StateTable> parse(std::string_view text);
// The file's text: the ten fields of each record in their fixed order,
// indented by two spaces.
std::string serialize(const StateTable& table);

// A missing, unreadable or malformed file gives an empty table, and so does
// anything that is not a regular file (a FIFO, a device, a folder; a symbolic
// link counts as what it points to) or one larger than MAX_FILE_BYTES. It
// never blocks and never reads more than MAX_FILE_BYTES and a little.
StateTable load(const std::filesystem::path& file);
// Creates the directory if needed and replaces the file atomically (a
// temporary file in the same directory, flushed, then renamed over it), so a
// crash while writing leaves either the old file or the new one.
Result<void> save(const std::filesystem::path& file, const StateTable& table);

// "$XDG_DATA_HOME/<identifier>/<file name>", or "~/.local/share/..." when
// XDG_DATA_HOME is unset or not absolute. Nothing when neither is known.
std::optional<std::filesystem::path> default_path(std::string_view identifier,
                                                  std::string_view file_name = DEFAULT_FILE_NAME);

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// True when the two rectangles share at least one pixel.
bool intersects(const Rect& a, const Rect& b);

// What to apply to a window that has a saved record.
struct Placement {
  bool decorated = true;
  // Nothing when the saved frame meets no monitor that is present.
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
};

// The position is applied only when the saved rectangle meets a monitor;
// a maximized window is placed at its position from before it was maximized,
// so that un-maximizing puts it back there.
Placement placement(const WindowRecord& record, std::span<const Rect> monitors);

// The state of a live window as the window system reports it.
struct Observed {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool minimized = false;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// A record for a window that had none.
WindowRecord record_from(const Observed& window);
// The window moved to (window.x, window.y). While it stays maximized, the
// position from before it was maximized stays in prev_x and prev_y; while it
// is full screen, nothing is taken.
void on_moved(WindowRecord& record, const Observed& window);
// The window's inner size changed to (window.width, window.height).
void on_resized(WindowRecord& record, const Observed& window);
// The window is asked to close, or the program is ending: everything that
// may be taken is brought up to date. A full-screen window keeps the normal
// geometry and the maximized flag it had before it went full screen.
void on_refresh(WindowRecord& record, const Observed& window);

}  // namespace shell::window_state
