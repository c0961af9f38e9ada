/*
 * Parses a host as the URL Standard does. Bracketed input goes to the IPv6 parser and comes back
 * in compressed form. For opaque hosts, forbidden host code points are rejected and the rest is
 * percent-encoded. Other input is percent-decoded, repaired to valid UTF-8 and passed through
 * domain_to_ascii. When the result ends in a number, it must then parse as IPv4 and is serialized
 * as dotted decimal. Only parse_host is visible outside; the parsers and serializers beside it are
 * its private steps.
 */
#include "shell/url/host.h"

#include <array>
#include <cstdint>

#include "shell/url/encoding.h"
#include "shell/url/idna.h"

namespace shell::url::detail {

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// IPv4 number parser. Values above 2^32 saturate, since any such number
// makes the address fail anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part fails the whole address, e.g. the middle of "1..2".
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // A "0x" prefix means hex and a lone leading "0" means octal: "012" is 10, "0x1F" is 31, while
  // "0" stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" is the number 0.
  if (input.empty()) return 0;
  // The cap is far above any valid part, and value * 16 + digit starting from 2^40 cannot overflow
  // 64 bits, so arbitrarily long digit strings stay safe to accumulate.
  constexpr std::uint64_t CAP = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (c >= '0' && c < static_cast<char>('0' + (radix == 16 ? 10 : radix))) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > CAP) value = CAP;
  }
  return value;
}

// ends in a number checker
bool ends_in_a_number(std::string_view input) {
  // One trailing dot is ignored, so "1.2.3.4." checks "4", and a lone "." is not a number.
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // An all-decimal last label answers at once; otherwise "0x1f" counts through the number parser
  // but "com" does not.
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// IPv4 parser, returning the address or nothing.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A fifth part fails, e.g. "1.2.3.4.5".
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out += '.';
  }
}

using Ipv6 = std::array<std::uint16_t, 8>;

// IPv6 parser.
std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
  auto eof = [&] { return pointer >= n; };

  // A leading colon must be "::"; "::1" starts at piece 1 with the compression point there.
  if (at(pointer) == ':' && !eof()) {
    if (at(pointer + 1) != ':' || pointer + 1 >= n) return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (!eof()) {
    if (piece_index == 8) return std::nullopt;
    // A colon at the start of a piece means "::", allowed only once.
    if (input[pointer] == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read; a fifth fails at the separator check below.
    while (length < 4 && !eof() && is_ascii_hex_digit(input[pointer])) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    // An embedded IPv4 address rewinds over the digits read as hex. It needs two free pieces,
    // hence piece_index at most 6, and takes exactly four decimal numbers of up to 255 without
    // leading zeros, so "01" fails.
    if (!eof() && input[pointer] == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[pointer] == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_ascii_digit(input[pointer])) return std::nullopt;
        while (!eof() && is_ascii_digit(input[pointer])) {
          const int number = input[pointer] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two numbers pack into one piece: "1.2" gives 0x0102.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A colon must be followed by more input, so "1:" fails.
    if (!eof() && input[pointer] == ':') {
      ++pointer;
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // The pieces after the compression point move to the end: "1::2" parses as [1,2,0,...],
  // piece_index 2, compress 1; one swap gives [1,0,0,0,0,0,0,2].
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::", all eight pieces are required.
    return std::nullopt;
  }
  return address;
}

void serialize_ipv6(const Ipv6& address, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting best at 1 skips single zeros, and the strict comparison keeps the earlier of equal
  // runs. For [1,0,0,0,0,0,0,2] this prints "1::2", and all zeros print "::".
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Each piece prints in lower-case hex without leading zeros, while a zero piece still prints
      // "0".
      if (digit != 0 || started || shift == 0) {
        out += LOWER_HEX_DIGITS[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
}

// opaque-host parser
std::optional<std::string> parse_opaque_host(std::string_view input) {
  // "%" is not forbidden here, so opaque hosts keep their percent escapes as written.
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  // The C0 control set also covers DEL and every byte above 0x7E, so these come out
  // percent-encoded.
  append_encoded(input, EncodeSet::C0Control, out);
  return out;
}

}  // namespace

// host parser
std::optional<std::string> parse_host(std::string_view input, HostKind kind) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    std::string out = "[";
    serialize_ipv6(*address, out);
    out += ']';
    return out;
  }
  // Opaque hosts are handled only after the bracket check, so non-special schemes still take IPv6
  // literals.
  if (kind == HostKind::Opaque) return parse_opaque_host(input);

  // domain is the UTF-8 decode without BOM of the percent-decoding of input.
  std::optional<std::string> ascii;
  // Without "%" the decoding would change nothing, and the input is already valid UTF-8.
  if (input.find('%') == std::string_view::npos) {
    ascii = domain_to_ascii(input);
  } else {
    std::string decoded = percent_decode(input);
    // Decoded escapes such as "%FF" can form invalid UTF-8, which domain_to_ascii does not accept.
    if (!is_valid_utf8(decoded)) decoded = repair_utf8(decoded);
    ascii = domain_to_ascii(decoded);
  }
  if (!ascii) return std::nullopt;
  // A domain whose last label is numeric must be a valid IPv4 address or the host fails: "foo.1"
  // fails, while "example.com" passes through unchanged.
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    std::string out;
    serialize_ipv4(*address, out);
    return out;
  }
  return ascii;
}

}  // namespace shell::url::detail
