#include "shell/single_instance/listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "shell/single_instance/channel.h"

namespace shell::single_instance {

Result<std::unique_ptr<Listener>> Listener::start(UniqueFd listening, std::filesystem::path path,
                                                  Options options, Callback on_handover) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Error::from_errno("stat " + path.native(), errno);
  }
  // Non-blocking, so that a connection that goes away between poll and
  // accept cannot leave the thread stuck in accept.
  const int flags = ::fcntl(listening.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listening.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return Error::from_errno("fcntl O_NONBLOCK", errno);
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return Error::from_errno("pipe2", errno);
  }
  std::unique_ptr<Listener> listener(new Listener(std::move(listening), UniqueFd(pipe_fds[0]),
                                                  UniqueFd(pipe_fds[1]), std::move(path), info.st_dev,
                                                  info.st_ino, options, std::move(on_handover)));
  // A thread that cannot be started leaves the program without a listener,
  // not without a program: the caller carries on as an instance of its own.
  try {
    listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return Error{std::string("cannot start the listener thread: ") + error.what()};
  }
  return listener;
}

Listener::Listener(UniqueFd listening, UniqueFd wake_read, UniqueFd wake_write, std::filesystem::path path,
                   dev_t device, ino_t inode, Options options, Callback on_handover)
    : listening_(std::move(listening)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)),
      path_(std::move(path)),
      device_(device),
      inode_(inode),
      options_(options),
      on_handover_(std::move(on_handover)) {}

Listener::~Listener() {
  stop();
}

void Listener::stop() {
  if (!thread_.joinable()) {
    return;
  }
  // Closing the pipe's write end wakes the thread's poll with a hang-up.
  wake_write_.reset();
  thread_.join();
  listening_.reset();
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

void Listener::run() {
  while (true) {
    pollfd fds[2] = {{listening_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
      return;
    }
    UniqueFd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      // A connection that went away before it was taken, an interruption,
      // or a lack of descriptors that may pass: none of them ends listening.
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
        ::poll(fds + 1, 1, 100);
      }
      continue;
    }
    serve(std::move(connection));
  }
}

void Listener::serve(UniqueFd connection) {
  const Result<uid_t> peer = peer_uid(connection.get());
  if (peer.is_error() || peer.value() != options_.uid) {
    return;
  }
  // The whole message must arrive before the deadline, however it is cut
  // into pieces.
  const auto deadline = std::chrono::steady_clock::now() + options_.read_timeout;
  std::string message;
  char buffer[16384];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return;
    }
    pollfd fd{connection.get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return;
    }
    const ssize_t got = ::recv(connection.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got == 0) {
      break;
    }
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      // A broken connection: what came is not a whole message.
      return;
    }
    message.append(buffer, static_cast<std::size_t>(got));
    if (message.size() > MAX_HANDOVER_BYTES) {
      return;
    }
  }
  connection.reset();
  std::optional<Handover> handover = decode_handover(message);
  if (handover) {
    on_handover_(std::move(*handover));
  }
}

}  // namespace shell::single_instance
