// Reading one key code from the program's keyboard.
#include "platform/key_codes.h"

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace platform {

KeyCode ReadKeyCode() {
  Keyboard& keyboard = TheKeyboard();
  TheScreen().Present();
  const uint8_t key = keyboard.ReadKey();
  if (key != 0) return key;
  if (!keyboard.KeyPressed()) return 0;
  return ExtendedKeyCode(keyboard.ReadKey());
}

}  // namespace platform
