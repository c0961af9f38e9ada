// Where the running program's executable lies.
#pragma once

#include <filesystem>

#include "shell/common/result.h"

namespace shell {

// The running executable's path: the target of /proc/self/exe. Fails when
// the link cannot be read, and when the file it named has since been
// removed or replaced (an update puts a new bundle in place), since the path
// then leads to another program or to nothing.
Result<std::filesystem::path> running_executable();

}  // namespace shell
