// Tests of the Gregorian date arithmetic behind the month calendar.
#include "platform/calendar_date.h"

#include <gtest/gtest.h>

#include "platform/testing/test_host.h"

namespace platform {
namespace {

// Checks the calendar functions against fixed dates, chosen where the arithmetic can slip: century
// years, leap days, month and year ends, and both limits of the supported range. Most cases call
// the pure functions directly; the last one installs a test host, because Today depends on the
// clock in force.
TEST(CalendarDate, LeapYearsAndMonthLengths) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2026));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2026, 4), 30);
  EXPECT_EQ(DaysInMonth(2026, 12), 31);
  EXPECT_TRUE(IsValidDate({2024, 2, 29}));
  EXPECT_FALSE(IsValidDate({2026, 2, 29}));
  EXPECT_FALSE(IsValidDate({2026, 13, 1}));
  EXPECT_FALSE(IsValidDate({2026, 6, 0}));
  // These two dates exist in the calendar but lie one year outside the range, so the year test
  // alone must refuse them.
  EXPECT_FALSE(IsValidDate({kFirstCalendarYear - 1, 12, 31}));
  EXPECT_FALSE(IsValidDate({kLastCalendarYear + 1, 1, 1}));
}

TEST(CalendarDate, DayOfWeek) {
  struct Case {
    CalendarDate date;
    int weekday;
  };
  // The dates of 1583 and 1900 lie before 1970 and have negative serial days; 1 March 1900 also
  // follows a February without a leap day.
  const Case cases[] = {
      {{1583, 1, 1}, 6},  {{1900, 3, 1}, 4},  {{2000, 1, 1}, 6},
      {{2024, 2, 29}, 4}, {{2026, 2, 1}, 0},  {{2026, 12, 20}, 0},
      {{9999, 12, 31}, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfWeek(c.date), c.weekday) << c.date.year << "-" << c.date.month
                                            << "-" << c.date.day;
  }
}

TEST(CalendarDate, AddDaysAndMonthsAcrossEndsAndRange) {
  EXPECT_EQ(AddDays({2026, 12, 31}, 1), (CalendarDate{2027, 1, 1}));
  EXPECT_EQ(AddDays({2026, 1, 1}, -1), (CalendarDate{2025, 12, 31}));
  EXPECT_EQ(AddDays({2024, 2, 28}, 1), (CalendarDate{2024, 2, 29}));
  // 2024 has 366 days, so this lands exactly on the next New Year; a year of 365 days would give 2
  // January.
  EXPECT_EQ(AddDays({2024, 1, 1}, 366), (CalendarDate{2025, 1, 1}));
  // 365 days back from 1 March 2025 is 1 March 2024, and one more reaches the leap day.
  EXPECT_EQ(AddDays({2025, 3, 1}, -366), (CalendarDate{2024, 2, 29}));
  EXPECT_EQ(AddDays({kLastCalendarYear, 12, 31}, 1), std::nullopt);
  EXPECT_EQ(AddDays({kFirstCalendarYear, 1, 1}, -1), std::nullopt);

  EXPECT_EQ(AddMonths({2026, 1, 31}, 1), (CalendarDate{2026, 2, 28}));
  EXPECT_EQ(AddMonths({2000, 1, 31}, 1), (CalendarDate{2000, 2, 29}));
  EXPECT_EQ(AddMonths({2026, 5, 31}, -1), (CalendarDate{2026, 4, 30}));
  EXPECT_EQ(AddMonths({2026, 1, 15}, -13), (CalendarDate{2024, 12, 15}));
  // Twelve months keep the month but not the day, since February 2025 ends on the 28th.
  EXPECT_EQ(AddMonths({2024, 2, 29}, 12), (CalendarDate{2025, 2, 28}));
  EXPECT_EQ(AddMonths({kLastCalendarYear, 12, 1}, 1), std::nullopt);
  EXPECT_EQ(AddMonths({kFirstCalendarYear, 1, 1}, -1), std::nullopt);
}

TEST(CalendarDate, TodayComesFromTheClockInForce) {
  testing::TestHost host;
  host.clock.SetStart({2024, 2, 29, 4, 23, 59, 0, 0});
  EXPECT_EQ(Today(), (CalendarDate{2024, 2, 29}));
  // One minute after 23:59 is midnight, so the date must move on from the leap day to 1 March.
  host.clock.Advance(60 * 1000);
  EXPECT_EQ(Today(), (CalendarDate{2024, 3, 1}));
}

}  // namespace
}  // namespace platform
