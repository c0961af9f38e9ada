#include "shell/url/uts46.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/url/unicode_data.h"

namespace shell::url::detail {
namespace {

// A domain and its ASCII form; a null ASCII form means ToASCII records an
// error.
struct Case {
  std::string_view domain;
  const char* ascii;
};

void check_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const auto ascii = uts46_to_ascii(c.domain);
    if (c.ascii == nullptr) {
      EXPECT_FALSE(ascii) << "domain \"" << c.domain << "\" gave " << *ascii;
    } else {
      EXPECT_EQ(ascii, std::optional<std::string>(c.ascii)) << "domain \"" << c.domain << "\"";
    }
  }
}

TEST(Uts46, DataIsUnicode17OrNewer) {
  const std::string_view version = idna_unicode_version();
  EXPECT_GE(std::stoi(std::string(version.substr(0, version.find('.')))), 17) << version;
}

// Mappings that Unicode 15.0's data (ICU 72) did not have yet.
TEST(Uts46, NewerMappings) {
  check_all({
      // Georgian capitals map to Nuskhuri small letters.
      {"\u10A0.ge", "xn--rkj.ge"},
      {"x\u10C5.ge", "xn--x-exs.ge"},
      // Capital sharp s maps to U+00DF, which nontransitional processing keeps.
      {"stra\u1E9Ee.de", "xn--strae-oqa.de"},
      {"x\u1E9E.com", "xn--x-qfa.com"},
      {"x\u04C0.com", "xn--x-c2b.com"},
      {"x\u2183.com", "xn--x-91n.com"},
      {"x\u2132.com", "xn--x-6yn.com"},
      {"x\u1C89.com", "xn--x-hzl.com"},
      // CJK compatibility ideographs once disallowed.
      {"x\U0002F868.com", "xn--x-c1w.com"},
      {"x\U0002F91F.com", "xn--x-pc6v.com"},
      // Latin letters added later that map to older ones.
      {"x\uA7CB.com", "xn--x-y1a.com"},
      {"x\uA7DC.com", "xn--x-hqa.com"},
  });
}

TEST(Uts46, NewerIgnoredCodePoints) {
  check_all({
      {"a\u180Eb.com", "ab.com"},
      {"a\u206Bb.com", "ab.com"},
      {"a\u17B4b.com", "ab.com"},
      {"a\u115Fb.com", "ab.com"},
      {"a\u1160b.com", "ab.com"},
      {"a\uFFA0b.com", "ab.com"},
      {"a\U0001D175b.com", "ab.com"},
      {"x\u2061.com", "x.com"},
      {"x\u3164.com", "x.com"},
      // A domain that is nothing but ignored code points is empty.
      {"\u00AD\u180E", ""},
  });
}

// Letters of scripts added in Unicode 16 and 17.
TEST(Uts46, NewerCodePoints) {
  check_all({
      {"\U00016D43.com", "xn--8h0f.com"},
      {"\U0001E5D0.com", "xn--zo5h.com"},
      {"x\U0001E6C0.com", "xn--x-gi7r.com"},
      {"x\U00016100.com", "xn--x-vl1m.com"},
      {"x\U00011380.com", "xn--x-568i.com"},
      {"x\U00016EA0.com", "xn--x-qc7m.com"},
  });
}

TEST(Uts46, BasicProcessing) {
  check_all({
      {"B\u00FCcher.DE", "xn--bcher-kva.de"},
      {"Bu\u0308cher.de", "xn--bcher-kva.de"},
      {"fa\u00DF.de", "xn--fa-hia.de"},
      {"\u03C2.gr", "xn--3xa.gr"},
      {"a\u3002b\uFF0Ec", "a.b.c"},
      {"xn--ls8h.la", "xn--ls8h.la"},
      {"\U0001F4A9.xn--ls8h", "xn--ls8h.xn--ls8h"},
      // Hyphens and lengths are not checked.
      {"-\u00FC-.com", "xn-----xka.com"},
      {"\u00FC..", "xn--tda.."},
      // Validity: a leading combining mark, a disallowed code point, an ACE
      // label that is not ASCII, decodes to ASCII or to text not in NFC.
      {"\u0308a.com", nullptr},
      {"a\u0308.com", "xn--4ca.com"},
      {"\u00FC\uFFFD.com", nullptr},
      {"\u00FC.xn--t\u00E4", nullptr},
      {"\u00FC.xn--abc-", nullptr},
      {"\u00FC.xn--", nullptr},
      {"\u00FC.xn--a-ecp", nullptr},
      {"\u00FC.xn--u-ccb", nullptr},
      // A decoded label may not itself begin with "xn--".
      {"\u00FC.xn--xn---epa", nullptr},
  });
}

// RFC 5893's six rules, in a domain that holds a right-to-left label.
TEST(Uts46, BidiRule) {
  check_all({
      {"\u05D0.com", "xn--4db.com"},
      {"\u05D01.com", "xn--1-zhc.com"},
      {"a.\u05D0", "a.xn--4db"},
      {"\u0627\u0661", "xn--mgb0j"},
      {"\u05D0\u05B0", "xn--7cb7d"},
      // 1. The first character is L, R or AL.
      {"1a.\u05D0", nullptr},
      {"\u0661\u0662.com", nullptr},
      // 2. An RTL label holds no L; 5. an LTR label holds no R, AL or AN.
      {"\u05D0a", nullptr},
      {"\u05D0.a\u05D0", nullptr},
      {"a\u0661.\u05D0", nullptr},
      // 3. An RTL label ends in R, AL, EN or AN, then NSMs.
      {"\u05D0-", nullptr},
      {"\u05D0-\u05B0", nullptr},
      // 4. Not both EN and AN.
      {"\u0627\u06F1\u0661", nullptr},
      {"\u05D0\u0661\u0031", nullptr},
      // 6. An LTR label ends in L or EN, then NSMs.
      {"a-.\u05D0", nullptr},
      {"a1.\u05D0", "a1.xn--4db"},
      // Outside a Bidi domain name the rules do not apply.
      {"1a-.com", "1a-.com"},
      // An ACE label that decodes to right-to-left text makes the domain
      // one.
      {"1a.xn--4db", nullptr},
  });
}

// RFC 5892's ContextJ rules for ZERO WIDTH NON-JOINER and JOINER.
TEST(Uts46, JoinerRules) {
  check_all({
      {"a\u200Cb", nullptr},
      {"a\u200Db", nullptr},
      {"\u200D", nullptr},
      // After a virama, either may stand.
      {"a\u094D\u200Cb", "xn--ab-fsf604u"},
      {"\u0915\u094D\u200D\u0937", "xn--11b2ezcw70k"},
      // ZWNJ between a joining letter on each side, transparent marks
      // allowed in between.
      {"\u0628\u200C\u0628", "xn--ngba799q"},
      {"\u0628\u064B\u200C\u064B\u0628", "xn--ngba8ha8704a"},
      {"\u0628\u200C", nullptr},
      {"\u200C\u0628", nullptr},
      {"\u0628\u200Ca", nullptr},
  });
}

// Many labels and one very long label give the same result as short ones.
TEST(Uts46, LongDomains) {
  std::string domain;
  std::string ascii;
  for (int i = 0; i < 20000; ++i) {
    domain += "\u00E4.";
    ascii += "xn--4ca.";
  }
  EXPECT_EQ(uts46_to_ascii(domain + "A"), ascii + "a");
  EXPECT_EQ(uts46_to_ascii(domain + "\u0308a"), std::nullopt);
}

}  // namespace
}  // namespace shell::url::detail
