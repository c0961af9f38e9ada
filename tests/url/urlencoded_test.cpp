#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/url/url.h"

namespace shell::url {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ParseUrlencoded, SplitsAndDecodes) {
  const struct {
    const char* input;
    Pairs pairs;
  } cases[] = {
      {"", {}},
      {"&&&", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a", {{"a", ""}}},
      {"=", {{"", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=1&&a=2&", {{"a", "1"}, {"a", "2"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"%2B=%2b%20", {{"+", "+ "}}},
      {"%41%zz%4=%", {{"A%zz%4", "%"}}},
      {"k=%C3%A4", {{"k", "\u00E4"}}},
      {"k=%26&%3D=v", {{"k", "&"}, {"=", "v"}}},
      {"verifier=ab-_9&verifier=x", {{"verifier", "ab-_9"}, {"verifier", "x"}}},
      {"k;v=1", {{"k;v", "1"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_urlencoded(c.input), c.pairs) << c.input;
  }
}

TEST(ParseUrlencoded, ReplacesInvalidUtf8) {
  const struct {
    std::string input;
    Pairs pairs;
  } cases[] = {
      {"k=%FF", {{"k", "\uFFFD"}}},
      {"k=\xFF", {{"k", "\uFFFD"}}},
      {"%C3=%C3%A4%A4", {{"\uFFFD", "\u00E4\uFFFD"}}},
      // A truncated sequence is one replacement; the byte that breaks it
      // starts again.
      {"k=%E2%82A", {{"k", "\uFFFDA"}}},
      {"k=%F0%9F%98", {{"k", "\uFFFD"}}},
      // Surrogates and overlong forms are not UTF-8.
      {"k=%ED%A0%80", {{"k", "\uFFFD\uFFFD\uFFFD"}}},
      {"k=%C0%AF", {{"k", "\uFFFD\uFFFD"}}},
      {std::string("k=%00\0x", 7), {{"k", std::string("\0\0x", 3)}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_urlencoded(c.input), c.pairs) << c.input;
  }
}

}  // namespace
}  // namespace shell::url
