// ASCII character classes and case mapping. Protocol texts (schemes, hosts,
// header names, version identifiers) are compared in ASCII only, whatever
// the locale says, so none of these consult <cctype>.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The predicates take an int so that a parser's end-of-input marker (a
// negative value) can be asked about like any character; a char that holds
// a byte above 0x7F is negative too and is never ASCII.
constexpr bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}

constexpr bool is_ascii_upper_alpha(int c) {
  return c >= 'A' && c <= 'Z';
}

constexpr bool is_ascii_alpha(int c) {
  return is_ascii_upper_alpha(c) || (c >= 'a' && c <= 'z');
}

constexpr bool is_ascii_alphanumeric(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}

constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char to_ascii_lower(char c) {
  return is_ascii_upper_alpha(c) ? static_cast<char>(c + ('a' - 'A')) : c;
}

// `text` with its ASCII upper-case letters lowered; every other byte, those
// of multi-byte UTF-8 sequences included, is kept as it is.
inline std::string to_ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = to_ascii_lower(c);
  return lower;
}

}  // namespace shell
