/*
 * Helpers shared by the updater tests: running external programs and capturing their output,
 * reading and writing files, and making minisign keys, signatures, bundles and archives. They also
 * run test bodies in forked children and manage two local network endpoints. Every external tool
 * goes through run, which combines spawn, read_all and wait_for, so each helper that shells out
 * either throws or returns an exit status. in_child is the base for as_nobody and
 * as_ordinary_user, and each of them reports back with a string sent over a pipe. HttpsServer owns
 * a child process and a temporary folder of certificates; SilentListener owns only a bound socket.
 */
#include "support.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// The current environment, passed unchanged to each spawned program.
extern char** environ;

namespace shell::updater::testing {

namespace {

// Starts argv[0], searched in PATH, with argv as its arguments; a non-negative stdout_fd becomes
// its standard output. It returns without waiting, so the caller must reap the pid with wait_for.
pid_t spawn(const std::vector<std::string>& argv, int stdout_fd) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The vector holds pointers into argv's strings, so argv must outlive the spawn call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawnp needs the argument list to end in a null pointer.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    // After the descriptor is duplicated onto standard output, the original is closed in the
    // child. The child then holds the pipe's write end only as descriptor 1.
    posix_spawn_file_actions_addclose(&actions, stdout_fd);
  }
  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number instead of setting errno; any failure to start becomes an
  // exception.
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Retries when a signal interrupts waitpid. It returns the exit code, or 128 plus the signal
// number when the child was killed (SIGTERM, 15, gives 143), or -1 when waitpid fails for another
// reason.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads until end of file or an error other than EINTR, and returns whatever arrived before that.
// On a pipe, end of file comes only once every write end is closed, so callers close their own
// copy before calling this.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

// With output given, both pipe ends are O_CLOEXEC, so no other spawned program inherits them. The
// dup2 in spawn gives this child its own inheritable copy as standard output.
int run(const std::vector<std::string>& argv, std::string* output) {
  int fds[2] = {-1, -1};
  if (output != nullptr && ::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = spawn(argv, output != nullptr ? fds[1] : -1);
  // The parent closes its write end before reading, otherwise read_all would never see end of
  // file. All output is read before waiting, so a child that writes more than the pipe holds is
  // not left blocked.
  if (output != nullptr) {
    ::close(fds[1]);
    *output = read_all(fds[0]);
    ::close(fds[0]);
  }
  return wait_for(pid);
}

// A missing or unreadable file gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::string text = read_file(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  // Parent folders are made first, so a deep path inside a fresh temporary folder can be written
  // directly.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::filesystem::path source_dir() {
  return QUILLORY_SOURCE_DIR;
}

KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name) {
  // public_key stays empty until the key files exist and are encoded below.
  KeyPair pair{dir / (name + ".key"), dir / (name + ".pub"), {}};
  // -W makes a key without a password and -f overwrites an existing pair, so a second call with
  // the same name and folder replaces the keys.
  if (run({"minisign", "-G", "-W", "-f", "-p", pair.public_key_file, "-s", pair.secret_key}, nullptr) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  std::string encoded;
  // The settings carry the whole public-key file in base64; -w0 keeps it on one line.
  run({"base64", "-w0", pair.public_key_file}, &encoded);
  pair.public_key = encoded;
  return pair;
}

std::string sign(const KeyPair& key, const std::filesystem::path& file, const std::string& trusted_comment,
                 bool legacy) {
  std::filesystem::path signature_file = file.string() + ".minisig";
  std::filesystem::remove(signature_file);
  std::vector<std::string> argv = {"minisign", "-S", "-s",           key.secret_key, "-m",
                                   file,       "-x", signature_file, "-t",           trusted_comment};
  // The resulting command reads minisign -S -l -s ..., with the legacy flag placed after -S.
  if (legacy) argv.insert(argv.begin() + 2, "-l");
  // minisign's output is captured only so that it does not mix into the test's own output.
  std::string ignored;
  if (run(argv, &ignored) != 0) throw std::runtime_error("minisign -S failed");
  std::string encoded;
  run({"base64", "-w0", signature_file}, &encoded);
  return encoded;
}

void make_bundle(const std::filesystem::path& dir, const std::string& content) {
  write_file(dir / "quillory", content);
  // owner_all gives mode 0700, so the executable has an execute bit that later checks can compare.
  std::filesystem::permissions(dir / "quillory", std::filesystem::perms::owner_all);
  write_file(dir / "lib" / "libquillory.so", "library of " + content);
  write_file(dir / ".quillory-bundle", "app.quillory.desktop\n");
}

std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  // A folder that does not exist gives an empty list, the same result as an empty folder.
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = entry.path().lexically_relative(dir).string();
    // Links are tested first because is_regular_file and is_directory follow links; otherwise a
    // link to a file would be recorded with its target's content.
    if (entry.is_symlink()) {
      files.emplace_back(name, "-> " + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_regular_file()) {
      files.emplace_back(name, read_file(entry.path()));
    } else if (entry.is_directory()) {
      // Folders get a trailing slash and no content, so an empty folder still appears. Other
      // kinds, such as FIFOs, are left out.
      files.emplace_back(name + "/", "");
    }
  }
  // Iteration order is unspecified, so the pairs are sorted by path before two snapshots are
  // compared.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> make_archive(const std::filesystem::path& out, const std::string& entries) {
  // The entries file sits next to out with .json appended, for example package.tar.gz.json.
  std::filesystem::path entries_file = out.string() + ".json";
  write_file(entries_file, entries);
  if (run({"python3", source_dir() / "tests" / "updater" / "make-archive.py", out, entries_file}) != 0) {
    throw std::runtime_error("make-archive.py failed");
  }
  return read_bytes(out);
}

// The body runs in a forked copy of this process and sends its string back through a pipe. The
// parent reads until the child exits, which closes the write end.
std::string in_child(const std::function<std::string()>& body, const std::filesystem::path& private_tmpfs,
                     const std::string& tmpfs_size) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    if (!private_tmpfs.empty()) {
      std::string options = "size=" + tmpfs_size;
      // The whole mount tree is made private before mounting, so the tmpfs does not propagate back
      // to the parent's namespace. A failure in any of the three steps becomes a skip report, not
      // an error.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", private_tmpfs.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        report = std::string("skip: a private tmpfs cannot be mounted here: ") + std::strerror(errno);
      }
    }
    // The body does not run when the tmpfs could not be set up.
    if (report.empty()) {
      try {
        report = body();
      } catch (const std::exception& error) {
        // An exception thrown in the child cannot reach the parent, so it becomes the report text
        // instead.
        report = std::string("exception: ") + error.what();
      }
    }
    // The child ends with _exit, which skips the atexit handlers and static destructors it copied
    // from the parent, including the test framework's.
    const char* data = report.data();
    std::size_t left = report.size();
    // Sends the whole report, resuming after partial writes and EINTR. Any other error stops the
    // loop, and the parent gets only what was already sent.
    while (left > 0) {
      ssize_t written = ::write(fds[1], data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its write end, so end of file arrives once the child exits.
  std::string report = read_all(fds[0]);
  ::close(fds[0]);
  // The child itself always exits with 0, so any other status means it was killed, for example 137
  // for SIGKILL. Whatever report arrived is kept in the message.
  if (wait_for(pid) != 0) return "the child process failed: " + report;
  return report;
}

std::string as_ordinary_user(const std::filesystem::path& folder, const std::function<std::string()>& body) {
  // When the test is not root, it already runs as an ordinary user, and the body runs in this
  // process without a fork.
  if (::geteuid() != 0) return body();
  // lchown changes links themselves, not their targets, so a link that points outside the folder
  // does not hand over its target. The folder is handed over before its contents.
  if (::lchown(folder.c_str(), NOBODY, NOBODY) != 0) throw std::runtime_error("lchown failed");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (::lchown(entry.path().c_str(), NOBODY, NOBODY) != 0) throw std::runtime_error("lchown failed");
  }
  return as_nobody(body);
}

// Supplementary groups are cleared and the group is set before the user id, because after setuid
// the process may no longer change its groups.
std::string as_nobody(const std::function<std::string()>& body) {
  return in_child([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
      return std::string("cannot become nobody: ") + std::strerror(errno);
    }
    return body();
  });
}

Package make_update(const std::filesystem::path& bundle, const std::string& version, const KeyPair& key,
                    const std::filesystem::path& out_dir, const std::string& url_base, bool legacy) {
  // The script is given by a path containing a slash, so posix_spawnp runs that file directly
  // instead of searching PATH.
  std::vector<std::string> argv = {source_dir() / "scripts" / "make-update",
                                   bundle,
                                   version,
                                   key.secret_key,
                                   out_dir,
                                   "--url-base",
                                   url_base};
  if (legacy) argv.push_back("--legacy");
  std::string output;
  if (run(argv, &output) != 0) throw std::runtime_error("make-update failed");
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // The script prints the package path, and trailing newlines are trimmed from it. The signature
  // is read from that path plus .sig, and the manifest is taken to be desktop.json in out_dir.
  Package package{output, {}, out_dir / "desktop.json"};
  package.signature = read_file(output + ".sig");
  return package;
}

// Makes certificates in a private folder and starts the Python server. It then reads the two ports
// the server prints on separate lines: the HTTPS port first, then the plain port.
HttpsServer::HttpsServer(const std::filesystem::path& root) {
  if (run({source_dir() / "tests" / "updater" / "make-test-certs", dir_.path()}) != 0) {
    throw std::runtime_error("cannot make the test certificates");
  }
  ca_file_ = dir_ / "ca.pem";
  log_ = dir_ / "requests.log";
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn({"python3", source_dir() / "tests" / "updater" / "https_server.py", "--root", root, "--cert",
                dir_ / "server.pem", "--key", dir_ / "server.key", "--log", log_, "--plain"},
               fds[1]);
  ::close(fds[1]);
  // read_all returns only at end of file, so the constructor waits until the server closes its
  // standard output. The constructor's own copy of the write end was closed just above.
  std::string port = read_all(fds[0]);
  ::close(fds[0]);
  std::size_t line_end = port.find('\n');
  port_ = std::atoi(port.c_str());
  // With no newline, the plain port is 0. Either port being 0, which is also what atoi gives for
  // unparseable text, counts as a failed start.
  plain_port_ = line_end == std::string::npos ? 0 : std::atoi(port.c_str() + line_end + 1);
  if (port_ <= 0 || plain_port_ <= 0) throw std::runtime_error("the test server did not start");
}

// Sends SIGTERM and waits, so the server is reaped before the member dir_, with its certificates
// and log, is removed.
HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    wait_for(pid_);
  }
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsServer::plain_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
}

SilentListener::SilentListener() {
  // The zeroed address leaves port 0, so the system picks a free port, which getsockname reads
  // back below.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Nothing ever calls accept, yet the kernel still completes connections into the backlog of 8. A
  // client therefore connects and then waits for a TLS reply that never comes.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SilentListener::url(const std::string& path) const {
  // The URL uses https, so a client starts a TLS handshake on the silent port.
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Splits the log on newlines: "a\n" gives {"a"} with no empty last line, and "a" without a newline
// still gives {"a"}. A missing log gives no lines.
std::vector<std::string> HttpsServer::requests() const {
  std::vector<std::string> lines;
  std::string text = read_file(log_);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace shell::updater::testing
