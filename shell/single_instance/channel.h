// Where the single-instance channel lives, and the checks that keep it
// private to one user.
//
// The channel is a Unix stream socket. It lives in $XDG_RUNTIME_DIR when that
// is set (a folder the system makes for the user alone), otherwise in a
// folder of its own under the system's temporary folder, which this code
// creates with mode 0700 and, before every use, checks to be a real folder
// owned by the user and closed to everyone else. The file names follow the
// program's bundle identifier, so that two programs, or two builds with
// different identifiers, never meet.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/common/deadline.h"
#include "shell/common/result.h"
#include "shell/common/unique_fd.h"
#include "shell/common/write_all.h"

namespace shell::single_instance {

// What the channel's place depends on, taken from the process by current()
// and given by hand in tests.
struct ChannelEnvironment {
  // $XDG_RUNTIME_DIR; only an absolute path counts.
  std::optional<std::string> runtime_dir;
  // $TMPDIR when it is an absolute path, otherwise "/tmp".
  std::string temp_dir;
  uid_t uid = 0;

  static ChannelEnvironment current();
};

// The identifier with every "." and "-" replaced by "_", then "_si".
std::string channel_stem(std::string_view bundle_identifier);

// The socket's path: <runtime dir>/<stem>.sock, or
// <temp dir>/<stem>-<uid>/<stem>.sock after making sure that folder is
// private. An error when the private folder cannot be made or fails a check,
// or when the path is too long for a socket address.
Result<std::filesystem::path> channel_path(std::string_view bundle_identifier, const ChannelEnvironment& env);

// Creates `folder` with mode 0700 if it is missing, then checks that it is
// a folder (not a symbolic link), owned by `uid`, that no one else may read,
// write or enter.
Result<void> ensure_private_folder(const std::filesystem::path& folder, uid_t uid);

// The effective user id of the process at the other end of a connected Unix
// socket, as the kernel recorded it when the connection (or, seen from the
// connecting side, the listening socket) was made.
Result<uid_t> peer_uid(int fd);

// Connects to the socket at `path`. Nothing when no one listens there: no
// such file, or a file that refuses the connection (left by a run that
// ended without clean-up). While the listener's queue of connections is
// full, tries again until `deadline`, then fails. The descriptor is
// non-blocking.
Result<std::optional<UniqueFd>> connect_to(const std::filesystem::path& path,
                                           Deadline deadline = Deadline::max());

// Binds a listening socket at `path`, first removing a stale socket file
// that is there. A file there that is not a socket is left alone and the
// bind fails.
Result<UniqueFd> listen_at(const std::filesystem::path& path);

// Takes an exclusive lock on `path` (created with mode 0600 if missing),
// waiting for whoever holds it until `deadline`, so that two starts at the
// same moment cannot both decide that nobody listens and replace each
// other's socket. The lock goes with the descriptor.
Result<UniqueFd> lock_file(const std::filesystem::path& path, Deadline deadline = Deadline::max());

}  // namespace shell::single_instance
