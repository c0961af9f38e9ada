// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

#include "shell/common/deadline.h"
#include "shell/common/result.h"

namespace shell {

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
// A socket is written without blocking and with MSG_NOSIGNAL, so that a
// peer that has gone away gives an error instead of killing the program with
// SIGPIPE; whenever a descriptor has no room, the write waits for it until
// `deadline` and then fails with ETIMEDOUT.
Result<void> write_all(int fd, std::string_view bytes, Deadline deadline = Deadline::max());

}  // namespace shell
