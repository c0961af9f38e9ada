#include "shell/url/idna.h"

#include "shell/url/host.h"

#include <unicode/uidna.h>

#include <cassert>
#include <climits>

namespace shell::url::detail {

namespace {

bool has_forbidden_domain_code_point(std::string_view ascii) {
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(c)) return true;
  }
  return false;
}

// ICU reports every UTS #46 check it makes; these are the ones the URL
// Standard switches off (CheckHyphens and VerifyDnsLength are false).
constexpr std::uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// One UTS #46 processor for the whole program. ICU's processor is immutable
// once opened and may be used from several threads at once.
const UIDNA* processor() {
  static const UIDNA* const INSTANCE = [] {
    UErrorCode status = U_ZERO_ERROR;
    // UseSTD3ASCIIRules is off by leaving out UIDNA_USE_STD3_RULES.
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    assert(U_SUCCESS(status));
    return idna;
  }();
  return INSTANCE;
}

// True when an all-ASCII domain needs full UTS #46 processing: only a label
// that starts with the ACE prefix "xn--" can change or fail; every other
// ASCII label is merely lower-cased.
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

std::optional<std::string> icu_to_ascii(std::string_view domain) {
  if (domain.size() > INT_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int length = uidna_nameToASCII_UTF8(processor(), domain.data(), static_cast<int>(domain.size()),
                                              out.data(), static_cast<int>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~IGNORED_ERRORS) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace

// domain to ASCII, with beStrict false.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // The common case, ASCII without an ACE label, only needs lower-casing;
  // that is done in the same pass that looks for anything else.
  std::string lower(domain.size(), '\0');
  bool ascii = true;
  bool forbidden = false;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    ascii = ascii && c < 0x80;
    forbidden = forbidden || is_forbidden_domain_code_point(c);
    lower[i] = static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
  }
  if (ascii && !has_ace_label(lower)) {
    // 3. An empty result is failure; 4. so is a forbidden domain code point.
    if (lower.empty() || forbidden) return std::nullopt;
    return lower;
  }
  auto result = icu_to_ascii(ascii ? std::string_view(lower) : domain);
  if (!result || result->empty() || has_forbidden_domain_code_point(*result)) return std::nullopt;
  return result;
}

}  // namespace shell::url::detail
