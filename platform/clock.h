// The one clock of the system: time of day, milliseconds, BIOS ticks, delays.
#pragma once

#include <cstdint>

namespace platform {

struct DateTime {
  uint16_t year = 1900;  // four digits
  uint8_t month = 1;     // 1..12
  uint8_t day = 1;       // 1..31
  uint8_t day_of_week = 1;  // 0 = Sunday
  uint8_t hour = 0, minute = 0, second = 0;
  uint8_t hundredths = 0;
};

// Every wait of the system goes through the clock in force. The host clock
// reads local time and sleeps; tests install a VirtualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;              // local date and time
  virtual uint64_t Milliseconds() = 0;     // monotonic
  // Waits ms milliseconds; returns early when the program was asked to end
  // (EndRequested), so every wait can be interrupted.
  virtual void Delay(uint32_t ms) = 0;

  // BIOS timer ticks (18.2 per second) derived from Milliseconds.
  uint32_t Ticks();
};

class HostClock : public Clock {
 public:
  DateTime Now() override;
  uint64_t Milliseconds() override;
  void Delay(uint32_t ms) override;
};

// A clock that moves only when told to or when something waits on it.
class VirtualClock : public Clock {
 public:
  DateTime Now() override;
  uint64_t Milliseconds() override { return now_ms_; }
  void Delay(uint32_t ms) override { now_ms_ += ms; }
  void Advance(uint64_t ms) { now_ms_ += ms; }
  // The date and time that Now() reports at Milliseconds() == 0.
  void SetStart(const DateTime& start) { start_ = start; }

 private:
  uint64_t now_ms_ = 0;
  DateTime start_{2026, 12, 20, 0, 9, 30, 0, 0};
};

Clock& TheClock();
void SetClock(Clock* clock);  // nullptr restores the host's

}  // namespace platform
