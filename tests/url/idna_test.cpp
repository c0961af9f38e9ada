#include "shell/url/idna.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {
namespace {

using namespace std::string_view_literals;

// Domain to ASCII as the host parser calls it, with the percent-decoding
// already done; a null result is failure.
TEST(DomainToAscii, AsciiFallbackAndFailures) {
  struct Case {
    std::string_view domain;
    const char* ascii;
  };
  const Case cases[] = {
      // ASCII without an ACE label is lower-cased.
      {"Example.COM", "example.com"},
      {"a..b.", "a..b."},
      {"ex_am*ple", "ex_am*ple"},
      // ASCII that ToASCII rejects is kept, lower-cased.
      {"a.b.c.XN--pokxncvks", "a.b.c.xn--pokxncvks"},
      {"xn--", "xn--"},
      {"XN--ABC-", "xn--abc-"},
      {"1a.xn--4db", "1a.xn--4db"},
      // ASCII that ToASCII accepts takes ToASCII's result.
      {"XN--BCHER-KVA.de", "xn--bcher-kva.de"},
      // Empty results and forbidden domain code points fail in every case.
      {"", nullptr},
      {"\u00AD", nullptr},
      {"a%b", nullptr},
      {"xn--a<b", nullptr},
      {"a\x7F"
       "b",
       nullptr},
      {"a\0b"sv, nullptr},
      {"\u00FC\uFF05", nullptr},
      // A domain that is not all ASCII fails with ToASCII, even where only
      // an ASCII label breaks a rule.
      {"\u00FC.xn--a", nullptr},
      {"1a.\u05D0", nullptr},
      {"\u00FC.com", "xn--tda.com"},
  };
  for (const Case& c : cases) {
    const auto ascii = domain_to_ascii(c.domain);
    if (c.ascii == nullptr) {
      EXPECT_FALSE(ascii) << "domain \"" << c.domain << "\" gave " << *ascii;
    } else {
      EXPECT_EQ(ascii, std::optional<std::string>(c.ascii)) << "domain \"" << c.domain << "\"";
    }
  }
}

}  // namespace
}  // namespace shell::url::detail
