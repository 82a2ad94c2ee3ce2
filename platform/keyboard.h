// The keyboard as the PC delivers it: a character, or 0 followed by a scan code.
#pragma once

#include <cstdint>

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key code is waiting (a real test of the input queue).
  virtual bool KeyPressed() = 0;
  // Waits for the next key code byte. Extended keys come as two calls:
  // 0, then the scan code.
  virtual uint8_t ReadKey() = 0;
};

Keyboard& TheKeyboard();
void SetKeyboard(Keyboard* keyboard);  // nullptr restores the host's

}  // namespace platform
