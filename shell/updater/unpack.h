// Unpacking an update package (a gzip-compressed tar archive with one
// top-level folder) from memory into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
// are dropped. Any error while writing, a full disk among them, fails the
// unpacking. Files are not synced here; `on_file`, when given, is told of
// each regular file with content once it is written whole, so that the
// caller can sync it while the unpacking goes on.
//
// Although the package's signature has been checked by then, nothing in it
// may reach outside `into`: an entry with an absolute path or a ".."
// component, a hard link to such a path, a symbolic link whose target is
// absolute or climbs above `into`, and any write through a symbolic link
// are refused, and the unpacking fails.
using FileWritten = std::function<void(const std::filesystem::path& file)>;

Result<void> unpack_package(std::span<const std::uint8_t> package, const std::filesystem::path& into,
                            const FileWritten& on_file = {});

}  // namespace shell::updater
