#include <cstdlib>

#include "shell/app/shell_handle.h"

namespace shell {

// Placeholder until restarting lands.
void ShellHandle::restart_application() const { std::exit(0); }

}  // namespace shell
