// The host clock, the virtual clock's calendar, BIOS ticks and the clock in force.
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/program.h"

namespace platform {
namespace {

constexpr uint64_t kMsPerDay = 24ull * 60 * 60 * 1000;
// A wait is split into slices this long so that an end request stops it soon.
constexpr uint32_t kDelaySliceMs = 20;

// Days since 1 January 1970 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

void CivilFromDays(int64_t days, DateTime* date) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 -
       day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned month = shifted_month < 10 ? shifted_month + 3
                                            : shifted_month - 9;
  date->day = static_cast<uint8_t>(day_of_year -
                                   (153 * shifted_month + 2) / 5 + 1);
  date->month = static_cast<uint8_t>(month);
  date->year = static_cast<uint16_t>(static_cast<int64_t>(year_of_era) +
                                     era * 400 + (month <= 2));
}

Clock* installed_clock = nullptr;

}  // namespace

uint32_t Clock::Ticks() {
  return static_cast<uint32_t>(Milliseconds() * 182 / 10000);
}

DateTime HostClock::Now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  DateTime date;
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  date.day = static_cast<uint8_t>(local.tm_mday);
  date.day_of_week = static_cast<uint8_t>(local.tm_wday);
  date.hour = static_cast<uint8_t>(local.tm_hour);
  date.minute = static_cast<uint8_t>(local.tm_min);
  date.second = std::min(static_cast<uint8_t>(local.tm_sec), uint8_t{59});
  date.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
  return date;
}

uint64_t HostClock::Milliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void HostClock::Delay(uint32_t ms) {
  const uint64_t end = Milliseconds() + ms;
  for (uint64_t now = Milliseconds(); now < end && !EndRequested();
       now = Milliseconds()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::min<uint64_t>(end - now, kDelaySliceMs)));
  }
}

DateTime VirtualClock::Now() {
  const uint64_t start_of_day_ms =
      ((start_.hour * 60ull + start_.minute) * 60 + start_.second) * 1000 +
      start_.hundredths * 10ull;
  const uint64_t since_start_of_day = start_of_day_ms + now_ms_;
  const int64_t days = DaysFromCivil(start_.year, start_.month, start_.day) +
                       static_cast<int64_t>(since_start_of_day / kMsPerDay);
  uint64_t ms = since_start_of_day % kMsPerDay;
  DateTime date;
  CivilFromDays(days, &date);
  // 1 January 1970 was a Thursday (4).
  date.day_of_week = static_cast<uint8_t>(((days % 7) + 11) % 7);
  date.hundredths = static_cast<uint8_t>(ms % 1000 / 10);
  ms /= 1000;
  date.second = static_cast<uint8_t>(ms % 60);
  ms /= 60;
  date.minute = static_cast<uint8_t>(ms % 60);
  date.hour = static_cast<uint8_t>(ms / 60);
  return date;
}

Clock& TheClock() {
  static HostClock host;
  return installed_clock ? *installed_clock : host;
}

void SetClock(Clock* clock) { installed_clock = clock; }

}  // namespace platform
