/*
 * Replaces the start page's one committed application address with the configured one, and refuses
 * a page where that address is missing or appears more than once.
 */
#include "config/tools/start_page.h"

namespace quillory::tools {

shell::Result<std::string> with_app_url(std::string page, std::string_view app_url) {
  const auto first = page.find(COMMITTED_APP_URL);
  if (first == std::string::npos) {
    return shell::Error{"the start page does not hold " + std::string(COMMITTED_APP_URL)};
  }
  // Searching again from just past the first match's start catches any second copy.
  if (page.find(COMMITTED_APP_URL, first + 1) != std::string::npos) {
    return shell::Error{"the start page holds " + std::string(COMMITTED_APP_URL) + " more than once"};
  }
  if (app_url != COMMITTED_APP_URL) {
    page.replace(first, COMMITTED_APP_URL.size(), app_url);
  }
  return page;
}

}  // namespace quillory::tools
