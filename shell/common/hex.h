// Hexadecimal digits in both directions, and the "%XX" escape built on them.
#pragma once

#include <string>

#include "shell/common/ascii.h"

namespace shell {

inline constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";
inline constexpr char LOWER_HEX_DIGITS[] = "0123456789abcdef";

// The value of a hex digit; `c` must be one (is_ascii_hex_digit).
constexpr int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Appends `byte` as "%" and two upper-case hex digits, the form that both
// the URL Standard and RFC 3986 recommend.
inline void append_percent_encoded_byte(unsigned char byte, std::string& out) {
  const char encoded[3] = {'%', UPPER_HEX_DIGITS[byte >> 4], UPPER_HEX_DIGITS[byte & 0xF]};
  out.append(encoded, 3);
}

}  // namespace shell
