/*
 * Finds and opens the single-instance channel: the environment and bundle identifier give a socket
 * path, placed in a created and checked private folder when there is no runtime folder, and
 * connect_to and listen_at both use that path. Steps that wait take a deadline, with
 * Deadline::max() meaning no limit, and retry after a short pause when nothing can be polled. A
 * missing or refused socket comes back as an empty value, and other failures come back as errors
 * that name the failing call.
 */
#include "shell/single_instance/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace shell::single_instance {
namespace {

// This is the backlog given to listen; once that many connections wait unaccepted, connect_to sees
// EAGAIN and retries.
constexpr int LISTEN_BACKLOG = 16;
constexpr int RETRY_MILLIS = 20;

std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') {
    return std::nullopt;
  }
  return std::string(value);
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path plus its terminating NUL must fit in sun_path, so a path exactly as long as sun_path
  // is refused.
  if (text.size() >= sizeof(address.sun_path)) {
    return Error{"the socket path " + text + " is too long for a socket address"};
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool passed(Deadline deadline) {
  return deadline != Deadline::max() && std::chrono::steady_clock::now() >= deadline;
}

// A short pause between tries of something that gives no event to wait on.
void pause_before_retry(Deadline deadline) {
  // A negative timeout, which poll takes as forever, becomes the full 20 ms pause; otherwise the
  // pause is cut to what is left, so 7 ms left gives 7.
  const int timeout = poll_timeout(deadline);
  ::poll(nullptr, 0, timeout < 0 ? RETRY_MILLIS : std::min(timeout, RETRY_MILLIS));
}

Result<UniqueFd> new_socket(int flags = 0) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
  if (!fd.valid()) {
    return Error::from_errno("socket", errno);
  }
  return fd;
}

}  // namespace

ChannelEnvironment ChannelEnvironment::current() {
  ChannelEnvironment env;
  env.runtime_dir = absolute_env("XDG_RUNTIME_DIR");
  env.temp_dir = absolute_env("TMPDIR").value_or("/tmp");
  env.uid = ::geteuid();
  return env;
}

// For example, org.shell-demo becomes org_shell_demo_si.
std::string channel_stem(std::string_view bundle_identifier) {
  std::string stem(bundle_identifier);
  for (char& c : stem) {
    if (c == '.' || c == '-') {
      c = '_';
    }
  }
  return stem + "_si";
}

Result<std::filesystem::path> channel_path(std::string_view bundle_identifier,
                                           const ChannelEnvironment& env) {
  const std::string stem = channel_stem(bundle_identifier);
  std::filesystem::path path;
  // Only the temporary route makes and checks a private folder, named with the uid so that users
  // stay apart, e.g. /tmp/org_shell_demo_si-1000/org_shell_demo_si.sock.
  if (env.runtime_dir) {
    path = std::filesystem::path(*env.runtime_dir) / (stem + ".sock");
  } else {
    const std::filesystem::path folder =
        std::filesystem::path(env.temp_dir) / (stem + "-" + std::to_string(env.uid));
    TRY(ensure_private_folder(folder, env.uid));
    path = folder / (stem + ".sock");
  }
  // The address is built only to reject a path too long for a socket; the value itself is dropped.
  TRY(socket_address(path));
  return path;
}

Result<void> ensure_private_folder(const std::filesystem::path& folder, uid_t uid) {
  const char* name = folder.c_str();
  // An existing folder (EEXIST) skips creation but goes through the same checks as a new one.
  if (::mkdir(name, 0700) == 0) {
    // The umask may have taken bits away; the folder must be usable by its
    // owner all the same.
    if (::chmod(name, 0700) != 0) {
      return Error::from_errno("chmod " + folder.native(), errno);
    }
  } else if (errno != EEXIST) {
    return Error::from_errno("mkdir " + folder.native(), errno);
  }
  struct stat info {};
  // lstat is used rather than stat, so a symbolic link in the folder's place fails the folder
  // check instead of being followed.
  if (::lstat(name, &info) != 0) {
    return Error::from_errno("lstat " + folder.native(), errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    return Error{folder.native() + " is not a folder"};
  }
  if (info.st_uid != uid) {
    return Error{folder.native() + " belongs to user " + std::to_string(info.st_uid) + ", not to user " +
                 std::to_string(uid)};
  }
  // Any group or other bit fails this check; mode 0750, for one, is shown in the message as 488.
  if ((info.st_mode & 077) != 0) {
    return Error{folder.native() + " may be used by other users (mode " +
                 std::to_string(info.st_mode & 0777) + " in decimal)"};
  }
  return success();
}

Result<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // SO_PEERCRED fills a Linux ucred with the peer's pid, uid and gid; only the uid is returned.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return Error::from_errno("getsockopt SO_PEERCRED", errno);
  }
  return credentials.uid;
}

Result<std::optional<UniqueFd>> connect_to(const std::filesystem::path& path, Deadline deadline) {
  const sockaddr_un address = TRY(socket_address(path));
  // Non-blocking: with the listener's queue full, a blocking connect would
  // wait for as long as the listener takes, with no way to give up.
  UniqueFd fd = TRY(new_socket(SOCK_NONBLOCK));
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    // No file, or a file that nobody listens on, gives an empty value, which connect_or_listen
    // takes as nobody listening.
    if (error == ENOENT || error == ECONNREFUSED) {
      return std::optional<UniqueFd>{};
    }
    if (error == EINTR) {
      continue;
    }
    // EAGAIN here means the listener's queue is full; the connect is retried with short pauses
    // until the deadline and then reported below as ETIMEDOUT.
    if (error == EAGAIN && !passed(deadline)) {
      pause_before_retry(deadline);
      continue;
    }
    if (error == EINPROGRESS) {
      // Not seen on Unix sockets, which connect at once or not at all, but
      // handled as the socket interface allows.
      pollfd writable{fd.get(), POLLOUT, 0};
      int ready = 0;
      do {
        ready = ::poll(&writable, 1, poll_timeout(deadline));
      } while (ready < 0 && errno == EINTR);
      // ETIMEDOUT stays when poll reports nothing ready; otherwise SO_ERROR gives the connect's
      // outcome, with 0 meaning connected, which leaves the loop with the descriptor.
      int result = ETIMEDOUT;
      socklen_t length = sizeof(result);
      if (ready > 0 && ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
        result = errno;
      }
      if (result == 0) {
        break;
      }
      if (result == ECONNREFUSED) {
        return std::optional<UniqueFd>{};
      }
      return Error::from_errno("connect " + path.native(), result);
    }
    return Error::from_errno("connect " + path.native(), error == EAGAIN ? ETIMEDOUT : error);
  }
  return std::optional<UniqueFd>{std::move(fd)};
}

Result<UniqueFd> listen_at(const std::filesystem::path& path) {
  const sockaddr_un address = TRY(socket_address(path));
  struct stat info {};
  // A symbolic link at the path is not a socket to lstat, so it is refused rather than removed.
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      return Error{path.native() + " is in the way and is not a socket"};
    }
    // ENOENT is accepted because the file may vanish between the lstat and the unlink.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Error::from_errno("unlink " + path.native(), errno);
    }
  } else if (errno != ENOENT) {
    return Error::from_errno("lstat " + path.native(), errno);
  }
  UniqueFd fd = TRY(new_socket());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return Error::from_errno("bind " + path.native(), errno);
  }
  if (::listen(fd.get(), LISTEN_BACKLOG) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return Error::from_errno("listen " + path.native(), error);
  }
  return fd;
}

Result<UniqueFd> lock_file(const std::filesystem::path& path, Deadline deadline) {
  // O_NOFOLLOW makes the open fail on a symbolic link instead of locking the link's target; a new
  // file gets mode 0600.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    return Error::from_errno("open " + path.native(), errno);
  }
  // flock has no time limit of its own, so the lock is tried without
  // waiting, again and again, until the deadline.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error != EWOULDBLOCK) {
      return Error::from_errno("flock " + path.native(), error);
    }
    if (passed(deadline)) {
      // With Deadline::max() this is never reached, and the loop waits for as long as the lock is
      // held.
      return Error{"the lock " + path.native() + " stayed held by another start"};
    }
    pause_before_retry(deadline);
  }
  return fd;
}

}  // namespace shell::single_instance
