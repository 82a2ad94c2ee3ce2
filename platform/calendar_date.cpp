// Gregorian calendar arithmetic on year, month and day.
#include "platform/calendar_date.h"

#include <algorithm>

#include "platform/clock.h"

namespace platform {
namespace {

constexpr int kMonthsPerYear = 12;
constexpr int kDaysPerWeek = 7;

bool InRange(int year) {
  return year >= kFirstCalendarYear && year <= kLastCalendarYear;
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[kMonthsPerYear] = {31, 28, 31, 30, 31, 30,
                                                31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool IsValidDate(const CalendarDate& date) {
  return InRange(date.year) && date.month >= 1 && date.month <= kMonthsPerYear &&
         date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

// Sakamoto's rule: the year is counted from March, so that the leap day
// falls at the end of the counted year.
int DayOfWeek(const CalendarDate& date) {
  static constexpr int kMonthOffset[kMonthsPerYear] = {0, 3, 2, 5, 0, 3,
                                                       5, 1, 4, 6, 2, 4};
  const int year = date.year - (date.month < 3 ? 1 : 0);
  return (year + year / 4 - year / 100 + year / 400 +
          kMonthOffset[date.month - 1] + date.day) % kDaysPerWeek;
}

std::optional<CalendarDate> AddDays(const CalendarDate& date, int days) {
  CalendarDate moved = date;
  int day = date.day + days;
  while (day > DaysInMonth(moved.year, moved.month)) {
    day -= DaysInMonth(moved.year, moved.month);
    if (++moved.month > kMonthsPerYear) {
      moved.month = 1;
      if (++moved.year > kLastCalendarYear) return std::nullopt;
    }
  }
  while (day < 1) {
    if (--moved.month < 1) {
      moved.month = kMonthsPerYear;
      if (--moved.year < kFirstCalendarYear) return std::nullopt;
    }
    day += DaysInMonth(moved.year, moved.month);
  }
  moved.day = day;
  return moved;
}

std::optional<CalendarDate> AddMonths(const CalendarDate& date, int months) {
  const long index = static_cast<long>(date.year) * kMonthsPerYear +
                     (date.month - 1) + months;
  const long year = index / kMonthsPerYear;
  if (year < kFirstCalendarYear || year > kLastCalendarYear) return std::nullopt;
  CalendarDate moved;
  moved.year = static_cast<int>(year);
  moved.month = static_cast<int>(index % kMonthsPerYear) + 1;
  moved.day = std::min(date.day, DaysInMonth(moved.year, moved.month));
  return moved;
}

CalendarDate Today() {
  const DateTime now = TheClock().Now();
  return CalendarDate{now.year, now.month, now.day};
}

}  // namespace platform
