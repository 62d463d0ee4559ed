/*
 * Converts between a `DateTime` and its text form such as 2024-02-29T22:30:00Z. Parsing walks the
 * text left to right with one shared position that the small readers advance, then checks the
 * ranges, and only then applies an offset by turning the date into a day count and back.
 * Formatting writes the fields as given, without a range check or conversion, so its caller must
 * supply UTC.
 */
#include <cstdio>

#include "platform/text/codec.h"
#include "platform/xml/xml.h"

namespace platform::xml {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; `IsValid` tests the month before it calls
// this.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValid(const DateTime& time) {
  return time.year >= 1 && time.year <= 9999 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
         time.day <= DaysInMonth(time.year, time.month) && time.hour >= 0 && time.hour <= 23 && time.minute >= 0 &&
         time.minute <= 59 && time.second >= 0 && time.second <= 59 && time.millisecond >= 0 &&
         time.millisecond <= 999;
}

// Days since 0001-01-01 and back, for moving a time with an offset into UTC.
long DaysFromCivil(int year, int month, int day) {
  long days = day - 1;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  // Whole years before this one, with their leap days: for 2000-03-01, y is 1999 and gives 729635
  // + 499 - 19 + 4 = 730119, and the 60 days of January and February make 730179.
  const long y = year - 1;
  return days + y * 365 + y / 4 - y / 100 + y / 400;
}

// Expects `days` to be zero or more and sets only the date fields, leaving the time of day alone.
void CivilFromDays(long days, DateTime* time) {
  int year = 1;
  while (true) {
    const int inYear = IsLeapYear(year) ? 366 : 365;
    if (days < inYear) break;
    days -= inYear;
    ++year;
  }
  int month = 1;
  while (days >= DaysInMonth(year, month)) {
    days -= DaysInMonth(year, month);
    ++month;
  }
  time->year = year;
  time->month = month;
  time->day = static_cast<int>(days) + 1;
}

// Reads exactly `digits` decimal digits at `position`.
bool ReadNumber(const std::string& text, std::size_t& position, int digits, int* value) {
  // On failure neither `position` nor `value` changes.
  if (position + static_cast<std::size_t>(digits) > text.size()) return false;
  int number = 0;
  for (int i = 0; i < digits; ++i) {
    const char unit = text[position + static_cast<std::size_t>(i)];
    if (unit < '0' || unit > '9') return false;
    number = number * 10 + (unit - '0');
  }
  position += static_cast<std::size_t>(digits);
  *value = number;
  return true;
}

bool Expect(const std::string& text, std::size_t& position, char unit) {
  if (position >= text.size() || text[position] != unit) return false;
  ++position;
  return true;
}

}  // namespace

std::u16string FormatDateTime(const DateTime& utc) {
  char buffer[40];
  if (utc.millisecond != 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.year, utc.month, utc.day,
                  utc.hour, utc.minute, utc.second, utc.millisecond);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.year, utc.month, utc.day, utc.hour,
                  utc.minute, utc.second);
  }
  return text::Utf8ToUtf16(buffer);
}

std::optional<DateTime> ParseDateTime(std::u16string_view wide) {
  const std::string text = text::Utf16ToUtf8(wide);
  DateTime time;
  std::size_t at = 0;
  if (!ReadNumber(text, at, 4, &time.year) || !Expect(text, at, '-') || !ReadNumber(text, at, 2, &time.month) ||
      !Expect(text, at, '-') || !ReadNumber(text, at, 2, &time.day) || !Expect(text, at, 'T') ||
      !ReadNumber(text, at, 2, &time.hour) || !Expect(text, at, ':') || !ReadNumber(text, at, 2, &time.minute) ||
      !Expect(text, at, ':') || !ReadNumber(text, at, 2, &time.second)) {
    return std::nullopt;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    // The first digit counts hundreds, so .5 gives 500; after the third digit the scale is 0, so
    // .1239 is cut to 123, not rounded.
    int scale = 100;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      time.millisecond += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  // Text with no zone suffix keeps offset 0 and is thus read as UTC.
  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int hours = 0;
    int minutes = 0;
    if (!ReadNumber(text, at, 2, &hours) || !Expect(text, at, ':') || !ReadNumber(text, at, 2, &minutes) ||
        hours > 14 || minutes > 59) {
      return std::nullopt;
    }
    offsetMinutes = sign * (hours * 60 + minutes);
  }
  // Must precede the day arithmetic, which relies on a valid month; leftover text also fails here.
  if (at != text.size() || !IsValid(time)) {
    return std::nullopt;
  }
  // An offset is whole minutes, so seconds and milliseconds stay: 2024-03-01T00:30+02:00 becomes
  // 22:30 on 2024-02-29.
  if (offsetMinutes != 0) {
    long minutes = DaysFromCivil(time.year, time.month, time.day) * 1440L + time.hour * 60L + time.minute -
                   offsetMinutes;
    // Before 0001-01-01 there is no day count to convert.
    if (minutes < 0) return std::nullopt;
    CivilFromDays(minutes / 1440, &time);
    time.hour = static_cast<int>((minutes % 1440) / 60);
    time.minute = static_cast<int>(minutes % 60);
    // A negative offset late in 9999 can reach year 10000.
    if (!IsValid(time)) return std::nullopt;
  }
  return time;
}

}  // namespace platform::xml
