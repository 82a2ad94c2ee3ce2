// Pure decoder of terminal byte sequences into PC key code bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// PC scan codes of the extended keys the system uses.
enum ScanCode : uint8_t {
  kScanF1 = 59, kScanF2, kScanF3, kScanF4, kScanF5, kScanF6, kScanF7,
  kScanF8, kScanF9, kScanF10 = 68,
  kScanHome = 71, kScanUp = 72, kScanPgUp = 73, kScanLeft = 75,
  kScanRight = 77, kScanEnd = 79, kScanDown = 80, kScanPgDn = 81,
  kScanIns = 82, kScanDel = 83,
  kScanCtrlLeft = 115, kScanCtrlRight = 116, kScanCtrlEnd = 117,
  kScanCtrlPgDn = 118, kScanCtrlHome = 119, kScanCtrlPgUp = 132,
};

// Feeds bytes as they arrive (the caller calls Timeout when the escape delay
// passes without a byte) and emits
// PC key code bytes (a character, or 0 and a scan code). A lone Escape is
// emitted once no further byte follows within the escape delay.
// - Backspace 127 gives 8; CR, LF and CR LF give one 13; NUL is dropped;
//   bytes from 128 up (UTF-8 text) are dropped, since as key codes they
//   would read as folded extended keys.
// - ESC letter is Alt+letter: 0 and the PC's Alt scan code (Alt+Q 16 ..
//   Alt+M 50, either case); ESC 1 .. ESC 9, ESC 0 are F1 .. F10. ESC and any
//   other byte is Esc followed by that byte.
// - Unknown sequences are dropped whole.
class KeyDecoder {
 public:
  explicit KeyDecoder(uint32_t escape_delay_ms = 25);
  void Feed(uint8_t byte, std::vector<uint8_t>* out);
  // Call when escape_delay_ms passed without input; flushes a pending Esc.
  void Timeout(std::vector<uint8_t>* out);
  bool Pending() const { return !pending_.empty(); }
  uint32_t escape_delay_ms() const { return escape_delay_ms_; }

 private:
  uint32_t escape_delay_ms_;
  std::string pending_;
  bool after_cr_ = false;
  bool overlong_ = false;
};

}  // namespace platform
