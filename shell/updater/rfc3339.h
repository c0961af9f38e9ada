// Dates and times in the Internet format of RFC 3339, section 5.6.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace shell::updater::rfc3339 {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  // Minutes east of UTC; "Z" is 0.
  int offset_minutes = 0;
};

// Reads a "date-time" of RFC 3339: full-date "T" full-time, where the "T"
// and the "Z" of a UTC offset may also be written in lower case (the RFC's
// ABNF strings are case-insensitive). Fractions of a second are accepted and
// dropped. Days are checked against the month, leap years included; a
// second of 60 is accepted for leap seconds. Anything else is nothing.
std::optional<DateTime> parse(std::string_view text);

}  // namespace shell::updater::rfc3339
