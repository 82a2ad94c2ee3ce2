// Gregorian calendar arithmetic on year, month and day.
#include "platform/calendar_date.h"

#include <algorithm>

#include "platform/clock.h"

namespace platform {
namespace {

// Converts dates to a running day number and back, so that weekdays and day steps become plain
// integer arithmetic, while month steps work on a running month count. The two conversions must
// stay exact inverses, sharing the same March-based year and the same offset. The calendar's range
// is checked on the results of the Add functions, not inside the conversions.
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

// The month is tested before the day because DaysInMonth uses it as an array index; the
// short-circuit keeps month 0 or 13 from reading outside the table.
bool IsValidDate(const CalendarDate& date) {
  return InRange(date.year) && date.month >= 1 && date.month <= kMonthsPerYear &&
         date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

// The year is counted from March, so that the leap day falls at the end of
// the counted year; an era is the 400-year Gregorian cycle of 146097 days.
int64_t SerialDay(int year_in, int month, int day) {
  const int64_t year = year_in - (month <= 2 ? 1 : 0);
  // Taking 399 off a negative year makes the truncating division round down, so year_of_era stays
  // within 0..399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // Months are numbered from March = 0, and (153 * m + 2) / 5 gives the days before month m: April
  // (1) gives 31, January (10) gives 306.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;  // 719468: 1 March 0000 to 1 January 1970
}

CalendarDate DateFromSerialDay(int64_t serial) {
  serial += 719468;
  const int64_t era = (serial >= 0 ? serial : serial - 146096) / 146097;
  const int64_t day_of_era = serial - era * 146097;
  // The corrections take out leap days before dividing by 365. Day 1460, the leap day ending the
  // first four years, gives (1460 - 1) / 365 = 3; without them it would fall into year 4.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  CalendarDate date;
  date.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  date.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

// 1 January 1970 was a Thursday (4).
int DayOfWeek(const CalendarDate& date) {
  const int64_t serial = SerialDay(date.year, date.month, date.day);
  // The remainder is negative before 1970, so a week is added first: serial -1 gives (-1 + 7 + 4)
  // % 7 = 3, a Wednesday.
  return static_cast<int>(((serial % kDaysPerWeek) + kDaysPerWeek + 4) % kDaysPerWeek);
}

std::optional<CalendarDate> AddDays(const CalendarDate& date, int days) {
  const CalendarDate moved = DateFromSerialDay(SerialDay(date.year, date.month, date.day) + days);
  if (!InRange(moved.year)) return std::nullopt;
  return moved;
}

std::optional<CalendarDate> AddMonths(const CalendarDate& date, int months) {
  // Months are counted from zero across years, so a step carries into the year by itself: January
  // 2026 less 13 is 24312 - 13 = 24299, which is year 2024, remainder 11, December.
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
