#include "src/lib/deep_link.h"

#include <string>
#include <string_view>

#include "config/app_context.h"
#include "config/settings.h"
#include "shell/common/ascii.h"
#include "shell/common/ignored_error.h"

namespace quillory {
namespace {

bool is_verifier_char(char c) {
  return shell::is_ascii_alphanumeric(c) || c == '-' || c == '_';
}

// The verifier of a sign-in link, or nothing when the link is not one or its
// verifier is malformed.
std::optional<std::string> sign_in_verifier(const shell::url::Url& url) {
  if (url.scheme() != DEEP_LINK_SCHEME) {
    return std::nullopt;
  }
  // The parser keeps the host of a non-special scheme as written, so "AUTH"
  // is not "auth".
  if (!url.host() || *url.host() != "auth") {
    return std::nullopt;
  }
  // Only the first "verifier" pair counts, even when a later one would pass.
  for (auto& [name, value] : shell::url::parse_urlencoded(url.query().value_or(""))) {
    if (name != "verifier") {
      continue;
    }
    if (value.empty() || value.size() > MAX_VERIFIER_LEN) {
      return std::nullopt;
    }
    for (const char c : value) {
      if (!is_verifier_char(c)) {
        return std::nullopt;
      }
    }
    return std::move(value);
  }
  return std::nullopt;
}

}  // namespace

// The list is taken over: the caller hands its batch on and keeps nothing.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void handle_deep_link_urls(const shell::ShellHandle& handle, std::vector<shell::url::Url> urls) {
  for (const auto& url : urls) {
    const std::optional<std::string> verifier = sign_in_verifier(url);
    if (!verifier) {
      continue;
    }
    const std::optional<shell::Window> window = handle.find_window(MAIN_WINDOW_LABEL);
    if (!window) {
      continue;
    }
    // The verifier holds only letters, digits, "-" and "_", so it goes into
    // the query as it is.
    const std::string login =
        std::string(settings::SITE_ORIGIN) + "/login?neon_auth_session_verifier=" + *verifier;
    if (const std::optional<shell::url::Url> target = shell::url::parse(login)) {
      shell::ignore_error("opening the sign-in page", window->navigate(*target));
    }
    shell::ignore_error("unminimizing the window", window->unminimize());
    shell::ignore_error("focusing the window", window->set_focus());
  }
}

}  // namespace quillory
