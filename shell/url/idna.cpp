#include "shell/url/idna.h"

#include "shell/common/ascii.h"
#include "shell/url/host.h"
#include "shell/url/uts46.h"

namespace shell::url::detail {

namespace {

// True when an all-ASCII domain may come out of ToASCII as something other
// than its lower-case form: only a label that starts with the ACE prefix
// "xn--" is changed (decoded and encoded again) or rejected; every other
// ASCII label is valid as it stands once lower-cased.
bool has_ace_label(std::string_view lower) {
  std::size_t start = 0;
  while (start <= lower.size()) {
    if (lower.compare(start, 4, "xn--") == 0) return true;
    const std::size_t dot = lower.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

bool has_forbidden_domain_code_point(std::string_view ascii) {
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(c)) return true;
  }
  return false;
}

}  // namespace

// domain to ASCII
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string lower(domain.size(), '\0');
  bool ascii = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    ascii = ascii && c < 0x80;
    lower[i] = to_ascii_lower(domain[i]);
  }
  std::optional<std::string> result;
  if (ascii) {
    // 1-2. Unicode ToASCII; where it fails on an ASCII domain, the errors
    // are validation errors only and the domain, lower-cased, is kept. The
    // ASCII form of a domain without an ACE label is its lower-case form,
    // so ToASCII only runs when there is one.
    if (has_ace_label(lower)) result = uts46_to_ascii(lower);
    if (!result) result = std::move(lower);
  } else {
    // 2. A domain with non-ASCII code points that ToASCII rejects fails.
    result = uts46_to_ascii(domain);
    if (!result) return std::nullopt;
  }
  // 3. An empty result is failure; 4. so is a forbidden domain code point.
  if (result->empty() || has_forbidden_domain_code_point(*result)) return std::nullopt;
  return result;
}

}  // namespace shell::url::detail
