// Domain to ASCII of the URL Standard: UTS #46 processing with the Standard's
// options (non-transitional, CheckHyphens off, CheckBidi and CheckJoiners on,
// UseSTD3ASCIIRules off, VerifyDnsLength off).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

// `domain` is valid UTF-8. Returns the ASCII form, or nothing on failure
// (including an empty result and forbidden domain code points).
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace shell::url::detail
