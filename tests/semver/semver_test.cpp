/*
 * Tests version parsing, printing and ordering. parse must give back exactly its input through
 * to_string, must refuse malformed text, and compare must order by precedence first and then by
 * build metadata, so that two distinct versions never compare equal.
 */
#include "shell/semver/semver.h"

#include <gtest/gtest.h>

namespace shell::semver {
namespace {

TEST(SemverParse, AcceptsAndPrintsNormalForm) {
  for (const char* text : {"0.1.2", "1.0.0-alpha.1", "1.0.0+build.7", "10.20.30-rc.1+sha.5114f85",
                           "1.0.0-0A.is.legal", "18446744073709551615.0.0"}) {
    auto version = parse(text);
    ASSERT_TRUE(version) << text;
    EXPECT_EQ(to_string(*version), text);
  }
}

TEST(SemverParse, RejectsMalformed) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", "1.2.3-", "1.2.3+", "1.2.3-01",
        "1.2.3-a..b", "1.2.3-a_b", "1.2.-3", " 1.2.3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse(text)) << text;
  }
}

TEST(SemverCompare, OrdersByPrecedenceThenBuild) {
  // Each version is lower than the next.
  const char* ascending[] = {"0.9.9",        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",   "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0-rc.1+b", "1.0.0",        "1.0.0+1",       "1.0.0+01",
                             "1.0.0+2",      "1.0.0+10",     "1.0.0+10.a",    "1.0.0+a",
                             "1.0.1",        "1.1.0",        "2.0.0",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse(ascending[i]);
    auto b = parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(compare(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_TRUE(compare(*parse("1.2.3-rc.1+b"), *parse("1.2.3-rc.1+b")) == 0);
}

TEST(SemverCompare, OrdersEqualOnlyWhatIsEqual) {
  // Every pair of distinct versions orders one way or the other, so that
  // "not newer" never hides a different release.
  const char* versions[] = {"1.0.0",   "1.0.0+1",   "1.0.0+01",  "1.0.0+001",
                            "1.0.0-1", "1.0.0-a.1", "1.0.0+a.01"};
  for (const char* a : versions) {
    for (const char* b : versions) {
      auto va = parse(a);
      auto vb = parse(b);
      ASSERT_TRUE(va && vb) << a << " " << b;
      // compare yields zero exactly when operator== holds, checked over every ordered pair, itself
      // included.
      EXPECT_EQ(compare(*va, *vb) == 0, *va == *vb) << a << " vs " << b;
    }
  }
}

}  // namespace
}  // namespace shell::semver
