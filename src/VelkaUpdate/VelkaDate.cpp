/*
 * Converts dates between nanoseconds since 1970, seconds since the reference date and ISO 8601
 * text, and does arithmetic on them. Results outside the 64-bit nanosecond range are held at its
 * ends instead of wrapping. Text is written in one fixed form but checked against a wider one, and
 * the check yields only yes or no, not a date.
 */
#include "VelkaUpdate/VelkaDate.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace velka {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Reads exactly `count` decimal digits from `at`. On false, `value` may hold a partial number and
// must not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

double secondsSinceReferenceDate(Date date) {
  const auto nanos = date.time_since_epoch().count();
  // A double has 53 significant bits, so a present-day date is accurate to below a microsecond but
  // not to the nanosecond. Unix second 978307200 gives 0, and 1970 itself gives -978307200.
  return static_cast<double>(nanos) / 1e9 - static_cast<double>(kReferenceDateUnixSeconds);
}

std::optional<Date> dateFromReferenceSeconds(double seconds) {
  // NaN compares false with both bounds below and would otherwise reach llround, whose result is
  // then unspecified.
  if (!std::isfinite(seconds)) return std::nullopt;
  const double nanos = (seconds + static_cast<double>(kReferenceDateUnixSeconds)) * 1e9;
  // 2^63 is exact as a double; anything at or beyond it does not fit.
  if (nanos >= 9.223372036854775807e18) return Date::max();
  if (nanos <= -9.223372036854775807e18) return Date::min();
  return Date(Date::duration(static_cast<std::int64_t>(std::llround(nanos))));
}

Date addingSeconds(Date date, std::int64_t seconds) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t base = date.time_since_epoch().count();
  std::int64_t delta = 0;
  // The offset alone can overflow, from about 9.2 billion seconds on; the sign of `seconds` then
  // picks the end.
  if (__builtin_mul_overflow(seconds, kNanosPerSecond, &delta)) return Date(Date::duration(seconds > 0 ? max : min));
  std::int64_t sum = 0;
  if (__builtin_add_overflow(base, delta, &sum)) return Date(Date::duration(delta > 0 ? max : min));
  return Date(Date::duration(sum));
}

Date::duration timeBetween(Date from, Date to) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(), &difference)) {
    // The wrapped difference has no usable sign, so the end is chosen by comparing the dates
    // themselves.
    return to > from ? Date::duration::max() : Date::duration::min();
  }
  return Date::duration(difference);
}

std::string internetDateTimeWithMilliseconds(Date date) {
  const std::int64_t nanos = date.time_since_epoch().count();
  std::int64_t millis = nanos / 1'000'000;
  // Division truncates toward zero, so a negative remainder needs one step down. One nanosecond
  // before 1970 gives millis -1, then secs -1 and ms 999: "1969-12-31T23:59:59.999Z".
  if (nanos % 1'000'000 < 0) --millis;  // floor, also before 1970
  std::int64_t secs = millis / 1000;
  std::int64_t ms = millis % 1000;
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms));
  return buffer;
}

bool isInternetDateTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The size test must come before the direct indexing: text[16] is the highest separator read,
  // and 19 characters cover it.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return false;
  }
  // February has 29 here; the leap-year test below takes the day back, for 1900 but not for 2000.
  static constexpr int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > daysIn[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  // Second 60 is let through for leap seconds.
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at >= text.size()) return false;  // a time zone is required
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == text.size();
  if (text[at] != '+' && text[at] != '-') return false;
  int zoneHour = 0, zoneMinute = 0;
  // The two digits may end the text, so the bound is checked before text[at + 3] is read. In
  // "2025-03-01T09:30:00+01:30" `at` is 19 and the size 25, so at + 6 meets the end exactly.
  if (!digits(text, at + 1, 2, zoneHour) || at + 3 >= text.size() || text[at + 3] != ':' ||
      !digits(text, at + 4, 2, zoneMinute)) {
    return false;
  }
  return zoneHour <= 23 && zoneMinute <= 59 && at + 6 == text.size();
}

}  // namespace velka
