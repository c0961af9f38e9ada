// Punycode (RFC 3492) with the parameters IDNA uses, in time that grows as
// n log n with the label's length rather than with its square.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

// Encodes `input` (code points up to U+10FFFF). Nothing when a delta
// overflows 32 bits, which RFC 3492 makes a failure.
std::optional<std::string> punycode_encode(std::u32string_view input);

// Decodes `input`, the part of an ACE label after "xn--". Nothing on a
// non-basic code point, a bad digit, a truncated number, an overflow, or a
// result beyond U+10FFFF. Upper-case digits read as lower-case ones.
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace shell::url::detail
