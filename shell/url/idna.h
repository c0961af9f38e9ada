// Domain to ASCII of the URL Standard, with beStrict false.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

// `domain` is valid UTF-8. Returns the ASCII form, or nothing on failure:
// a domain with non-ASCII code points that UTS #46 ToASCII rejects, an
// empty result, or a forbidden domain code point in the result.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace shell::url::detail
