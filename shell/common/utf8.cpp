#include "shell/common/utf8.h"

namespace shell {

namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";

// Walks `bytes` with the Encoding Standard's UTF-8 decoder. Calls
// `valid(begin, end)` for every well-formed sequence and `invalid()` for
// every error, and stops early when either returns false.
template <typename Valid, typename Invalid>
void decode_utf8(std::string_view bytes, Valid valid, Invalid invalid) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      if (!valid(i, i + 1)) return;
      ++i;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
      needed = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
      needed = 3;
    } else {
      if (!invalid()) return;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed) {
      if (j >= n) break;
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == needed) {
      if (!valid(i, j)) return;
    } else {
      // The byte that broke the sequence is not consumed: it starts the
      // next one.
      if (!invalid()) return;
    }
    i = j;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  // Plain ASCII is by far the most common input.
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return true;
  bool ok = true;
  decode_utf8(
      bytes.substr(i), [](std::size_t, std::size_t) { return true; },
      [&ok] {
        ok = false;
        return false;
      });
  return ok;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  decode_utf8(
      bytes,
      [&](std::size_t begin, std::size_t end) {
        out.append(bytes.data() + begin, end - begin);
        return true;
      },
      [&] {
        out.append(REPLACEMENT, 3);
        return true;
      });
  return out;
}

std::u32string to_code_points(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  decode_utf8(
      bytes,
      [&](std::size_t begin, std::size_t end) {
        const auto lead = static_cast<unsigned char>(bytes[begin]);
        // The lead byte's payload bits: 7, 5, 4 or 3 of them.
        static constexpr unsigned char PAYLOAD[] = {0x7F, 0x1F, 0x0F, 0x07};
        char32_t c = lead & PAYLOAD[end - begin - 1];
        for (std::size_t i = begin + 1; i < end; ++i) {
          c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
        }
        out.push_back(c);
        return true;
      },
      [&] {
        out.push_back(U'\uFFFD');
        return true;
      });
  return out;
}

}  // namespace shell
