#include "shell/url/punycode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "tests/url/code_points.h"

namespace shell::url::detail {
namespace {

struct Pair {
  std::u32string_view text;
  std::string_view encoded;
};

// Samples of RFC 3492, 7.1, and a few domain labels.
constexpr Pair PAIRS[] = {
    {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A"
     U"\u061F",
     "egbpdaj6bu4bxfgehfvwxn"},
    {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
    {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
    {U"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
    {U"Hello-Another-Way-\u305D\u308C\u305E\u308C\u306E\u5834\u6240",
     "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
    {U"Maji\u3067Koi\u3059\u308B5\u79D2\u524D", "MajiKoi5-783gue6qz075azm5e"},
    {U"\u30D1\u30D5\u30A3\u30FCde\u30EB\u30F3\u30D0", "de-jg4avhby1noc0d"},
    {U"-> $1.00 <-", "-> $1.00 <--"},
    {U"b\u00FCcher", "bcher-kva"},
    {U"fa\u00DF", "fa-hia"},
    {U"\u00FC", "tda"},
    {U"\U0001F4A9", "ls8h"},
    {U"ab--\u00FC", "ab---3ra"},
    {U"-\u00FC-", "---xka"},
    {U"", ""},
};

TEST(Punycode, EncodesAndDecodesTheSamples) {
  for (const Pair& pair : PAIRS) {
    EXPECT_EQ(punycode_encode(pair.text), std::string(pair.encoded)) << hex(pair.text);
    const auto decoded = punycode_decode(pair.encoded);
    ASSERT_TRUE(decoded) << pair.encoded;
    EXPECT_EQ(hex(*decoded), hex(pair.text)) << pair.encoded;
  }
}

TEST(Punycode, DecodingEdgeCases) {
  struct Case {
    std::string_view input;
    std::optional<std::u32string_view> decoded;
  };
  const Case cases[] = {
      // Upper-case digits read as lower-case ones.
      {"BCHER-KVA", U"B\u00FCCHER"},
      // A trailing delimiter leaves the basic code points alone.
      {"abc-", U"abc"},
      {"a", U"\u0080"},
      // A delimiter with nothing before it is not one, and "-" is no digit.
      {"-", std::nullopt},
      {"-tda", std::nullopt},
      {"t\u00E4-da", std::nullopt},
      {"tda!", std::nullopt},
      // A number cut short by the end of the input.
      {"zzzzzzzzzzzz", std::nullopt},
      // Overflow of i, of w, and of n past U+10FFFF.
      {"9999999999", std::nullopt},
      {"99999999a", std::nullopt},
      {"999999999999999999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto decoded = punycode_decode(c.input);
    if (!c.decoded) {
      EXPECT_FALSE(decoded) << c.input << " gave " << hex(*decoded);
    } else {
      ASSERT_TRUE(decoded) << c.input;
      EXPECT_EQ(hex(*decoded), hex(*c.decoded)) << c.input;
    }
  }
}

// RFC 3492's procedures written out the plain way, quadratic as they are,
// to check the faster ones against.
namespace reference {

constexpr std::uint32_t BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t numpoints, bool first) {
  delta = first ? delta / DAMP : delta / 2;
  delta += delta / numpoints;
  std::uint32_t k = 0;
  while (delta > ((BASE - TMIN) * TMAX) / 2) {
    delta /= BASE - TMIN;
    k += BASE;
  }
  return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
}

std::optional<std::string> encode(std::u32string_view input) {
  std::uint32_t n = 128, delta = 0, bias = 72;
  std::string out;
  for (const char32_t c : input) {
    if (c < 128) out += static_cast<char>(c);
  }
  const auto b = static_cast<std::uint32_t>(out.size());
  std::uint32_t h = b;
  if (b > 0) out += '-';
  while (h < input.size()) {
    std::uint32_t m = 0xFFFFFFFF;
    for (const char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if ((m - n) > (0xFFFFFFFF - delta) / (h + 1)) return std::nullopt;
    delta += (m - n) * (h + 1);
    n = m;
    for (const char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = BASE;; k += BASE) {
          const std::uint32_t t = k <= bias ? TMIN : k >= bias + TMAX ? TMAX : k - bias;
          if (q < t) break;
          const std::uint32_t d = t + (q - t) % (BASE - t);
          out += static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26);
          q = (q - t) / (BASE - t);
        }
        out += static_cast<char>(q < 26 ? 'a' + q : '0' + q - 26);
        bias = adapt(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace reference

// Long labels take the same path as short ones; this checks both against
// the plain procedure, and that decoding gives the label back.
TEST(Punycode, MatchesThePlainProcedureOnRandomLabels) {
  std::mt19937 random(20240611);
  const char32_t alphabets[][2] = {
      {0x61, 0x7A}, {0xE0, 0xFF}, {0x4E00, 0x9FFF}, {0x1F600, 0x1F64F}, {0x80, 0x10FFFF}};
  for (const std::size_t length : {1, 2, 5, 17, 63, 300, 3000}) {
    for (int round = 0; round < 20; ++round) {
      std::u32string label;
      for (std::size_t i = 0; i < length; ++i) {
        const auto& range = alphabets[random() % std::size(alphabets)];
        char32_t c = range[0] + static_cast<char32_t>(random() % (range[1] - range[0] + 1));
        if (c >= 0xD800 && c <= 0xDFFF) c = 0x61;
        label += c;
      }
      const auto expected = reference::encode(label);
      const auto encoded = punycode_encode(label);
      EXPECT_EQ(encoded, expected) << "length " << length << " round " << round;
      if (!encoded) continue;
      const auto decoded = punycode_decode(*encoded);
      ASSERT_TRUE(decoded) << *encoded;
      EXPECT_TRUE(*decoded == label) << "length " << length << " round " << round;
    }
  }
}

// A number that decodes past U+10FFFF is no code point.
TEST(Punycode, DecodingBeyondUnicodeFails) {
  const auto beyond = reference::encode(std::u32string(1, static_cast<char32_t>(0x110000)));
  ASSERT_TRUE(beyond);
  EXPECT_EQ(punycode_decode(*beyond), std::nullopt) << *beyond;
  const auto last = reference::encode(U"\U0010FFFF");
  ASSERT_TRUE(last);
  EXPECT_EQ(punycode_decode(*last), std::u32string(U"\U0010FFFF")) << *last;
}

// A delta beyond 32 bits fails the encoding: many code points placed after
// a long stretch of others.
TEST(Punycode, EncodingOverflowFails) {
  std::u32string label(5000, U'\u00E0');
  label += U'\U0010FFFD';
  EXPECT_EQ(reference::encode(label), std::nullopt);
  EXPECT_EQ(punycode_encode(label), std::nullopt);
}

}  // namespace
}  // namespace shell::url::detail
