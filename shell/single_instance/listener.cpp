#include "shell/single_instance/listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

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
  UniqueFd wake_read(pipe_fds[0]);
  UniqueFd wake_write(pipe_fds[1]);
  std::unique_ptr<Listener> listener(new Listener(std::move(listening), std::move(wake_read),
                                                  std::move(wake_write), std::move(path), info.st_dev,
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

namespace {

// How many connections are read at once. More wait in the listening queue
// until one of these is done or has run out of time.
constexpr std::size_t MAX_READING = 64;

}  // namespace

Listener::Progress Listener::read_available(Reading& reading) {
  char buffer[16384];
  while (true) {
    const ssize_t got = ::recv(reading.connection.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got == 0) {
      return Progress::Complete;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      // A broken connection: what came is not a whole message.
      return errno == EAGAIN ? Progress::Open : Progress::Dropped;
    }
    reading.message.append(buffer, static_cast<std::size_t>(got));
    if (reading.message.size() > MAX_HANDOVER_BYTES) {
      return Progress::Dropped;
    }
  }
}

// One thread serves every connection at once with poll, each with its own
// deadline, so that a silent or slow peer holds up no one but itself. The
// callback runs on this thread, so two hand-overs are never handed on at the
// same time.
void Listener::run() {
  std::vector<Reading> readings;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    // Connections whose time is up are closed unread.
    std::erase_if(readings, [&](const Reading& r) { return r.deadline <= now; });
    int timeout = -1;
    for (const Reading& r : readings) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(r.deadline - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }

    std::vector<pollfd> fds;
    fds.push_back({wake_read_.get(), POLLIN, 0});
    fds.push_back({listening_.get(), static_cast<short>(readings.size() < MAX_READING ? POLLIN : 0), 0});
    for (const Reading& r : readings) {
      fds.push_back({r.connection.get(), POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[0].revents != 0) {
      return;
    }
    if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
      return;
    }

    // Finished messages are handed on in the order the connections came.
    std::vector<Reading> complete;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      if (fds[i + 2].revents == 0) {
        continue;
      }
      const Progress progress = read_available(readings[i]);
      if (progress != Progress::Open) {
        if (progress == Progress::Complete) {
          complete.push_back(std::move(readings[i]));
        }
        readings[i].connection.reset();
      }
    }
    std::erase_if(readings, [](const Reading& r) { return !r.connection.valid(); });
    for (Reading& done : complete) {
      done.connection.reset();
      hand_on(done.message);
    }

    if ((fds[1].revents & POLLIN) != 0) {
      accept_waiting(readings);
    }
  }
}

void Listener::accept_waiting(std::vector<Reading>& readings) {
  while (readings.size() < MAX_READING) {
    UniqueFd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection.valid()) {
      // A connection that went away before it was taken, an interruption,
      // or a lack of descriptors that may pass: none of them ends listening.
      if (errno == EINTR) {
        continue;
      }
      if (errno != ECONNABORTED && errno != EAGAIN) {
        pollfd wake{wake_read_.get(), POLLIN, 0};
        ::poll(&wake, 1, 100);
      }
      return;
    }
    const Result<uid_t> peer = peer_uid(connection.get());
    if (peer.is_error() || peer.value() != options_.uid) {
      continue;
    }
    readings.push_back(
        Reading{std::move(connection), {}, std::chrono::steady_clock::now() + options_.read_timeout});
  }
}

void Listener::hand_on(std::string_view message) {
  std::optional<Handover> handover = decode_handover(message);
  if (handover) {
    on_handover_(std::move(*handover));
  }
}

}  // namespace shell::single_instance
