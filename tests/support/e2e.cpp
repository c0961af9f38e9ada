#include "tests/support/e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

// The pointers point into the strings' buffers, so `texts` must outlive the result and stay
// unchanged while it is used; the trailing null ends the array as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Changes win over inherited entries, and entries without '=' are dropped. The std::map keeps the
// last value of a duplicated name and sorts by name, so PATH=/bin with changes {PATH: /x} yields
// PATH=/x.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) all[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : all) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return tests::wait_until(done, timeout, 50ms);
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  // Creates missing parent folders, so home/bin/xdg-open can be written into a fresh home.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A missing file yields an empty string rather than an error, which the polls rely on while a file
// is not yet written.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& out, const std::filesystem::path& err, ProcessGroup group) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so a child never waits on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_APPEND lets `out` and `err` name the same file without one stream overwriting the other.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // args and envp point into argv and environment, which stay alive until posix_spawnp returns.
  auto args = pointers(argv);
  auto environment = environment_with(env);
  auto envp = pointers(environment);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 makes the child lead a new group whose id is its own pid, which signal_group's
  // kill(-pid_) depends on.
  if (group == ProcessGroup::Own) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  int failed = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The constructor throws, so no destructor runs for this Process.
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

// Only a live child is killed; waiting for it afterwards reaps it, so it does not stay a zombie.
Process::~Process() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait(10s);
  }
}

// status_ caches the status because a second waitpid on a reaped child fails; running() passes a
// zero timeout.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  wait_until(
      [this] {
        if (status_) return true;
        int status = 0;
        // WNOHANG returns 0 while the child runs, and -1 on error; both leave status_ empty.
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
      },
      timeout);
  return status_;
}

bool Process::running() {
  return !wait(0ms).has_value();
}

// Checking running() first means a reaped pid, which the system may have reused, is never
// signalled.
void Process::signal(int number) {
  if (running()) ::kill(pid_, number);
}

// A negative pid addresses the whole group whose id is pid_, which exists only for
// ProcessGroup::Own.
void Process::signal_group(int number) {
  if (running()) ::kill(-pid_, number);
}

int Process::unnamed_threads_asleep() const {
  const std::filesystem::path process = "/proc/" + std::to_string(pid_);
  const std::string program_name = read_file(process / "comm");
  int asleep = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
    // Threads given a name of their own have a comm that differs from the program's and are
    // skipped, as is the main thread, whose task id equals pid_.
    if (task.path().filename() == std::to_string(pid_) || read_file(task.path() / "comm") != program_name) {
      continue;
    }
    // The first field is the number of the system call the thread is in.
    std::istringstream fields(read_file(task.path() / "syscall"));
    long number = -1;
    // Content that does not start with a number is skipped.
    if (!(fields >> number)) continue;
#ifdef SYS_nanosleep
    if (number == SYS_nanosleep) ++asleep;
#endif
    if (number == SYS_clock_nanosleep) ++asleep;
  }
  return asleep;
}

std::vector<int> Process::descendants_named(const std::string& name) const {
  // Each process's parent, from the fourth field of /proc/<pid>/stat; the
  // second, the command in parentheses, may hold spaces and parentheses.
  std::map<int, int> parent;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string number = entry.path().filename();
    // Skips entries such as "self" that are not process ids.
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto end_of_command = stat.rfind(')');
    if (end_of_command == std::string::npos) continue;
    // For a stat of "42 (a) b) S 7 ..." the text after the last ')' gives state S and parent 7.
    std::istringstream fields(stat.substr(end_of_command + 1));
    std::string state;
    int ppid = 0;
    // A process that ended between the listing and the read gives an empty stat, which the npos
    // check has already skipped.
    if (fields >> state >> ppid) parent[std::stoi(number)] = ppid;
  }
  std::vector<int> found;
  for (const auto& [pid, ppid] : parent) {
    bool below = false;
    // Walks up through the parents until it reaches pid_, init (1) or an unknown parent (0).
    // contains() is checked before operator[], so the map is never grown while it is being
    // iterated. With pid_ 100 and parents {300:200, 200:100}, pid 300 reaches 100 and counts.
    for (int up = ppid; up > 1 && !below; up = parent.contains(up) ? parent[up] : 0) below = up == pid_;
    if (!below) continue;
    std::error_code link_error;
    // read_symlink fails for processes the test may not inspect, and those are skipped.
    auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", link_error);
    if (!link_error && executable.filename() == name) found.push_back(pid);
  }
  return found;
}

CommandResult run(const std::vector<std::string>& argv) {
  TempDir scratch;
  auto out = scratch.path() / "out";
  // Standard error is discarded.
  Process process(argv, {}, out, "/dev/null");
  CommandResult result;
  // The raw wait status, or -1 when the command is still running after PATIENCE; the Process
  // destructor then kills it.
  result.status = process.wait().value_or(-1);
  // Read only after the wait, so the output is complete.
  result.output = read_file(out);
  return result;
}

Site::Site() {
  auto ready = state_.path() / "stdout";
  server_ = std::make_unique<Process>(
      std::vector<std::string>{"python3", QUILLORY_E2E_SITE_SERVER, "--port",
                               std::to_string(QUILLORY_E2E_PORT), "--cert", QUILLORY_E2E_CERT, "--key",
                               QUILLORY_E2E_KEY, "--root", root_.path().string(), "--log",
                               (state_.path() / "log").string()},
      std::map<std::string, std::string>{}, ready, state_.path() / "stderr");
  // The poll also stops when the server dies. The second running() check tells a dead server apart
  // from a ready one, so the error then carries its stderr.
  if (!wait_until(
          [&] { return read_file(ready).find("ready") != std::string::npos || !server_->running(); }) ||
      !server_->running()) {
    throw std::runtime_error("the site server did not start: " + read_file(state_.path() / "stderr"));
  }
}

// server_ is declared last, so the server is stopped before root_ and state_ remove the folders it
// uses; a server that ignores SIGTERM is killed by the Process destructor.
Site::~Site() {
  server_->signal(SIGTERM);
  server_->wait(5s);
}

std::string Site::origin() {
  return "https://localhost:" + std::to_string(QUILLORY_E2E_PORT);
}

void Site::page(const std::string& name, const std::string& html) const {
  write_file(root() / name, html);
}

std::vector<nlohmann::json> Site::events() const {
  std::vector<nlohmann::json> all;
  std::istringstream lines(read_file(state_.path() / "log"));
  std::string line;
  while (std::getline(lines, line)) {
    // Parsing without exceptions discards a malformed line, such as a last line the server is
    // still writing.
    auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_discarded()) all.push_back(std::move(event));
  }
  return all;
}

std::vector<nlohmann::json> Site::reports() const {
  std::vector<nlohmann::json> out;
  for (auto& event : events()) {
    if (event["kind"] == "report") out.push_back(event["data"]);
  }
  return out;
}

std::vector<std::string> Site::requests() const {
  std::vector<std::string> out;
  for (auto& event : events()) {
    if (event["kind"] == "request") out.push_back(event["path"].get<std::string>());
  }
  return out;
}

std::optional<nlohmann::json> Site::wait_for_report(const std::function<bool(const nlohmann::json&)>& match,
                                                    std::chrono::milliseconds timeout) const {
  std::optional<nlohmann::json> found;
  // Each poll rereads the whole log, so `found` is the earliest matching report; it stays empty if
  // nothing matches before the timeout.
  wait_until(
      [&] {
        for (auto& report : reports()) {
          if (match(report)) {
            found = report;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

bool Site::wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        for (auto& request : requests()) {
          if (request == path) return true;
        }
        return false;
      },
      timeout);
}

Program::Program(const std::filesystem::path& home, std::map<std::string, std::string> env) : home_(home) {
  auto stub = home / "bin" / "xdg-open";
  // With QUILLORY_TEST_OPENER_HOLD set, the stub then stays until that file
  // exists (a few minutes at most), as a browser run in the foreground would.
  write_file(stub,
             "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (home / "opened.txt").string() +
                 "\"\n"
                 "if [ -n \"$QUILLORY_TEST_OPENER_HOLD\" ]; then\n"
                 "  i=0; while [ ! -e \"$QUILLORY_TEST_OPENER_HOLD\" ] && [ $i -lt 6000 ]; do sleep 0.05; "
                 "i=$((i+1)); done\n"
                 "fi\n");
  // owner_all includes execute, so the stub can run when found through PATH.
  std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  // emplace does not overwrite, so entries the caller passed in `env` win over these defaults. The
  // stub's bin folder comes first, ahead of any system xdg-open.
  env.emplace("PATH", (home / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.emplace("HOME", home.string());
  env.emplace("XDG_DATA_HOME", (home / "data").string());
  env.emplace("XDG_CONFIG_HOME", (home / "config").string());
  env.emplace("XDG_CACHE_HOME", (home / "cache").string());
  process_ = std::make_unique<Process>(std::vector<std::string>{QUILLORY_E2E_PROGRAM}, env,
                                       home / "stdout.txt", home / "stderr.txt");
}

Program::~Program() {
  // SIGKILL is sent only while the program is still running, because Process::signal checks
  // running() first.
  process_->signal(SIGKILL);
  process_->wait(10s);
}

std::string Program::stderr_text() const {
  return read_file(home_ / "stderr.txt");
}

std::vector<std::string> Program::opened() const {
  std::vector<std::string> out;
  std::istringstream lines(read_file(home_ / "opened.txt"));
  std::string line;
  while (std::getline(lines, line)) out.push_back(line);
  return out;
}

std::filesystem::path Program::state_file(const std::filesystem::path& home) {
  return home / "data" / "app.quillory.e2e" / ".window-state.json";
}

// Asks for /turn-n every 50 ms until a request succeeds, which happens once give_hand_off_turn has
// written turn-n.html.
const char HAND_OFF_TURNS_SCRIPT[] = R"JS(
function handOffTurn(n) {
  return new Promise(function (resolve) {
    (function ask() {
      fetch("/turn-" + n).then(function (r) { if (r.ok) resolve(); else setTimeout(ask, 50); },
                               function () { setTimeout(ask, 50); });
    })();
  });
}
)JS";

// For n = 2 this waits until opened.txt holds two lines, sleeps two seconds, then writes
// turn-2.html; turn 0 is given at once.
bool give_hand_off_turn(const Site& site, const Program& program, std::size_t n) {
  if (n > 0) {
    if (!wait_until([&] { return program.opened().size() >= n; })) return false;
    // The hand-off before was decided before it reached the opener, so a
    // wait of the window's interval from here always covers it, however
    // slowly the program runs.
    std::this_thread::sleep_for(2s);
  }
  site.page("turn-" + std::to_string(n) + ".html", "");
  return true;
}

std::optional<WindowInfo> find_window(const std::string& title) {
  auto result = run({"xwininfo", "-name", title});
  if (result.status != 0) return std::nullopt;
  WindowInfo info;
  auto number = [&](const std::string& label) {
    std::smatch match;
    // Labels missing from the output yield 0. "Absolute upper-left X:  -12" yields -12.
    std::regex pattern(label + R"(:\s+(-?\d+))");
    return std::regex_search(result.output, match, pattern) ? std::stoi(match[1]) : 0;
  };
  std::smatch id;
  if (std::regex_search(result.output, id, std::regex(R"(Window id: (0x[0-9a-f]+))"))) info.id = id[1];
  info.x = number("Absolute upper-left X");
  info.y = number("Absolute upper-left Y");
  info.width = number("Width");
  info.height = number("Height");
  // "IsViewable" is the map state xwininfo prints for a window that is shown.
  info.viewable = result.output.find("IsViewable") != std::string::npos;
  return info;
}

std::optional<WindowInfo> wait_for_window(const std::string& title, std::chrono::milliseconds timeout) {
  std::optional<WindowInfo> found;
  wait_until(
      [&] {
        found = find_window(title);
        return found && found->viewable;
      },
      timeout);
  // After a timeout, this holds the last lookup, which may be a window that is not viewable, or
  // nothing.
  return found;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv).status == 0;
}

// Each wait has its own PATIENCE, so the whole call can take up to twice that.
std::optional<WindowInfo> wait_for_ready_page(const Site& site, const std::string& title) {
  auto window = wait_for_window(title);
  if (!window) return std::nullopt;
  if (!site.wait_for_report([](const nlohmann::json& r) { return r.value("page", "") == "ready"; })) {
    return std::nullopt;
  }
  return window;
}

std::optional<WindowInfo> place_window(const std::string& title, const WindowInfo& window, int x, int y,
                                       int width, int height) {
  if (!xdotool({"windowmove", window.id, std::to_string(x), std::to_string(y)}) ||
      !xdotool({"windowsize", window.id, std::to_string(width), std::to_string(height)})) {
    return std::nullopt;
  }
  // The frame moves the client area away from (x, y), so the move shows as
  // a position other than the one before.
  WindowInfo placed;
  bool there = wait_until([&] {
    auto now = find_window(title);
    // Only x is compared with the old position; a move that leaves x unchanged is never seen as
    // done.
    if (!now || now->width != width || now->height != height || now->x == window.x) return false;
    placed = *now;
    return true;
  });
  if (!there) return std::nullopt;
  return placed;
}

std::optional<std::string> end_with_keys(Program& program, const std::string& window_id,
                                         const std::string& keys) {
  // --sync waits until the window is active, so the keys reach it and not another window.
  if (!xdotool({"windowactivate", "--sync", window_id, "key", keys}))
    return "xdotool could not press " + keys;
  auto status = program.process().wait();
  if (!status) return "the program did not end";
  // WIFEXITED is false when a signal ended the program.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return "the program ended with wait status " + std::to_string(*status);
  return std::nullopt;
}

}  // namespace e2e
