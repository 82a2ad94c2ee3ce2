// The keyboard in force: an installed one, or the host's.
#include "platform/keyboard.h"

#include "platform/stream_keyboard.h"

namespace platform {
namespace {

Keyboard* installed = nullptr;

}  // namespace

Keyboard& TheKeyboard() {
  return installed != nullptr ? *installed : HostKeyboard();
}

void SetKeyboard(Keyboard* keyboard) { installed = keyboard; }

}  // namespace platform
