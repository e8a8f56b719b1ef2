/*
 * Checks the conversion between calendar fields and automation dates, which are doubles counting
 * days, with the time of day as the fraction. One reference table drives both directions; further
 * tests cover rounding at midnight and refused input.
 */
#include "platform/com/com_date.h"

#include <gtest/gtest.h>

namespace {

struct DateCase {
  int year, month, day, hour, minute, second, weekDay;
  double date;
};

// Made by tools/platform/automation_dates.py from Python's datetime.
constexpr DateCase kDateCases[] = {
#include "platform/com/tests/automation_dates.inc"
};

// The weekday stays zero and is not taken from the case, so the conversion to a date has to work
// from the other fields alone.
SYSTEMTIME systemTime(const DateCase& c) {
  SYSTEMTIME t{};
  t.wYear = static_cast<std::uint16_t>(c.year);
  t.wMonth = static_cast<std::uint16_t>(c.month);
  t.wDay = static_cast<std::uint16_t>(c.day);
  t.wHour = static_cast<std::uint16_t>(c.hour);
  t.wMinute = static_cast<std::uint16_t>(c.minute);
  t.wSecond = static_cast<std::uint16_t>(c.second);
  return t;
}

TEST(AutomationDate, FieldsToDateMatchReference) {
  for (const DateCase& c : kDateCases) {
    DATE date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(systemTime(c), &date)) << c.year << "-" << c.month;
    // 1e-9 of a day is about 0.09 milliseconds, far finer than the whole seconds in the table.
    EXPECT_NEAR(date, c.date, 1e-9) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(AutomationDate, DateToFieldsMatchReference) {
  for (const DateCase& c : kDateCases) {
    SYSTEMTIME t{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &t)) << c.date;
    EXPECT_EQ(t.wYear, c.year) << c.date;
    EXPECT_EQ(t.wMonth, c.month) << c.date;
    EXPECT_EQ(t.wDay, c.day) << c.date;
    EXPECT_EQ(t.wHour, c.hour) << c.date;
    EXPECT_EQ(t.wMinute, c.minute) << c.date;
    EXPECT_EQ(t.wSecond, c.second) << c.date;
    EXPECT_EQ(t.wDayOfWeek, c.weekDay) << c.date;
  }
}

TEST(AutomationDate, ATimeJustBeforeMidnightRoundsIntoTheNextDay) {
  SYSTEMTIME t{};
  // 1e-7 of a day is under 9 milliseconds, so rounding to whole seconds reaches midnight. Day 0 is
  // 30 December 1899, hence the 31st at hour 0.
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 1e-7, &t));
  EXPECT_EQ(t.wDay, 31);
  EXPECT_EQ(t.wHour, 0);
  ASSERT_TRUE(VariantTimeToSystemTime(-2.0 + 1e-7, &t));
  EXPECT_EQ(t.wDay, 28);
  EXPECT_EQ(t.wHour, 0);
}

TEST(AutomationDate, OutOfRangeFieldsAndDatesAreRefused) {
  // The third value of a row is the weekday and the fourth the day, so {2001, 2, 0, 29, ...} is 29
  // February in a year without one.
  const SYSTEMTIME bad[] = {
      {99, 12, 0, 31, 0, 0, 0, 0},   {10000, 1, 0, 1, 0, 0, 0, 0}, {2001, 13, 0, 1, 0, 0, 0, 0},
      {2001, 0, 0, 1, 0, 0, 0, 0},   {2001, 2, 0, 29, 0, 0, 0, 0}, {2001, 4, 0, 31, 0, 0, 0, 0},
      {2001, 1, 0, 1, 24, 0, 0, 0},  {2001, 1, 0, 1, 0, 60, 0, 0}, {2001, 1, 0, 1, 0, 0, 60, 0},
  };
  for (const SYSTEMTIME& t : bad) {
    DATE date = 123;
    EXPECT_FALSE(SystemTimeToVariantTime(t, &date)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
  }
  SYSTEMTIME t{};
  // Far outside the day range, down to where whole days leave 64 bits.
  const DATE badDates[] = {2958466.0, -657435.0, 0.0 / 0.0, 1.0 / 0.0, 0x1p63, -0x1p63, 1e19,
                           -1e19, 1e300, -1e300};
  // The first two lie one day outside the range: 2958465 is 31 December 9999 and -657434 is 1
  // January 100. NaN compares false with both limits, so a check for "too small or too large"
  // alone would let it through.
  for (const DATE date : badDates) EXPECT_FALSE(VariantTimeToSystemTime(date, &t)) << date;
  EXPECT_FALSE(VariantTimeToSystemTime(1.0, nullptr));
}

}  // namespace
