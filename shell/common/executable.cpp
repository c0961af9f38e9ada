#include "shell/common/executable.h"

#include <string_view>
#include <system_error>

namespace shell {

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return Error{"cannot resolve the running executable: " + error.message()};
  }
  // The kernel marks an image whose file has been removed or replaced.
  constexpr std::string_view DELETED_SUFFIX = " (deleted)";
  if (path.native().ends_with(DELETED_SUFFIX)) {
    return Error{"the running executable has been removed: " + path.native()};
  }
  return path;
}

}  // namespace shell
