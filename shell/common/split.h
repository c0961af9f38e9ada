// Cutting text at a separator character.
#pragma once

#include <string_view>
#include <vector>

namespace shell {

// The pieces of `text` between the occurrences of `separator`, empty ones
// included, so that callers can tell "a..b" or a trailing separator from
// "a.b": splitting "a..b." at '.' gives "a", "", "b" and "".
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace shell
