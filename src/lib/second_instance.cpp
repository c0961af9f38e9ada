#include "src/lib/second_instance.h"

namespace quillory {

// Placeholder until second launches land.
void on_second_instance(const shell::ShellHandle& /*handle*/, std::vector<std::string> /*args*/,
                        std::string /*cwd*/) {}

}  // namespace quillory
