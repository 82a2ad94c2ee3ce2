// Tone patterns of the mail program, timed on the layer's clock.
#include "mail/sound_signals.h"

#include <cstdint>

#include "platform/clock.h"
#include "platform/sound.h"
#include "support/station.h"

namespace mail {
namespace {

// Plays fixed tone patterns, blocking the caller on the platform clock; Tone returns with the
// sound still on, so every pattern must finish with NoTone.
void Tone(uint16_t hz, uint32_t ms) {
  platform::TheSound().Tone(hz);
  platform::TheClock().Delay(ms);
}

}  // namespace

void AttentionBeep() {
  Tone(5000, 40);
  platform::TheSound().NoTone();
}

void MasterPasswordRightSound() {
  constexpr uint16_t kFirstHz = 2800;
  constexpr uint16_t kStepHz = 500;
  for (int i = 0; i < 3; ++i) Tone(static_cast<uint16_t>(kFirstHz + i * kStepHz), 55);
  // One stop is enough here, since each higher pitch takes over directly from the last.
  platform::TheSound().NoTone();
}

void MasterPasswordWrongSound() {
  support::Beep();
  for (int i = 0; i < 3; ++i) {
    Tone(40, 90);
    // Without this silence the three equal pitches would run together as one 270 ms tone.
    platform::TheSound().NoTone();
    platform::TheClock().Delay(90);
  }
}

void PrinterErrorSound() {
  support::Beep();
  Tone(800, 200);
  platform::TheSound().NoTone();
  platform::TheClock().Delay(70);
  Tone(100, 200);
  platform::TheSound().NoTone();
}

}  // namespace mail
