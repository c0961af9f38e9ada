// UTF-8 as the Encoding Standard decodes it: the one check of well-formed
// text and the one decoder that every part of the shell uses.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// True when `bytes` is well-formed UTF-8 (RFC 3629): no overlong form, no
// UTF-16 surrogate, nothing past U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view bytes);

// UTF-8 decode without BOM, re-encoded as UTF-8: every maximal ill-formed
// subsequence becomes U+FFFD and a leading BOM is kept.
std::string repair_utf8(std::string_view bytes);

// The code points of `bytes` by the same decoder: every maximal ill-formed
// subsequence becomes U+FFFD.
std::u32string to_code_points(std::string_view bytes);

}  // namespace shell
