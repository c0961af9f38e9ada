/*
 * Writes a whole buffer by looping over short writes, using send on sockets and write otherwise,
 * and polling for room until the deadline whenever the descriptor reports EAGAIN.
 */
#include "shell/common/write_all.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace shell {

Result<void> write_all(int fd, std::string_view bytes, Deadline deadline) {
  struct stat info {};
  // When fstat fails, the descriptor is treated as no socket and written with plain write.
  const bool socket = ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
  while (!bytes.empty()) {
    const ssize_t written = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                   : ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno != EAGAIN) {
        return Error::from_errno(socket ? "send" : "write", errno);
      }
      // The reader has not taken what was written so far: wait for room.
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, poll_timeout(deadline)) == 0) {
        return Error::from_errno(socket ? "send" : "write", ETIMEDOUT);
      }
      continue;
    }
    // After a short write, say 3 of 10 bytes, the other 7 are tried on the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

}  // namespace shell
