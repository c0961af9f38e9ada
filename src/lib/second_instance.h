#pragma once

#include <string>
#include <vector>

#include "shell/app/shell_handle.h"

namespace quillory {

// Brings the main window forward when the program is started again.
void on_second_instance(const shell::ShellHandle& handle, std::vector<std::string> args, std::string cwd);

}  // namespace quillory
