#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Concurrency/Clock.h"

// Dates of the account module: calendar time in nanoseconds, as the clock gives it.

namespace velka {

using Date = platform::Clock::WallTimePoint;

// The platform's reference date, 2001-01-01T00:00:00Z, from which stored dates count seconds.
inline constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;

double secondsSinceReferenceDate(Date date);
// A value beyond the range of dates is held at its end, so every stored date reads back (the
// ends themselves are what addingSeconds saturates to); nullopt only when not finite.
std::optional<Date> dateFromReferenceSeconds(double seconds);
// `date` plus `seconds`, held at the ends of the range instead of overflowing.
Date addingSeconds(Date date, std::int64_t seconds);
// `to` minus `from`, held at the ends of the range instead of overflowing.
Date::duration timeBetween(Date from, Date to);

// "2025-03-01T09:30:00.250Z": UTC, three digits of milliseconds.
std::string internetDateTimeWithMilliseconds(Date date);
// An ISO 8601 internet date-time ("T", a time zone, colons), with or without fractional
// seconds.
bool isInternetDateTime(std::string_view text);

}  // namespace velka
