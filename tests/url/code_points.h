// How the URL tests show code points in a failure: "U+0041 U+030A".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace shell::url::detail {

inline std::string hex(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    char buffer[16];
    (void)std::snprintf(buffer, sizeof buffer, "%sU+%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

}  // namespace shell::url::detail
