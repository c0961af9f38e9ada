/*
 * Parses an RFC 3339 date-time by walking one position index through the text. The helpers each
 * read a fixed count of digits or one expected character and move the index forward only when they
 * succeed. parse chains them field by field and checks each value's range as soon as it is read.
 * Any failure returns nothing at once, and the fields are copied into the result only after the
 * whole text has been consumed, so a partly read value never escapes.
 */
#include "shell/updater/rfc3339.h"

#include <cstddef>

namespace shell::updater::rfc3339 {
namespace {

// Reads exactly `count` digits at `pos`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
  // pos never passes the end of the text here, so the subtraction cannot wrap; with "12" at pos 1
  // and a count of 2, one character is left, 1 < 2, and the read fails before touching the text.
  if (text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

bool is_leap_year(int year) {
  // Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  // month must already be 1 to 12; parse checks the month before it asks for the month's length.
  return DAYS[month - 1];
}

}  // namespace

std::optional<DateTime> parse(std::string_view text) {
  DateTime result;
  std::size_t pos = 0;

  // full-date = date-fullyear "-" date-month "-" date-mday
  auto year = digits(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  auto month = digits(text, pos, 2);
  if (!month || *month < 1 || *month > 12 || !expect(text, pos, '-')) return std::nullopt;
  auto day = digits(text, pos, 2);
  // The day is checked against its own month and year, so "2023-02-29" fails (28 days) while
  // "2024-02-29" passes.
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;

  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) return std::nullopt;
  ++pos;

  // partial-time = time-hour ":" time-minute ":" time-second [time-secfrac]
  auto hour = digits(text, pos, 2);
  if (!hour || *hour > 23 || !expect(text, pos, ':')) return std::nullopt;
  auto minute = digits(text, pos, 2);
  if (!minute || *minute > 59 || !expect(text, pos, ':')) return std::nullopt;
  auto second = digits(text, pos, 2);
  // A second of 60 is accepted at any minute, not only at the end of a day.
  if (!second || *second > 60) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // A "." must be followed by at least one digit: "12:00:00.Z" fails. The digits are skipped and
    // never stored.
    if (pos == start) return std::nullopt;
  }

  // time-offset = "Z" / time-numoffset
  if (pos >= text.size()) return std::nullopt;
  char sign = text[pos++];
  if (sign == 'Z' || sign == 'z') {
    result.offset_minutes = 0;
  } else if (sign == '+' || sign == '-') {
    auto offset_hour = digits(text, pos, 2);
    if (!offset_hour || *offset_hour > 23 || !expect(text, pos, ':')) return std::nullopt;
    auto offset_minute = digits(text, pos, 2);
    if (!offset_minute || *offset_minute > 59) return std::nullopt;
    // The sign applies to the whole offset: "-05:30" gives -(5 × 60 + 30) = -330.
    result.offset_minutes = (sign == '-' ? -1 : 1) * (*offset_hour * 60 + *offset_minute);
  } else {
    return std::nullopt;
  }
  // Anything after the offset, even a space, rejects the whole text.
  if (pos != text.size()) return std::nullopt;

  result.year = *year;
  result.month = *month;
  result.day = *day;
  result.hour = *hour;
  result.minute = *minute;
  result.second = *second;
  return result;
}

}  // namespace shell::updater::rfc3339
