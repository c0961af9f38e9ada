#include "shell/window_state/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "shell/common/unique_fd.h"
#include "shell/common/write_all.h"

namespace shell::window_state {
namespace {

using Json = nlohmann::ordered_json;

template <typename T>
bool read_integer(const Json& object, const char* name, T& out) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(value);
    return true;
  }
  auto value = it->get<std::int64_t>();
  if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

bool read_bool(const Json& object, const char* name, bool& out) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<WindowRecord> read_record(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  WindowRecord record;
  bool complete =
      read_integer(object, "width", record.width) && read_integer(object, "height", record.height) &&
      read_integer(object, "x", record.x) && read_integer(object, "y", record.y) &&
      read_integer(object, "prev_x", record.prev_x) && read_integer(object, "prev_y", record.prev_y) &&
      read_bool(object, "maximized", record.maximized) && read_bool(object, "visible", record.visible) &&
      read_bool(object, "decorated", record.decorated) && read_bool(object, "fullscreen", record.fullscreen);
  if (!complete) return std::nullopt;
  return record;
}

// Opens `file` for reading, carrying on after interrupted calls; an invalid
// descriptor when it cannot be opened.
UniqueFd open_for_reading(const std::filesystem::path& file) {
  int fd = -1;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

}  // namespace

std::optional<StateTable> parse(std::string_view text) {
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  StateTable table;
  for (const auto& [label, value] : document.items()) {
    auto record = read_record(value);
    if (!record) return std::nullopt;
    table.emplace(label, *record);
  }
  return table;
}

std::string serialize(const StateTable& table) {
  Json document = Json::object();
  for (const auto& [label, record] : table) {
    Json entry = Json::object();
    entry["width"] = record.width;
    entry["height"] = record.height;
    entry["x"] = record.x;
    entry["y"] = record.y;
    entry["prev_x"] = record.prev_x;
    entry["prev_y"] = record.prev_y;
    entry["maximized"] = record.maximized;
    entry["visible"] = record.visible;
    entry["decorated"] = record.decorated;
    entry["fullscreen"] = record.fullscreen;
    document[label] = std::move(entry);
  }
  // Labels are the program's own; anything not UTF-8 is replaced rather than
  // thrown about.
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

StateTable load(const std::filesystem::path& file) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold up the
  // start: opening it for reading returns at once and fstat shows what it is.
  // A symbolic link to a regular file is followed, as dotfile managers use
  // them.
  const UniqueFd opened = open_for_reading(file);
  if (!opened.valid()) return {};
  const int fd = opened.get();

  // Only a regular file of a sane size is read: a device such as /dev/zero
  // never ends, and a huge file would only be refused after reading it all.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > MAX_FILE_BYTES) {
    return {};
  }
  // The size is read again as the file is read: one that grows meanwhile is
  // cut off one byte past the limit and then refused.
  std::string text;
  char buffer[16384];
  while (text.size() <= MAX_FILE_BYTES) {
    ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.size() > MAX_FILE_BYTES) return {};
  return parse(text).value_or(StateTable{});
}

Result<void> save(const std::filesystem::path& file, const StateTable& table) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return Error{"cannot create " + file.parent_path().string() + ": " + error.message()};

  std::string temporary = file.string() + ".XXXXXX";
  UniqueFd created(::mkstemp(temporary.data()));
  if (!created.valid()) return Error::from_errno("cannot create a file beside " + file.string(), errno);
  const int fd = created.release();
  bool written = !write_all(fd, serialize(table)).is_error() && ::fsync(fd) == 0;
  int saved_errno = errno;
  // The file is complete or abandoned either way; close is never retried,
  // and its result is wanted here, so the descriptor is closed by hand.
  if (::close(fd) != 0 && written) {
    written = false;
    saved_errno = errno;
  }
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    if (written) saved_errno = errno;
    ::unlink(temporary.c_str());
    return Error::from_errno("cannot write " + file.string(), saved_errno);
  }
  return success();
}

std::optional<std::filesystem::path> default_path(std::string_view identifier, std::string_view file_name) {
  std::filesystem::path base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::nullopt;
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / std::string(identifier) / std::string(file_name);
}

bool intersects(const Rect& a, const Rect& b) {
  // 64-bit sums: a saved position near the ends of the 32-bit range must not
  // wrap around into a false match.
  auto right = [](const Rect& r) { return static_cast<std::int64_t>(r.x) + r.width; };
  auto bottom = [](const Rect& r) { return static_cast<std::int64_t>(r.y) + r.height; };
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < right(b) && b.x < right(a) &&
         a.y < bottom(b) && b.y < bottom(a);
}

Placement placement(const WindowRecord& record, std::span<const Rect> monitors) {
  Placement result;
  result.decorated = record.decorated;
  auto clamp = [](std::uint32_t side) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(side, std::numeric_limits<std::int32_t>::max()));
  };
  Rect frame{record.x, record.y, clamp(record.width), clamp(record.height)};
  for (const Rect& monitor : monitors) {
    if (intersects(frame, monitor)) {
      result.position =
          record.maximized ? std::pair{record.prev_x, record.prev_y} : std::pair{record.x, record.y};
      break;
    }
  }
  result.width = record.width;
  result.height = record.height;
  result.maximized = record.maximized;
  result.fullscreen = record.fullscreen;
  result.visible = record.visible;
  return result;
}

WindowRecord record_from(const Observed& window) {
  return WindowRecord{window.width, window.height,    window.x,       window.y,         window.x,
                      window.y,     window.maximized, window.visible, window.decorated, window.fullscreen};
}

// A full-screen frame covers the monitor, and some window managers stop
// reporting a window as maximized while it is full screen. The record keeps
// the normal geometry and the maximized flag from before it, which is what
// leaving full screen returns to.
void on_moved(WindowRecord& record, const Observed& window) {
  if (window.minimized || window.fullscreen || (window.x == record.x && window.y == record.y)) return;
  // The move into the maximized frame keeps the position from before it in
  // prev_x and prev_y, where a restore looks for it. Further moves of the
  // maximized frame (a panel that appears, a window manager that places it
  // in steps) must not push that position out.
  if (!(window.maximized && record.maximized)) {
    record.prev_x = record.x;
    record.prev_y = record.y;
  }
  record.x = window.x;
  record.y = window.y;
  record.maximized = window.maximized;
}

void on_resized(WindowRecord& record, const Observed& window) {
  if (window.minimized || window.maximized || window.fullscreen || window.width == 0 || window.height == 0) {
    return;
  }
  record.width = window.width;
  record.height = window.height;
}

void on_refresh(WindowRecord& record, const Observed& window) {
  if (window.minimized) return;
  record.visible = window.visible;
  record.decorated = window.decorated;
  record.fullscreen = window.fullscreen;
  if (window.fullscreen) {
    record.maximized = record.maximized || window.maximized;
    return;
  }
  record.maximized = window.maximized;
  if (window.maximized) return;
  record.x = window.x;
  record.y = window.y;
  if (window.width != 0 && window.height != 0) {
    record.width = window.width;
    record.height = window.height;
  }
}

}  // namespace shell::window_state
