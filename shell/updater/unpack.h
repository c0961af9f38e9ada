// Unpacking an update package (a gzip-compressed tar archive with one
// top-level folder) from memory into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "shell/common/result.h"

namespace shell::updater {

// Writes every entry of `package` below `into`, in archive order, with the
// first component of its path dropped, so that the content of the archive's
// top-level folder becomes the content of `into`. `into` must be a folder
// reached through no symbolic link (a canonical path).
//
// The archive must hold one top-level folder: an entry beside it (a file at
// the archive's root, a second folder) fails the unpacking rather than
// being skipped. Only regular files, folders and symbolic links are
// written; a device node, FIFO or socket fails the unpacking. Set-id bits
// are dropped. An entry whose path an earlier entry took replaces it, as
// tar does. Any error while writing, a full disk among them, fails the
// unpacking. Nothing is synced here.
//
// The package must be exactly one gzip member, and all of it is checked:
// damaged deflate data, a CRC-32 or length in its trailer that does not
// match, and any data after it fail the unpacking, though only after
// entries before the damage may have been written.
//
// Although the package's signature has been checked by then, nothing in it
// may reach outside `into`: an entry with an absolute path or a ".."
// component, a hard link to such a path, a symbolic link whose target is
// absolute or climbs above `into` (checked again for a hard link to a
// symbolic link, at the hard link's place), and any write through a
// symbolic link are refused, and the unpacking fails.
//
// `modes` says where the permission bits come from.
enum class Modes {
  // The package's, less what the process's umask takes away: a bundle of
  // the user's own.
  MaskedByUmask,
  // The package's exactly, whatever the umask, set-id and sticky bits
  // dropped: a bundle that every user of the machine runs.
  FromPackage,
};

Result<void> unpack_package(std::span<const std::uint8_t> package, const std::filesystem::path& into,
                            Modes modes = Modes::MaskedByUmask);

}  // namespace shell::updater
