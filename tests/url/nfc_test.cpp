#include "shell/url/nfc.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <string_view>

#include "tests/url/code_points.h"

namespace shell::url::detail {
namespace {

TEST(Nfc, ComposesDecomposesAndOrders) {
  struct Case {
    std::u32string_view input;
    std::u32string_view nfc;
  };
  const Case cases[] = {
      {U"b\u00FCcher", U"b\u00FCcher"},
      {U"bu\u0308cher", U"b\u00FCcher"},
      // Marks of different classes are put in order, then composed.
      {U"a\u0301\u0316", U"\u00E1\u0316"},
      {U"a\u0316\u0301", U"\u00E1\u0316"},
      // A second mark of the same class is blocked.
      {U"a\u0308\u0308", U"\u00E4\u0308"},
      // Singletons and a decomposition into two marks.
      {U"\u212B", U"\u00C5"},
      {U"a\u0344", U"\u00E4\u0301"},
      // Hangul jamo compose into a syllable.
      {U"\u1100\u1161\u11A8", U"\uAC01"},
      {U"", U""},
  };
  for (const Case& c : cases) {
    const auto nfc = to_nfc(c.input);
    ASSERT_TRUE(nfc) << hex(c.input);
    EXPECT_EQ(hex(*nfc), hex(c.nfc)) << hex(c.input);
    EXPECT_TRUE(is_nfc(c.nfc)) << hex(c.nfc);
    EXPECT_EQ(is_nfc(c.input), c.input == c.nfc) << hex(c.input);
  }
}

// Our path decomposes and orders before ICU composes; on short text ICU's
// own normalizer must give the same.
TEST(Nfc, AgreesWithIcuOnShortText) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* icu_nfc = icu::Normalizer2::getNFCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  const char32_t pieces[] = {U'a',      U'e',      U'\u00C5', U'\u0300', U'\u0301', U'\u0308',
                             U'\u0316', U'\u0323', U'\u0344', U'\u0345', U'\u0F71', U'\u0F72',
                             U'\u0F73', U'\u1100', U'\u1161', U'\u11A8', U'\uAC00', U'\u0DD9',
                             U'\u0DCF', U'\u05B0', U'\u05D0', U'\u0CCB'};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::u32string text;
    const std::size_t length = 1 + random() % 8;
    for (std::size_t i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    const icu::UnicodeString input = icu::UnicodeString::fromUTF32(
        reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
    const icu::UnicodeString expected = icu_nfc->normalize(input, status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::u32string expected32(static_cast<std::size_t>(expected.countChar32()), U'\0');
    expected.toUTF32(reinterpret_cast<UChar32*>(expected32.data()), static_cast<int32_t>(expected32.size()),
                     status);
    const auto nfc = to_nfc(text);
    ASSERT_TRUE(nfc) << hex(text);
    EXPECT_EQ(hex(*nfc), hex(expected32)) << hex(text);
  }
}

// A long run of marks of alternating classes comes out stably sorted by
// class (the time it takes is measured by bench/url-bench).
TEST(Nfc, OrdersLongRunsOfMarks) {
  std::u32string input = U"a";
  std::u32string expected = U"a";
  for (int i = 0; i < 5000; ++i) input += U"\u0316\u0301";
  expected += std::u32string(5000, U'\u0316');
  expected[0] = U'\u00E1';
  expected += std::u32string(4999, U'\u0301');
  const auto nfc = to_nfc(input);
  ASSERT_TRUE(nfc);
  EXPECT_TRUE(*nfc == expected);
}

}  // namespace
}  // namespace shell::url::detail
