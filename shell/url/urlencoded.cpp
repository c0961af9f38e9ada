/*
 * Splits the input on "&", skips empty pieces, cuts each piece at its first "=" into a name and a
 * value, and decodes both halves with decode_form_component.
 */
#include <string>

#include "shell/url/encoding.h"
#include "shell/url/url.h"

namespace shell::url {

namespace {

// Replaces "+" by a space, percent-decodes, and makes the bytes valid UTF-8.
std::string decode_form_component(std::string_view bytes) {
  std::string plus_replaced(bytes);
  for (char& c : plus_replaced) {
    if (c == '+') c = ' ';
  }
  // Percent-decoding is skipped when there is no "%", and the plus-replaced copy is moved out
  // instead.
  std::string decoded = plus_replaced.find('%') == std::string::npos ? std::move(plus_replaced)
                                                                     : detail::percent_decode(plus_replaced);
  if (!is_valid_utf8(decoded)) return repair_utf8(decoded);
  return decoded;
}

}  // namespace

// application/x-www-form-urlencoded parser
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> output;
  std::size_t start = 0;
  // With "<=", start passes the end only after the last piece: "a&" yields "a", then an empty tail
  // that is skipped.
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view sequence = input.substr(start, end - start);
    start = end + 1;
    if (sequence.empty()) continue;
    const std::size_t equals = sequence.find('=');
    const std::string_view name = sequence.substr(0, equals);
    // Only the first "=" splits, so "a=b=c" gives "a" and "b=c"; a piece without "=" gets an empty
    // value.
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
    output.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return output;
}

}  // namespace shell::url
