// Byte-level helpers of the URL Standard: the percent-encode sets and
// percent encoding and decoding. The UTF-8 decoder that makes any byte
// string valid UTF-8 is the shell's common one (shell/common/utf8.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/common/hex.h"
#include "shell/common/utf8.h"

namespace shell::url::detail {

// The percent-encode sets, each a superset of the one before it except
// where noted.
enum class EncodeSet : std::uint8_t {
  C0Control = 1U << 0,
  Fragment = 1U << 1,      // C0 control and space " < > `
  Query = 1U << 2,         // C0 control and space " # < >
  SpecialQuery = 1U << 3,  // query and '
  Path = 1U << 4,          // query and ? ^ ` { }
  Userinfo = 1U << 5,      // path and / : ; = @ [ \ ] |
  Component = 1U << 6,     // userinfo and $ % & + ,
};

namespace tables {
constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(set);
}

constexpr std::uint8_t sets_of(unsigned c) {
  std::uint8_t mask = 0;
  auto in = [c](std::string_view chars) {
    return chars.find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (c < 0x20 || c > 0x7E) mask |= bit(EncodeSet::C0Control);
  const bool query = (mask != 0) || in(" \"#<>");
  if ((mask != 0) || in(" \"<>`")) mask |= bit(EncodeSet::Fragment);
  if (query) mask |= bit(EncodeSet::Query);
  if (query || c == '\'') mask |= bit(EncodeSet::SpecialQuery);
  const bool path = query || in("?^`{}");
  const bool userinfo = path || in("/:;=@[\\]|");
  const bool component = userinfo || in("$%&+,");
  if (path) mask |= bit(EncodeSet::Path);
  if (userinfo) mask |= bit(EncodeSet::Userinfo);
  if (component) mask |= bit(EncodeSet::Component);
  return mask;
}

struct Table {
  std::uint8_t mask[256];
};

constexpr Table make_table() {
  Table table{};
  for (unsigned c = 0; c < 256; ++c) table.mask[c] = sets_of(c);
  return table;
}

inline constexpr Table ENCODE_TABLE = make_table();
}  // namespace tables

inline bool in_set(unsigned char c, EncodeSet set) {
  return (tables::ENCODE_TABLE.mask[c] & static_cast<std::uint8_t>(set)) != 0;
}

// Appends valid UTF-8 `bytes`, percent-encoding those in `set`. Encoding each
// byte of a multi-byte sequence is the same as the Standard's UTF-8
// percent-encoding of its code point, since every set holds all bytes above
// 0x7E.
inline void append_encoded(std::string_view bytes, EncodeSet set, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (in_set(c, set)) {
      out.append(bytes.data() + run, i - run);
      append_percent_encoded_byte(c, out);
      run = i + 1;
    }
  }
  out.append(bytes.data() + run, bytes.size() - run);
}

// Percent-decoding of the URL Standard: "%" followed by two hex digits
// becomes that byte; anything else is kept as it is.
std::string percent_decode(std::string_view bytes);

}  // namespace shell::url::detail
