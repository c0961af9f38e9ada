/*
 * Tells whether a folder is marked as a bundle, following symbolic links, and whether an unpacked
 * update's executable and mark are themselves regular files, checked with lstat.
 */
#include "shell/updater/bundle.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace shell::updater {
namespace {

// lstat: a symbolic link in the bundle's place counts as what it is.
bool is_plain_file(const std::filesystem::path& path, mode_t* mode = nullptr) {
  struct stat info {};
  // A failed lstat or any file that is not regular gives false and leaves mode unset.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (mode != nullptr) *mode = info.st_mode;
  return true;
}

}  // namespace

bool is_marked_bundle(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code overload yields false instead of throwing.
  return std::filesystem::is_regular_file(folder / BUNDLE_MARKER, error);
}

Result<void> check_bundle_layout(const std::filesystem::path& folder) {
  mode_t mode = 0;
  // Any one execute bit is enough: mode 0744 passes.
  if (!is_plain_file(folder / BUNDLE_EXECUTABLE, &mode) || (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
    return Error{std::string("the update holds no executable file \"") + BUNDLE_EXECUTABLE +
                 "\" in its top-level folder"};
  }
  if (!is_plain_file(folder / BUNDLE_MARKER)) {
    return Error{std::string("the update holds no mark \"") + BUNDLE_MARKER + "\" in its top-level folder"};
  }
  return success();
}

}  // namespace shell::updater
