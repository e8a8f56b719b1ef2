/*
 * Converts between calendar fields and a double that counts days from 1899-12-30, with the time of
 * day as its fraction. Both directions go through day numbers based on 1970-01-01, shifted by
 * kEpochDays, using daysFromCivil and its inverse civilFromDays. Below zero the fraction is
 * subtracted yet still means a forward time of day, so -1.25 is 06:00 on 1899-12-29.
 */
#include "platform/com/com_date.h"

#include <cmath>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (the era-based method).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so the leap day comes last and the month lengths fit one linear
  // formula.
  y -= m <= 2;
  // The 399 makes the division round down for negative years, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the era's last day, 146096 - 100 + 4 - 1 =
  // 145999 gives year 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(unsigned y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochDays = -25569;
constexpr std::int64_t kMinDays = -657434;  // 0100-01-01
constexpr std::int64_t kMaxDays = 2958465;  // 9999-12-31

}  // namespace

bool SystemTimeToVariantTime(const SYSTEMTIME& t, DATE* date) {
  if (date == nullptr) return false;
  // The month test must come before daysInMonth, which uses the month as an array index.
  if (t.wYear < 100 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > daysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
      t.wSecond > 59)
    return false;
  const std::int64_t days = daysFromCivil(t.wYear, t.wMonth, t.wDay) - kEpochDays;
  const double fraction = (t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond) / 86400.0;
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

bool VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
  if (time == nullptr || !std::isfinite(date)) return false;
  // Whole days and the time of day, which runs forward on both sides of 0.
  const double whole = std::trunc(date);
  // Compared as a double first: far enough out, whole days do not fit 64 bits.
  if (whole < static_cast<double>(kMinDays) || whole > static_cast<double>(kMaxDays)) return false;
  // Rounds to the nearest second because most times of day have no exact double; truncating could
  // lose a second.
  double seconds = std::round(std::fabs(date - whole) * 86400.0);
  auto days = static_cast<std::int64_t>(whole);
  if (seconds >= 86400.0) {
    seconds -= 86400.0;
    days += date < 0 ? -1 : 1;
  }
  if (days < kMinDays || days > kMaxDays) return false;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  const std::int64_t unixDays = days + kEpochDays;
  civilFromDays(unixDays, y, m, d);
  const auto s = static_cast<unsigned>(seconds);
  *time = SYSTEMTIME{};
  time->wYear = static_cast<std::uint16_t>(y);
  time->wMonth = static_cast<std::uint16_t>(m);
  time->wDay = static_cast<std::uint16_t>(d);
  // 1970-01-01 was a Thursday.
  time->wDayOfWeek = static_cast<std::uint16_t>(((unixDays % 7) + 11) % 7);
  time->wHour = static_cast<std::uint16_t>(s / 3600);
  time->wMinute = static_cast<std::uint16_t>(s / 60 % 60);
  time->wSecond = static_cast<std::uint16_t>(s % 60);
  return true;
}
