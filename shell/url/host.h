// The host parser of the URL Standard and the host serializer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

enum class HostKind { Special, Opaque };

// The Standard's forbidden host code points, and the forbidden domain code
// points: those plus the C0 controls, "%" and DEL.
bool is_forbidden_host_code_point(char c);
bool is_forbidden_domain_code_point(char c);

// Parses `input` (valid UTF-8, not empty) into a serialized host: a lower-case
// ASCII domain, a dotted-decimal IPv4 address, "[" IPv6 "]" or, for
// non-special schemes, an opaque host. Nothing on failure.
std::optional<std::string> parse_host(std::string_view input, HostKind kind);

}  // namespace shell::url::detail
