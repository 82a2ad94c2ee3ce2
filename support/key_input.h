// Key codes, key sets, and the line-input fields and prompts through which
// every name, topic, search string, directory and code is typed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/key_codes.h"
#include "support/layout.h"

namespace support {

using platform::ExtendedKeyCode;
using platform::KeyCode;
// ReadKeyCode waits for one key (no echo) and folds an extended key into one
// code; a 0 with no scan code waiting gives 0.
using platform::ReadKeyCode;
using namespace platform::keys;

// Drawn in every position of a field that its value does not occupy.
constexpr uint8_t kFieldFill = 254;
constexpr uint8_t kMaxFieldLength = 80;

// A set of key codes (256 members, 32 bytes).
class KeySet {
 public:
  constexpr KeySet() = default;
  constexpr KeySet(std::initializer_list<KeyCode> keys) {
    for (KeyCode key : keys) Add(key);
  }
  static constexpr KeySet Range(KeyCode first, KeyCode last) {
    KeySet set;
    for (int key = first; key <= last; ++key) set.Add(static_cast<KeyCode>(key));
    return set;
  }
  constexpr KeySet& Add(KeyCode key) {
    words_[key / 64] |= uint64_t{1} << (key % 64);
    return *this;
  }
  constexpr KeySet& Remove(KeyCode key) {
    words_[key / 64] &= ~(uint64_t{1} << (key % 64));
    return *this;
  }
  constexpr bool Contains(KeyCode key) const {
    return (words_[key / 64] >> (key % 64)) & 1;
  }
  constexpr KeySet operator|(const KeySet& other) const {
    KeySet set;
    for (size_t i = 0; i < words_.size(); ++i) set.words_[i] = words_[i] | other.words_[i];
    return set;
  }
  constexpr bool operator==(const KeySet&) const = default;

 private:
  std::array<uint64_t, 4> words_{};
};
static_assert(sizeof(KeySet) == 32);

constexpr KeyCode UpperCaseKey(KeyCode key) {
  return (key >= 'a' && key <= 'z') ? static_cast<KeyCode>(key - 'a' + 'A') : key;
}

// Edits value in place in a field of max_len cells (at most 80) at
// (column, row) relative to the text window, in the current attribute.
// Printable characters 32-126 that are in accepted overwrite at the cursor
// (the bell when refused or the field is full); Left/Ctrl-S, Right/Ctrl-D,
// Home/Ctrl-A, End/Ctrl-F, Del/Ctrl-G, Backspace and Ctrl-Y edit; other
// keys are ignored. With upper_case, a-z are typed as A-Z. Returns the
// upper-case form of the first key whose upper-case form is in exit_keys;
// value keeps every change made before it. Both sets are copied on entry.
// The field ends drawn as the value followed by blanks.
// REQUIRES: max_len within the capacity the caller keeps for value.
KeyCode EditField(std::string& value, uint8_t max_len, uint8_t column, uint8_t row,
                  const KeySet& accepted, const KeySet& exit_keys, bool upper_case);

// EditField in PasswordMode: no character of the value is ever drawn; the
// field shows only fill characters and the cursor position.
KeyCode EditPassword(std::string& value, uint8_t max_len, uint8_t column, uint8_t row,
                     const KeySet& accepted, const KeySet& exit_keys, bool upper_case);

// True only while EditPassword runs.
bool PasswordMode();

// The same editors on a length-prefixed string; max_len is kept within N.
template <size_t N>
KeyCode EditField(PString<N>& value, uint8_t max_len, uint8_t column, uint8_t row,
                  const KeySet& accepted, const KeySet& exit_keys, bool upper_case) {
  std::string text = value.str();
  const KeyCode key = EditField(text, static_cast<uint8_t>(std::min<size_t>(max_len, N)),
                                column, row, accepted, exit_keys, upper_case);
  value = text;
  return key;
}
template <size_t N>
KeyCode EditPassword(PString<N>& value, uint8_t max_len, uint8_t column, uint8_t row,
                     const KeySet& accepted, const KeySet& exit_keys, bool upper_case) {
  std::string text = value.str();
  const KeyCode key = EditPassword(text, static_cast<uint8_t>(std::min<size_t>(max_len, N)),
                                   column, row, accepted, exit_keys, upper_case);
  value = text;
  return key;
}

// Clears the text background to black, shows prompt (at most 80
// characters) at (column, row) in 70h (the row cleared first when
// clear_line), and waits for a key whose upper-case form is in keys,
// ringing the bell for every other. Then back to 07h, the prompt removed
// when clear_line. Returns the upper-case key.
KeyCode PromptKey(std::string_view prompt, const KeySet& keys, uint8_t column,
                  uint8_t row, bool clear_line);

}  // namespace support
