// Key reading, the single-line field editor, the password field and the
// one-key prompt.
#include "support/key_input.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/station.h"

namespace support {
namespace {

// Reads keys in a loop and turns them into edits of a string or into one accepted answer, drawing
// on the shared screen as it goes. EditPassword runs the same loop as EditField: a scope object
// sets password_mode, and EditField reads it once on entry to keep the value's characters off the
// screen. Exit keys are tested before a key can be typed, so a printable one ends the field and
// does not enter the value.
constexpr uint8_t kPromptAttribute = 0x70;
constexpr uint8_t kNormalAttribute = 0x07;

bool password_mode = false;

// Sets PasswordMode for one EditPassword call, also when the call ends the
// program.
class PasswordModeScope {
 public:
  PasswordModeScope() { password_mode = true; }
  ~PasswordModeScope() { password_mode = false; }
  PasswordModeScope(const PasswordModeScope&) = delete;
  PasswordModeScope& operator=(const PasswordModeScope&) = delete;
};

// A count of zero or less draws nothing; handed to std::string, a negative one would turn into a
// huge size.
void Repeat(uint8_t character, int count) {
  if (count > 0) platform::TheScreen().Write(std::string(count, static_cast<char>(character)));
}

}  // namespace

KeyCode EditField(std::string& value, uint8_t max_len, uint8_t column, uint8_t row,
                  const KeySet& accepted, const KeySet& exit_keys, bool upper_case) {
  const KeySet accept = accepted;
  const KeySet exits = exit_keys;
  const int width = std::min(max_len, kMaxFieldLength);
  const bool hidden = password_mode;
  platform::Screen& screen = platform::TheScreen();
  auto length = [&value] { return static_cast<int>(value.size()); };

  screen.GotoXY(column, row);
  if (hidden) {
    Repeat(kFieldFill, width);
  } else {
    screen.Write(value);
    Repeat(kFieldFill, width - length());
  }

  // Stays between 0 and length(), so a typed character either replaces an existing one or is the
  // next to append.
  int p = 0;  // characters left of the cursor
  KeyCode key = 0;
  for (;;) {
    screen.GotoXY(column + p, row);
    key = ReadKeyCode();
    if (upper_case) key = UpperCaseKey(key);
    // Compared in upper case even without upper_case: y leaves a field whose exit set holds Y, and
    // a small letter in the set never matches.
    if (exits.Contains(UpperCaseKey(key))) break;

    if (key >= 32 && key <= 126) {
      if (p < width && accept.Contains(key)) {
        if (p < length()) {
          value[p] = static_cast<char>(key);
        } else {
          value.push_back(static_cast<char>(key));
        }
        if (!hidden) screen.Write(std::string_view(value).substr(p));
        ++p;
      } else {
        Beep();
      }
      continue;
    }

    switch (key) {
      case kKeyLeft:
      case kKeyCtrlS:
        if (p > 0) --p;
        break;
      case kKeyRight:
      case kKeyCtrlD:
        if (p < length()) ++p;
        break;
      case kKeyHome:
      case kKeyCtrlA:
        p = 0;
        break;
      case kKeyEnd:
      case kKeyCtrlF:
        p = length();
        break;
      case kKeyDel:
      case kKeyCtrlG:
        if (p < length()) {
          value.erase(p, 1);
          if (!hidden) {
            screen.Write(std::string_view(value).substr(p));
            // The tail is one cell shorter now, so a blank covers the old last character: ABCD
            // without B shows ACD and a blank.
            screen.Write(" ");
          }
        }
        break;
      case kKeyBackspace:
        if (p > 0) {
          value.erase(p - 1, 1);
          --p;
          if (!hidden) {
            // The cursor still stands at the old p, one cell right of where the tail has to be
            // drawn.
            screen.GotoXY(column + p, row);
            screen.Write(std::string_view(value).substr(p));
            Repeat(kFieldFill, 1);
          }
        }
        break;
      case kKeyCtrlY:
        // Drawn in a hidden field too, since fill characters show nothing of the value.
        Repeat(kFieldFill, width - p);
        value.resize(p);
        break;
      default:
        break;
    }
  }

  screen.GotoXY(column + length(), row);
  // Turns the unused fill into blanks; a hidden field keeps one fill character for each character
  // of the value.
  Repeat(' ', width - length());
  return UpperCaseKey(key);
}

KeyCode EditPassword(std::string& value, uint8_t max_len, uint8_t column, uint8_t row,
                     const KeySet& accepted, const KeySet& exit_keys, bool upper_case) {
  PasswordModeScope scope;
  return EditField(value, max_len, column, row, accepted, exit_keys, upper_case);
}

bool PasswordMode() { return password_mode; }

KeyCode PromptKey(std::string_view prompt, const KeySet& keys, uint8_t column,
                  uint8_t row, bool clear_line) {
  platform::Screen& screen = platform::TheScreen();
  screen.GotoXY(1, row);
  screen.TextBackground(0);
  if (clear_line) screen.ClrEol();
  screen.SetTextAttr(kPromptAttribute);
  screen.GotoXY(column, row);
  screen.Write(prompt.substr(0, kMaxFieldLength));
  KeyCode key = 0;
  for (;;) {
    key = UpperCaseKey(ReadKeyCode());
    if (keys.Contains(key)) break;
    Beep();
  }
  // The normal attribute comes back first, so that ClrEol clears the prompt's cells in 07h and not
  // in 70h.
  screen.SetTextAttr(kNormalAttribute);
  screen.GotoXY(column, row);
  if (clear_line) screen.ClrEol();
  return key;
}

}  // namespace support
