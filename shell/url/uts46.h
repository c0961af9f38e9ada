// Unicode IDNA Compatibility Processing (UTS #46): ToASCII with the options
// the URL Standard sets: CheckHyphens, UseSTD3ASCIIRules, VerifyDnsLength,
// Transitional_Processing and IgnoreInvalidPunycode false; CheckBidi and
// CheckJoiners true. The mapping data and character classes come from the
// generated tables of unicode_data.h; normalization from ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

// `domain` is valid UTF-8. The ASCII form, or nothing when processing
// records an error. Time grows as n log n with the domain's length.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace shell::url::detail
