// Key codes as the UI kit reads them: an ordinary key is its character, an
// extended key (0, then a scan code) its scan code + 128.
#pragma once

#include <cstdint>

#include "platform/key_decoder.h"

namespace kit {

// Scan codes of 128 and above stay as they are.
constexpr uint8_t FoldedKey(uint8_t scan_code) {
  return scan_code < 128 ? static_cast<uint8_t>(scan_code + 128) : scan_code;
}

constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyTab = 9;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyCtrlY = 25;
constexpr uint8_t kKeyEsc = 27;
constexpr uint8_t kKeyHome = FoldedKey(platform::kScanHome);
constexpr uint8_t kKeyUp = FoldedKey(platform::kScanUp);
constexpr uint8_t kKeyPgUp = FoldedKey(platform::kScanPgUp);
constexpr uint8_t kKeyLeft = FoldedKey(platform::kScanLeft);
constexpr uint8_t kKeyRight = FoldedKey(platform::kScanRight);
constexpr uint8_t kKeyEnd = FoldedKey(platform::kScanEnd);
constexpr uint8_t kKeyDown = FoldedKey(platform::kScanDown);
constexpr uint8_t kKeyPgDn = FoldedKey(platform::kScanPgDn);
constexpr uint8_t kKeyIns = FoldedKey(platform::kScanIns);
constexpr uint8_t kKeyDel = FoldedKey(platform::kScanDel);
constexpr uint8_t kKeyCtrlLeft = FoldedKey(platform::kScanCtrlLeft);
constexpr uint8_t kKeyCtrlRight = FoldedKey(platform::kScanCtrlRight);
constexpr uint8_t kKeyCtrlEnd = FoldedKey(platform::kScanCtrlEnd);
constexpr uint8_t kKeyCtrlHome = FoldedKey(platform::kScanCtrlHome);
constexpr uint8_t kKeyCtrlPgUp = FoldedKey(platform::kScanCtrlPgUp);
constexpr uint8_t kKeyCtrlPgDn = FoldedKey(platform::kScanCtrlPgDn);

// Waits for the next key on the program's keyboard and returns its code.
uint8_t ReadKeyCode();

}  // namespace kit
