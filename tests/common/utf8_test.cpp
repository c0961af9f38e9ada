#include "shell/common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

TEST(Utf8Test, CheckFollowsRfc3629) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xc3\xa9", true},           // é
      {"\xe2\x82\xac", true},       // €
      {"\xf0\x9f\x93\x9a", true},   // 📚
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xc3", false},              // cut short
      {"\xe2\x82", false},          // cut short
      {"\xc0\x80", false},          // overlong NUL
      {"\xe0\x80\xaf", false},      // overlong "/"
      {"\xf0\x80\x80\xaf", false},  // overlong "/"
      {"\xed\xa0\x80", false},      // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // a lone continuation byte
      {"\xc3\x28", false},          // a lead byte without its continuation
      {"\xff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

TEST(Utf8Test, RepairReplacesEachMaximalIllFormedRunOnce) {
  const struct {
    std::string bytes;
    std::string repaired;
    std::u32string code_points;
  } cases[] = {
      {"abc", "abc", U"abc"},
      {"\xc3\xa9", "\xc3\xa9", U"\u00e9"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b",
       U"a\ufffdb"},
      // A lead byte cut short by a byte that starts the next sequence.
      {"\xe2\x82(", "\xef\xbf\xbd(", U"\ufffd("},
      // A surrogate: its lead byte is an error, and so is each continuation.
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", U"\ufffd\ufffd\ufffd"},
      {"\xf0\x9f\x93\x9a", "\xf0\x9f\x93\x9a", U"\U0001F4DA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(repair_utf8(c.bytes), c.repaired);
    EXPECT_EQ(to_code_points(c.bytes), c.code_points);
    EXPECT_TRUE(is_valid_utf8(repair_utf8(c.bytes)));
  }
}

}  // namespace
}  // namespace shell
