// Reading one key code from the program's keyboard.
#include "kit/key_codes.h"

#include "platform/keyboard.h"

namespace kit {

uint8_t ReadKeyCode() {
  platform::Keyboard& keyboard = platform::TheKeyboard();
  const uint8_t key = keyboard.ReadKey();
  if (key != 0) return key;
  if (!keyboard.KeyPressed()) return 0;
  return FoldedKey(keyboard.ReadKey());
}

}  // namespace kit
