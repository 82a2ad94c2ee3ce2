// Terminal byte sequences (xterm, vt, linux console, rxvt) to PC key codes.
#include "platform/key_decoder.h"

#include <cstdlib>

namespace platform {
namespace {

constexpr uint8_t kEscape = 27;
constexpr size_t kLongestSequence = 16;
constexpr int kCtrlModifier = 5;         // xterm's "1 + 4" for Ctrl

// PC Alt+letter scan codes, a to z.
constexpr uint8_t kAltLetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The number after "ESC [" and before "~" (vt220 and xterm editing and
// function keys).
uint8_t TildeKey(int number) {
  switch (number) {
    case 1: case 7: return kScanHome;
    case 2: return kScanIns;
    case 3: return kScanDel;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPgUp;
    case 6: return kScanPgDn;
    case 11: return kScanF1;
    case 12: return kScanF2;
    case 13: return kScanF3;
    case 14: return kScanF4;
    case 15: return kScanF5;
    case 17: return kScanF6;
    case 18: return kScanF7;
    case 19: return kScanF8;
    case 20: return kScanF9;
    case 21: return kScanF10;
    default: return 0;
  }
}

// The final letter of "ESC [ ... X" or "ESC O X".
uint8_t LetterKey(char letter) {
  switch (letter) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF2;
    case 'R': return kScanF3;
    case 'S': return kScanF4;
    default: return 0;
  }
}

uint8_t WithCtrl(uint8_t scan) {
  switch (scan) {
    case kScanPgUp: return kScanCtrlPgUp;
    case kScanPgDn: return kScanCtrlPgDn;
    case kScanHome: return kScanCtrlHome;
    case kScanEnd: return kScanCtrlEnd;
    case kScanLeft: return kScanCtrlLeft;
    case kScanRight: return kScanCtrlRight;
    default: return scan;
  }
}

// Scan code of a complete sequence (pending holds it from the Escape on),
// or 0 for a sequence that is no key of ours.
uint8_t SequenceKey(const std::string& sequence) {
  const char introducer = sequence[1];
  const char final_byte = sequence.back();
  if (introducer == '[' && sequence.size() == 4 && sequence[2] == '[') {
    // Linux console F1..F5: ESC [ [ A .. ESC [ [ E.
    if (final_byte >= 'A' && final_byte <= 'E') {
      return static_cast<uint8_t>(kScanF1 + (final_byte - 'A'));
    }
    return 0;
  }
  // Parameters "n" or "n;m" between the introducer and the final byte.
  const std::string parameters = sequence.substr(2, sequence.size() - 3);
  char* rest = nullptr;
  const int number = parameters.empty()
                         ? 0
                         : static_cast<int>(std::strtol(parameters.c_str(), &rest, 10));
  int modifier = 1;
  if (rest != nullptr && *rest == ';') modifier = std::atoi(rest + 1);
  uint8_t scan = 0;
  if (introducer == '[' && (final_byte == '~' || final_byte == '^')) {
    scan = TildeKey(number);
    if (final_byte == '^') modifier = kCtrlModifier;  // rxvt's Ctrl form
  } else {
    scan = LetterKey(final_byte);
  }
  return modifier == kCtrlModifier ? WithCtrl(scan) : scan;
}

void Emit(uint8_t scan, std::vector<uint8_t>* out) {
  if (scan == 0) return;
  out->push_back(0);
  out->push_back(scan);
}

// Alt+key as "ESC key": letters give the PC's Alt scan codes, digits 1..9
// and 0 give F1..F10 (for terminals that keep the function keys).
uint8_t AltKey(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return kAltLetterScan[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kAltLetterScan[byte - 'A'];
  if (byte >= '1' && byte <= '9') return static_cast<uint8_t>(kScanF1 + (byte - '1'));
  if (byte == '0') return kScanF10;
  return 0;
}

}  // namespace

KeyDecoder::KeyDecoder(uint32_t escape_delay_ms)
    : escape_delay_ms_(escape_delay_ms) {}

void KeyDecoder::Feed(uint8_t byte, std::vector<uint8_t>* out) {
  // CR LF (a script's line end) is one Enter.
  const bool after_cr = after_cr_;
  after_cr_ = pending_.empty() && byte == 13;
  if (pending_.empty()) {
    switch (byte) {
      case kEscape: pending_.push_back(static_cast<char>(byte)); return;
      case 0: return;
      case 127: out->push_back(8); return;
      case 10:
        if (!after_cr) out->push_back(13);
        return;
      default:
        // Bytes from 128 up (UTF-8 text) are dropped: as key codes they
        // would read as folded function keys.
        if (byte < 128) out->push_back(byte);
        return;
    }
  }
  if (pending_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      pending_.push_back(static_cast<char>(byte));
      return;
    }
    pending_.clear();
    if (const uint8_t scan = AltKey(byte); scan != 0) {
      Emit(scan, out);
      return;
    }
    // Esc followed by another key: Esc, then that key.
    out->push_back(kEscape);
    Feed(byte, out);
    return;
  }
  // Inside "ESC [" or "ESC O": parameters and intermediates, then a final byte.
  if (byte == kEscape || byte < 0x20 || byte > 0x7E) {
    pending_.clear();  // broken sequence: dropped, the byte starts afresh
    overlong_ = false;
    Feed(byte, out);
    return;
  }
  // "ESC [ [" is the linux console's prefix, not a sequence of its own.
  const bool final_byte =
      (byte >= 0x40 && byte <= 0x7E && pending_ + char(byte) != "\x1b[[") ||
      byte == '^';
  if (!final_byte) {
    // An overlong sequence is no key: its bytes are swallowed to its end.
    if (pending_.size() < kLongestSequence) {
      pending_.push_back(static_cast<char>(byte));
    } else {
      overlong_ = true;
    }
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (!overlong_) Emit(SequenceKey(pending_), out);
  pending_.clear();
  overlong_ = false;
}

void KeyDecoder::Timeout(std::vector<uint8_t>* out) {
  if (pending_ == "\x1b") {
    out->push_back(kEscape);
  } else if (pending_ == "\x1bO") {
    Emit(AltKey('O'), out);  // Alt+O, not the start of a sequence
  } else if (pending_ == "\x1b[") {
    out->push_back(kEscape);
    out->push_back('[');
  }
  pending_.clear();
  overlong_ = false;
}

}  // namespace platform
