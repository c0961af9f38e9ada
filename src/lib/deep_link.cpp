#include "src/lib/deep_link.h"

namespace quillory {

// Placeholder until sign-in links land.
void handle_deep_link_urls(const shell::ShellHandle& /*handle*/, std::vector<shell::url::Url> /*urls*/) {}

}  // namespace quillory
