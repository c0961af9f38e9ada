// Putting an unpacked update in place of the installed bundle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "shell/common/result.h"
#include "shell/updater/unpack.h"

namespace shell::updater {

// The system calls of the replacement that tests make fail on purpose.
// Each returns 0 or an errno value.
struct SystemCalls {
  // Swaps two paths in one step (renameat2 with RENAME_EXCHANGE).
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> exchange;
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // mkdtemp: fills in the "XXXXXX" at the end of `pattern`.
  std::function<int(std::string& pattern)> make_temp_dir;
  // fsync of a file or folder, opened without following a symbolic link.
  std::function<int(const std::filesystem::path& path)> sync;
  // syncfs of the filesystem that holds the open folder `folder`: writes
  // all it has cached to the disk and reports any error in writing back
  // since the folder was opened.
  std::function<int(int folder)> sync_file_system;
  // The program that runs the move with administrator rights.
  std::filesystem::path pkexec;
};

const SystemCalls& real_system_calls();

// What replace_bundle needs beyond the package.
struct ReplaceOptions {
  // Base64 of the package's signature file and the version the manifest
  // announced. Where the user may not write beside the bundle, they go with
  // the package to the bundle's update helper, which checks them itself
  // before it installs the package with administrator rights; without them
  // the update fails there instead.
  std::string signature;
  std::string version;
  Modes modes = Modes::MaskedByUmask;
};

// Unpacks `package` and puts it in place of `bundle`.
//
// What was unpacked must be a bundle (check_bundle_layout) before anything
// moves; it takes the installed bundle folder's permissions once it is
// unpacked, and its filesystem is synced to the disk before the swap, the
// bundle's folder after it, so that a power loss cannot leave empty files
// in an installed bundle.
//
// The two working folders are made beside the bundle, so that every move is
// a rename on one filesystem (the system's temporary folder is often a
// tmpfs). The unpacked folder and the bundle are swapped in one step where
// the filesystem allows it, so that there is no moment without a bundle;
// otherwise the bundle is moved aside first and moved back should the new
// one fail to take its place. When the user may not write beside the
// bundle, nothing is unpacked here: pkexec runs the bundle's update helper,
// which installs the package as root (privileged.h). The working folders are removed on
// every outcome, except when an old bundle could not be moved back: then its
// folder is kept and the error names it.
Result<void> replace_bundle(const std::filesystem::path& bundle, std::span<const std::uint8_t> package,
                            const SystemCalls& calls = real_system_calls(),
                            const ReplaceOptions& options = {});

// Removes the working folders that an interrupted update (the process
// killed while unpacking or swapping) left beside `bundle`: only folders
// with the names this program makes, only those the user owns, and only
// while `bundle` is a marked bundle, since otherwise one of them may hold
// the only copy of it.
void remove_leftovers(const std::filesystem::path& bundle);

}  // namespace shell::updater
