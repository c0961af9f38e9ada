#include "shell/updater/rfc3339.h"

#include <gtest/gtest.h>

namespace shell::updater::rfc3339 {
namespace {

TEST(Rfc3339, ReadsDateTimes) {
  struct Case {
    const char* text;
    int year, month, day, hour, minute, second, offset;
  };
  const Case cases[] = {
      {"2024-01-31T23:59:59Z", 2024, 1, 31, 23, 59, 59, 0},
      {"1985-04-12T23:20:50.52Z", 1985, 4, 12, 23, 20, 50, 0},
      {"1996-12-19T16:39:57-08:00", 1996, 12, 19, 16, 39, 57, -480},
      {"1937-01-01T12:00:27.87+00:20", 1937, 1, 1, 12, 0, 27, 20},
      {"1990-12-31T23:59:60Z", 1990, 12, 31, 23, 59, 60, 0},
      {"2024-02-29t00:00:00z", 2024, 2, 29, 0, 0, 0, 0},
      {"2000-02-29T00:00:00+23:59", 2000, 2, 29, 0, 0, 0, 1439},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->year, c.year) << c.text;
    EXPECT_EQ(parsed->month, c.month) << c.text;
    EXPECT_EQ(parsed->day, c.day) << c.text;
    EXPECT_EQ(parsed->hour, c.hour) << c.text;
    EXPECT_EQ(parsed->minute, c.minute) << c.text;
    EXPECT_EQ(parsed->second, c.second) << c.text;
    EXPECT_EQ(parsed->offset_minutes, c.offset) << c.text;
  }
}

TEST(Rfc3339, RejectsWhatIsNotADateTime) {
  for (const char* text : {
           "",
           "2024-01-31",                   // date only
           "2024-01-31T23:59:59",          // no offset
           "2024-01-31 23:59:59Z",         // space instead of "T"
           "2024-1-31T23:59:59Z",          // one-digit month
           "2024-13-01T00:00:00Z",         // month 13
           "2024-00-01T00:00:00Z",         // month 0
           "2023-02-29T00:00:00Z",         // not a leap year
           "1900-02-29T00:00:00Z",         // century, not a leap year
           "2024-04-31T00:00:00Z",         // April has 30 days
           "2024-01-00T00:00:00Z",         // day 0
           "2024-01-31T24:00:00Z",         // hour 24
           "2024-01-31T23:60:00Z",         // minute 60
           "2024-01-31T23:59:61Z",         // second 61
           "2024-01-31T23:59:59.Z",        // empty fraction
           "2024-01-31T23:59:59+0100",     // offset without ":"
           "2024-01-31T23:59:59+24:00",    // offset hour 24
           "2024-01-31T23:59:59Z ",        // trailing space
           "2024-01-31T23:59:59ZZ",        // trailing text
           "+2024-01-31T23:59:59Z",        // signed year
           "2024-01-31T23:59:59\xC2\xB1",  // not an offset
       }) {
    EXPECT_FALSE(parse(text)) << text;
  }
}

}  // namespace
}  // namespace shell::updater::rfc3339
