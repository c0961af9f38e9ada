// The host parser of the URL Standard and the host serializer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

enum class HostKind { Special, Opaque };

namespace tables {
inline constexpr std::uint8_t FORBIDDEN_HOST = 1;
inline constexpr std::uint8_t FORBIDDEN_DOMAIN = 2;

// One lookup per byte: every byte of a domain goes through these checks.
inline constexpr auto FORBIDDEN = [] {
  std::array<std::uint8_t, 256> flags{};
  for (const char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    flags[static_cast<unsigned char>(c)] = FORBIDDEN_HOST | FORBIDDEN_DOMAIN;
  }
  for (unsigned c = 0; c <= 0x1F; ++c) flags[c] |= FORBIDDEN_DOMAIN;
  flags['%'] |= FORBIDDEN_DOMAIN;
  flags[0x7F] |= FORBIDDEN_DOMAIN;
  return flags;
}();
}  // namespace tables

// The Standard's forbidden host code points, and the forbidden domain code
// points: those plus the C0 controls, "%" and DEL.
inline bool is_forbidden_host_code_point(char c) {
  return (tables::FORBIDDEN[static_cast<unsigned char>(c)] & tables::FORBIDDEN_HOST) != 0;
}
inline bool is_forbidden_domain_code_point(char c) {
  return (tables::FORBIDDEN[static_cast<unsigned char>(c)] & tables::FORBIDDEN_DOMAIN) != 0;
}

// Parses `input` (valid UTF-8, not empty) into a serialized host: a lower-case
// ASCII domain, a dotted-decimal IPv4 address, "[" IPv6 "]" or, for
// non-special schemes, an opaque host. Nothing on failure.
std::optional<std::string> parse_host(std::string_view input, HostKind kind);

}  // namespace shell::url::detail
