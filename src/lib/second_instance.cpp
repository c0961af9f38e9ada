#include "src/lib/second_instance.h"

#include "config/app_context.h"
#include "shell/common/ignored_error.h"

namespace quillory {

// The arguments and the working directory of the second launch are not
// used: a sign-in link among the arguments reaches the program through the
// deep-link service instead. Both are taken over and released here.
// NOLINTBEGIN(performance-unnecessary-value-param)
void on_second_instance(const shell::ShellHandle& handle, std::vector<std::string> /*args*/,
                        std::string /*cwd*/) {
  // NOLINTEND(performance-unnecessary-value-param)
  const std::optional<shell::Window> window = handle.find_window(MAIN_WINDOW_LABEL);
  if (!window) {
    return;
  }
  shell::ignore_error("unminimizing the window", window->unminimize());
  shell::ignore_error("focusing the window", window->set_focus());
}

}  // namespace quillory
