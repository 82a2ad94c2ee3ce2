// Tests of the virtual clock's calendar and of BIOS ticks.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Sets a virtual clock to a start, moves it by a known amount and compares the fields of Now, then
// checks that ticks follow the elapsed milliseconds. No real time passes, so the results do not
// depend on the host.
constexpr uint64_t kDayMs = 24ull * 60 * 60 * 1000;

TEST(VirtualClock, CountsOnThroughDaysMonthsYearsAndLeapDays) {
  struct Case {
    DateTime start;
    uint64_t advance_ms;
    DateTime expected;
  } cases[] = {
      {{2026, 12, 31, 0, 23, 59, 59, 50}, 600, {2027, 1, 1, 5, 0, 0, 0, 10}},
      {{2028, 2, 28, 0, 12, 0, 0, 0}, kDayMs, {2028, 2, 29, 2, 12, 0, 0, 0}},
      {{2100, 2, 28, 0, 0, 0, 0, 0}, kDayMs, {2100, 3, 1, 1, 0, 0, 0, 0}},
      {{2000, 2, 28, 0, 0, 0, 0, 0}, 2 * kDayMs, {2000, 3, 1, 3, 0, 0, 0, 0}},
      {{1999, 6, 30, 0, 8, 15, 30, 0}, 3600500, {1999, 6, 30, 3, 9, 15, 30, 50}},
      {{2026, 12, 20, 0, 9, 30, 0, 0}, 400 * kDayMs, {2028, 1, 24, 1, 9, 30, 0, 0}},
  };
  // The starts all carry weekday 0, whatever their date, so a correct expected weekday shows that
  // it is computed. 2100 is no leap year, hence 28 February plus a day is 1 March.
  for (const Case& c : cases) {
    VirtualClock clock;
    clock.SetStart(c.start);
    clock.Advance(c.advance_ms);
    DateTime now = clock.Now();
    const DateTime& want = c.expected;
    SCOPED_TRACE(::testing::Message() << want.year << "-" << int{want.month}
                                      << "-" << int{want.day});
    EXPECT_EQ(now.year, want.year);
    EXPECT_EQ(now.month, want.month);
    EXPECT_EQ(now.day, want.day);
    EXPECT_EQ(now.day_of_week, want.day_of_week);
    EXPECT_EQ(now.hour, want.hour);
    EXPECT_EQ(now.minute, want.minute);
    EXPECT_EQ(now.second, want.second);
    EXPECT_EQ(now.hundredths, want.hundredths);
  }
}

TEST(VirtualClock, TicksRunAtEighteenPointTwoPerSecond) {
  VirtualClock clock;
  EXPECT_EQ(clock.Ticks(), 0u);
  clock.Delay(1000);
  EXPECT_EQ(clock.Ticks(), 18u);
  clock.Advance(4000);  // the lists' poll of 90 ticks is about 4.95 s
  // Delay and Advance add to the same count: 5000 ms give 5000 * 182 / 10000 = 91 ticks, with no
  // loss from the earlier rounding to 18.
  EXPECT_EQ(clock.Ticks(), 91u);
  clock.Advance(5000);
  EXPECT_EQ(clock.Ticks(), 182u);
}

}  // namespace
}  // namespace platform
