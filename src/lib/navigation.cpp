/*
 * Decides where the main window may go: is_in_app_url sorts a URL by scheme and exact host, and
 * on_main_navigation keeps matches in the window and passes every other URL to the system.
 */
#include "src/lib/navigation.h"

#include <string>

#include "config/settings.h"
#include "shell/app/local_content.h"
#include "shell/common/ignored_error.h"

namespace quillory {

bool is_in_app_url(const shell::url::Url& url) {
  std::string_view scheme = url.scheme();
  const auto& host = url.host();
  if (scheme == "https") {
    return host && (*host == settings::SITE_HOST || *host == std::string("www.") + settings::SITE_HOST ||
                    *host == shell::LOCAL_CONTENT_HOST);
  }
  // Plain http is accepted only for the local content host, never for the site.
  if (scheme == "http") return host && *host == shell::LOCAL_CONTENT_HOST;
  return scheme == shell::LOCAL_ASSET_SCHEME;
}

bool on_main_navigation(const shell::ShellHandle& handle, const shell::url::Url& url) {
  if (is_in_app_url(url)) return true;
  shell::ignore_error("handing an address to the system",
                      handle.open_with_default_handler(url.href(), std::nullopt));
  return false;
}

}  // namespace quillory
