// Gregorian calendar dates: leap years, month lengths, weekdays, serial day
// numbers, and moving by days, months and years.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The calendar covers the whole Gregorian years that a four-digit heading
// can show; 1583 is the first year wholly under the Gregorian reform.
constexpr int kFirstCalendarYear = 1583;
constexpr int kLastCalendarYear = 9999;

struct CalendarDate {
  int year = kFirstCalendarYear;
  int month = 1;  // 1..12
  int day = 1;    // 1..DaysInMonth(year, month)
  bool operator==(const CalendarDate&) const = default;
};

[[nodiscard]] bool IsLeapYear(int year);
// REQUIRES: month 1..12.
[[nodiscard]] int DaysInMonth(int year, int month);
// True when the date exists and its year lies in the calendar's range.
[[nodiscard]] bool IsValidDate(const CalendarDate& date);
// 0 = Sunday .. 6 = Saturday. REQUIRES: IsValidDate(date).
[[nodiscard]] int DayOfWeek(const CalendarDate& date);

// Days since 1 January 1970 (negative before it), and back; proleptic
// Gregorian, valid far beyond the calendar's range.
[[nodiscard]] int64_t SerialDay(int year, int month, int day);
[[nodiscard]] CalendarDate DateFromSerialDay(int64_t serial);

// The date days later (earlier when negative), across month and year ends;
// nullopt when it leaves the calendar's range. REQUIRES: IsValidDate(date).
[[nodiscard]] std::optional<CalendarDate> AddDays(const CalendarDate& date, int days);
// The same day months later (earlier when negative), cut to the last day of
// a shorter month (31 January + 1 month is 28 or 29 February); nullopt when
// it leaves the calendar's range. REQUIRES: IsValidDate(date).
[[nodiscard]] std::optional<CalendarDate> AddMonths(const CalendarDate& date, int months);

// Today's local date from the clock in force.
[[nodiscard]] CalendarDate Today();

}  // namespace platform
