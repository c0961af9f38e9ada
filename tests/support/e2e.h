// Helpers of the end-to-end tests: temporary folders, child processes, the
// stand-in site on loopback and the windows on the X display.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using tests::PATIENCE;

// Polls `done` every 50 ms until it holds or `timeout` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = PATIENCE);

using TempDir = tests::TempFolder;

void write_file(const std::filesystem::path& file, const std::string& text);
std::string read_file(const std::filesystem::path& file);

// Whether a child process joins the test's process group or leads one of
// its own, as each command that a shell runs in a terminal does.
enum class ProcessGroup { Shared, Own };

// A child process; killed (SIGKILL) if still running when dropped.
class Process {
 public:
  // `env` entries replace or add to this process's environment; its
  // standard output and error go to the files given (or /dev/null).
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {},
          const std::filesystem::path& out = "/dev/null", const std::filesystem::path& err = "/dev/null",
          ProcessGroup group = ProcessGroup::Shared);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int pid() const { return pid_; }
  // The wait status once the process has ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = PATIENCE);
  bool running();
  void signal(int number);
  // Sends the signal to the process group that the process leads, as a
  // terminal sends Ctrl+C to its foreground group.
  void signal_group(int number);
  // How many threads of the process that carry no name of their own (their
  // name is the program's), other than the main thread, are asleep in a
  // timed sleep such as std::this_thread::sleep_for. /proc shows a thread's
  // system call to the process that started it.
  int unnamed_threads_asleep() const;
  // The processes started by this one, and by those it started, whose
  // executable's file name is `name`.
  std::vector<int> descendants_named(const std::string& name) const;

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

// Runs a command to its end; its standard output, and its exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run(const std::vector<std::string>& argv);

// The stand-in for the hosted site at https://localhost:<QUILLORY_E2E_PORT>,
// serving the files of `root()`. Pages post JSON to "/report"; the reports
// and the paths of all requests can be read back.
class Site {
 public:
  Site();
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  static std::string origin();
  const std::filesystem::path& root() const { return root_.path(); }
  // Adds a page under the site's root ("app.html" is served at "/app").
  void page(const std::string& name, const std::string& html) const;

  std::vector<nlohmann::json> reports() const;
  std::vector<std::string> requests() const;
  // The first report for which `match` holds, waiting for it.
  std::optional<nlohmann::json> wait_for_report(const std::function<bool(const nlohmann::json&)>& match,
                                                std::chrono::milliseconds timeout = PATIENCE) const;
  bool wait_for_request(const std::string& path, std::chrono::milliseconds timeout = PATIENCE) const;

 private:
  std::vector<nlohmann::json> events() const;
  TempDir root_;
  TempDir state_;
  std::unique_ptr<Process> server_;
};

// The end-to-end build of the program, started with a home folder of its
// own (HOME and the XDG folders point into it) and a stub "xdg-open" first
// on PATH that records each address it is given.
class Program {
 public:
  explicit Program(const std::filesystem::path& home, std::map<std::string, std::string> env = {});
  ~Program();

  Process& process() { return *process_; }
  std::string stderr_text() const;
  // The addresses handed to xdg-open so far, in order.
  std::vector<std::string> opened() const;
  // The window-state file of the e2e build in `home`.
  static std::filesystem::path state_file(const std::filesystem::path& home);

 private:
  std::filesystem::path home_;
  std::unique_ptr<Process> process_;
};

// A window hands a page's addresses to the system at most once every two
// seconds unless a click asked for it. A page that hands several on in a
// row takes its turns from the test: this script defines handOffTurn(n),
// a promise that settles once the test has given turn n (0, 1, ...).
extern const char HAND_OFF_TURNS_SCRIPT[];
// Gives the page turn `n` once the n hand-offs before it have reached the
// opener and the window's interval has passed since the last of them; false
// when they never arrive.
bool give_hand_off_turn(const Site& site, const Program& program, std::size_t n);

// A top-level window as xwininfo reports it: the client area's position on
// the root window and its size.
struct WindowInfo {
  std::string id;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;
};
std::optional<WindowInfo> find_window(const std::string& title);
std::optional<WindowInfo> wait_for_window(const std::string& title,
                                          std::chrono::milliseconds timeout = PATIENCE);
// Runs xdotool with these arguments; true when it succeeded.
bool xdotool(const std::vector<std::string>& args);
// Waits until the window titled `title` shows and its page has reported
// {"page": "ready"} to `site`; the window, or nothing.
std::optional<WindowInfo> wait_for_ready_page(const Site& site, const std::string& title);
// Moves the window titled `title` to (x, y) with this size, and waits until
// the window manager reports it so; the window as it then stands.
std::optional<WindowInfo> place_window(const std::string& title, const WindowInfo& window, int x, int y,
                                       int width, int height);
// Ends the program the way a user does, with `keys` pressed in its window;
// what went wrong, or nothing when it ended with status 0.
std::optional<std::string> end_with_keys(Program& program, const std::string& window_id,
                                         const std::string& keys);

}  // namespace e2e
