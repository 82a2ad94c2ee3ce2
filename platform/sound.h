// Tones and the bell.
#pragma once

#include <cstdint>

namespace platform {

// Tone(hz) starts a tone, NoTone() stops it; durations are Delay()s on the
// clock between them. Bell() is the console bell (character 7).
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  virtual void Tone(uint16_t hz) = 0;
  virtual void NoTone() = 0;
  virtual void Bell() = 0;
};

SoundDevice& TheSound();
void SetSound(SoundDevice* sound);  // nullptr restores the terminal's

}  // namespace platform
