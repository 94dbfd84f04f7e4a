// The calendar of the date kind, pure: day counts to calendar times and
// back, at the edges the engine's date range does not reach.
#include "database/ole_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quillark {
namespace {

struct CalendarCase {
  const char* label;
  double days;
  std::optional<CalendarTime> time;  // nothing: outside the calendar
};

// A date alone means midnight. The numbers are stored unchecked, which lets the refusal test below
// build times such as 30 February or hour 24.
CalendarTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return {year, month, day, hour, minute, second};
}

// Before the epoch the fraction still counts forward from midnight: -1.25 is one day back, 29
// December, plus 0.25 of a day, 06:00. Seconds are rounded, and the carry can reach the date:
// 1.9999999 is day 1 and about 86399.99 seconds, which becomes midnight of day 2, 1 January 1900.
const CalendarCase kCases[] = {
    {"Epoch", 0, At(1899, 12, 30)},
    {"BeforeTheEpochTheTimeCountsForward", -1.25, At(1899, 12, 29, 6)},
    {"RoundsToTheSecond", 38043 + 1.4 / 86400, At(2004, 2, 26, 0, 0, 1)},
    {"RoundsIntoTheNextDay", 1.9999999, At(1900, 1, 1)},
    {"FirstDayOfTheCalendar", -693593, At(1, 1, 1)},
    {"LastSecondOfTheCalendar", 2958465 + 86399.0 / 86400, At(9999, 12, 31, 23, 59, 59)},
    {"BeforeYearOne", -693594, std::nullopt},
    {"AfterYear9999", 2958466, std::nullopt},
    {"NotANumber", std::nan(""), std::nullopt},
    {"Infinite", std::numeric_limits<double>::infinity(), std::nullopt},
};

class CalendarTest : public ::testing::TestWithParam<CalendarCase> {};

bool Same(const CalendarTime& a, const CalendarTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

TEST_P(CalendarTest, ReadsTheDayCountAndBack) {
  const CalendarCase& c = GetParam();
  const std::optional<CalendarTime> time = CalendarOf(c.days);
  // Must stop the test on a mismatch: past it, one check of time covers the reads of both
  // optionals.
  ASSERT_EQ(time.has_value(), c.time.has_value());
  if (!time) return;
  EXPECT_TRUE(Same(*time, *c.time)) << time->year << "-" << time->month << "-" << time->day << " "
                                    << time->hour << ":" << time->minute << ":" << time->second;
  // Back to a day count: the same moment, to the second.
  const std::optional<double> days = DaysOf(*time);
  ASSERT_TRUE(days.has_value());
  // Compares calendar times instead of day counts, since rounding loses part of a second: the row
  // 1.4 seconds past midnight comes back as 1 second.
  EXPECT_TRUE(Same(*CalendarOf(*days), *time));
}

INSTANTIATE_TEST_SUITE_P(Table, CalendarTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(CalendarTest, RefusesTimesThatAreNotOnTheCalendar) {
  EXPECT_FALSE(DaysOf(At(2004, 2, 30)));
  EXPECT_FALSE(DaysOf(At(2003, 2, 29)));
  // Hour 24 is refused, not carried over to midnight of the next day.
  EXPECT_FALSE(DaysOf(At(2004, 2, 6, 24)));
  EXPECT_FALSE(DaysOf(At(2004, 2, 6, 12, 60)));
  EXPECT_FALSE(DaysOf(At(0, 12, 31)));
  EXPECT_FALSE(DaysOf(At(2004, 13, 1)));
  // The table puts 26 February 2004 at 38043, so the leap day three days later is 38046.
  EXPECT_EQ(DaysOf(At(2004, 2, 29)), 38046);
}

}  // namespace
}  // namespace quillark
