#pragma once
// Automation dates: days since 1899-12-30 00:00 as a double; the fraction is
// the time of day, and before the epoch it still counts forward from
// midnight (-1.25 is 1899-12-29 06:00).

#include <cstdint>

using DATE = double;

struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;  // 1 to 12
  std::uint16_t wDayOfWeek;  // 0 is Sunday
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

// Both answer false for fields or dates outside years 100 to 9999; the day
// of the week is ignored on the way in. Milliseconds are dropped on the way
// in and the result is rounded to the second on the way out.
bool SystemTimeToVariantTime(const SYSTEMTIME& time, DATE* date);
bool VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);
