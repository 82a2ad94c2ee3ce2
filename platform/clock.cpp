// The host clock, the virtual clock's calendar, BIOS ticks and the clock in force.
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/calendar_date.h"
#include "platform/program.h"
#include "platform/screen.h"

namespace platform {
namespace {

// Supplies time from the host, or from a virtual clock that computes its date from a start and a
// count of elapsed milliseconds. Callers reach either through TheClock, which prefers the
// installed clock, so code that waits or reads the date needs no change under test. Ticks is
// derived from Milliseconds and therefore follows whichever clock is used.
constexpr uint64_t kMsPerDay = 24ull * 60 * 60 * 1000;
// A wait is split into slices this long so that an end request stops it soon.
constexpr uint32_t kDelaySliceMs = 20;

Clock* installed_clock = nullptr;

}  // namespace

uint32_t Clock::Ticks() {
  // Multiplying before dividing keeps the fraction of 18.2 in integers: 1000 ms give 182000 /
  // 10000 = 18 ticks.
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
  // The host may report second 60 for a leap second; it is held at 59 so that callers see 0..59.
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
  TheScreen().Present();  // what was drawn before a wait must be visible during it
  const uint64_t end = Milliseconds() + ms;
  // The end request is tested before each slice, and now < end keeps the unsigned difference end -
  // now from wrapping. A wait of 50 ms sleeps about 20, 20 and 10.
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
  // Whole days are carried to the date and the rest is the time of day: 23:59:59.50 plus 600 ms is
  // 86400100 ms, one day and 100 ms, so hundredths become 10.
  const uint64_t since_start_of_day = start_of_day_ms + now_ms_;
  const int64_t days = SerialDay(start_.year, start_.month, start_.day) +
                       static_cast<int64_t>(since_start_of_day / kMsPerDay);
  uint64_t ms = since_start_of_day % kMsPerDay;
  const CalendarDate day = DateFromSerialDay(days);
  DateTime date;
  date.year = static_cast<uint16_t>(day.year);
  date.month = static_cast<uint8_t>(day.month);
  date.day = static_cast<uint8_t>(day.day);
  // The weekday comes from the computed date; the day_of_week given to SetStart is not used.
  date.day_of_week = static_cast<uint8_t>(DayOfWeek(day));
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

// Only the pointer is kept and nothing here deletes it, so the clock must outlive its
// installation.
void SetClock(Clock* clock) { installed_clock = clock; }

}  // namespace platform
