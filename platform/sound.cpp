// The terminal's sound device: the bell rings, tones are silent.
#include "platform/sound.h"

#include "platform/terminal_internal.h"

namespace platform {
namespace {

class TerminalSound : public SoundDevice {
 public:
  void Tone(uint16_t) override {}
  void NoTone() override {}
  void Bell() override { TerminalBell(); }
};

SoundDevice* installed = nullptr;

}  // namespace

SoundDevice& TheSound() {
  static TerminalSound terminal;
  return installed != nullptr ? *installed : terminal;
}

void SetSound(SoundDevice* sound) { installed = sound; }

}  // namespace platform
