// What a bundle is: the folder that holds the program's executable and
// everything it ships beside it, as installing lays it out and as an update
// package must carry it.
#pragma once

#include <filesystem>

#include "shell/common/result.h"

namespace shell::updater {

// The install step marks a bundle with this file at its root (content: the
// bundle identifier), and the updater replaces no folder that lacks it, so
// that a program copied into a shared folder such as /usr/bin can never
// have the whole folder replaced.
inline constexpr char BUNDLE_MARKER[] = ".quillory-bundle";

// The program's executable at the bundle's root.
inline constexpr char BUNDLE_EXECUTABLE[] = "quillory";

// The program beside it that installs an update with administrator rights
// where the user may not write the bundle's folder (privileged.h).
inline constexpr char UPDATE_HELPER[] = "quillory-update-helper";

// Whether `folder` carries the mark as a regular file (or a link to one).
bool is_marked_bundle(const std::filesystem::path& folder);

// Checks an unpacked update before it may take the installed bundle's
// place: it must hold the executable as a regular file with an execute bit
// and the mark as a regular file (neither through a symbolic link), or the
// program could not start from it and no later update could repair it.
Result<void> check_bundle_layout(const std::filesystem::path& folder);

}  // namespace shell::updater
