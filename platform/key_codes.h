// Key codes as the programs and the UI kit read them: an ordinary key is its
// character; an extended key (0, then a scan code) is folded into one code.
#pragma once

#include <cstdint>

#include "platform/key_decoder.h"

namespace platform {

// One 8-bit key code.
using KeyCode = uint8_t;

// An extended key's code: scan code + 128 when the scan code is below 128,
// else the scan code itself.
constexpr KeyCode ExtendedKeyCode(uint8_t scan_code) {
  return scan_code < 128 ? static_cast<KeyCode>(scan_code + 128) : scan_code;
}

// Waits for the next key on the program's keyboard, with the screen shown
// first, and returns its code; 0 for a lone 0 byte.
KeyCode ReadKeyCode();

// The codes of the keys the system names.
namespace keys {
constexpr KeyCode kKeyCtrlA = 1;
constexpr KeyCode kKeyCtrlD = 4;
constexpr KeyCode kKeyCtrlF = 6;
constexpr KeyCode kKeyCtrlG = 7;
constexpr KeyCode kKeyBackspace = 8;
constexpr KeyCode kKeyTab = 9;
constexpr KeyCode kKeyEnter = 13;
constexpr KeyCode kKeyCtrlS = 19;
constexpr KeyCode kKeyCtrlY = 25;
constexpr KeyCode kKeyEsc = 27;
constexpr KeyCode kKeyF1 = ExtendedKeyCode(kScanF1);    // 187
constexpr KeyCode kKeyF2 = ExtendedKeyCode(kScanF2);
constexpr KeyCode kKeyF3 = ExtendedKeyCode(kScanF3);
constexpr KeyCode kKeyF4 = ExtendedKeyCode(kScanF4);
constexpr KeyCode kKeyF5 = ExtendedKeyCode(kScanF5);
constexpr KeyCode kKeyF6 = ExtendedKeyCode(kScanF6);
constexpr KeyCode kKeyF7 = ExtendedKeyCode(kScanF7);
constexpr KeyCode kKeyF8 = ExtendedKeyCode(kScanF8);
constexpr KeyCode kKeyF9 = ExtendedKeyCode(kScanF9);
constexpr KeyCode kKeyF10 = ExtendedKeyCode(kScanF10);  // 196
constexpr KeyCode kKeyHome = ExtendedKeyCode(kScanHome);    // 199
constexpr KeyCode kKeyUp = ExtendedKeyCode(kScanUp);        // 200
constexpr KeyCode kKeyPgUp = ExtendedKeyCode(kScanPgUp);    // 201
constexpr KeyCode kKeyLeft = ExtendedKeyCode(kScanLeft);    // 203
constexpr KeyCode kKeyRight = ExtendedKeyCode(kScanRight);  // 205
constexpr KeyCode kKeyEnd = ExtendedKeyCode(kScanEnd);      // 207
constexpr KeyCode kKeyDown = ExtendedKeyCode(kScanDown);    // 208
constexpr KeyCode kKeyPgDn = ExtendedKeyCode(kScanPgDn);    // 209
constexpr KeyCode kKeyIns = ExtendedKeyCode(kScanIns);      // 210
constexpr KeyCode kKeyDel = ExtendedKeyCode(kScanDel);      // 211
constexpr KeyCode kKeyCtrlLeft = ExtendedKeyCode(kScanCtrlLeft);
constexpr KeyCode kKeyCtrlRight = ExtendedKeyCode(kScanCtrlRight);
constexpr KeyCode kKeyCtrlEnd = ExtendedKeyCode(kScanCtrlEnd);
constexpr KeyCode kKeyCtrlPgDn = ExtendedKeyCode(kScanCtrlPgDn);  // 246
constexpr KeyCode kKeyCtrlHome = ExtendedKeyCode(kScanCtrlHome);  // 247
constexpr KeyCode kKeyCtrlPgUp = ExtendedKeyCode(kScanCtrlPgUp);  // 132
constexpr KeyCode kKeyAltC = ExtendedKeyCode(46);                 // 174
static_assert(kKeyF1 == 187 && kKeyF10 == 196 && kKeyDel == 211);
}  // namespace keys

}  // namespace platform
