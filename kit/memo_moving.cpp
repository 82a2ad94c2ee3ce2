// The memo editor's cursor moves: arrows, line ends, pages, the ends of the
// text and word steps.
#include <algorithm>

#include "platform/key_codes.h"
#include "kit/memo_editor.h"

namespace kit {

using namespace platform::keys;
using platform::ReadKeyCode;
namespace {

// Words are runs of anything but blanks and line ends.
bool Separates(uint8_t byte) { return byte == ' ' || byte == 13 || byte == 10; }

}  // namespace

void MemoEditor::Move(uint8_t key) {
  const int last = text_.Lines() - 1;
  int line = line_;
  switch (key) {
    case kKeyLeft:
      if (column_ > 0) {
        --column_;
      } else if (line_ > 0) {
        --line_;
        column_ = text_.LineLength(line_);
      }
      goal_ = column_;
      return;
    case kKeyRight:
      if (column_ < text_.LineLength(line_)) {
        ++column_;
      } else if (line_ < last) {
        ++line_;
        column_ = 0;
      }
      goal_ = column_;
      return;
    case kKeyHome: column_ = goal_ = 0; return;
    case kKeyEnd: column_ = goal_ = text_.LineLength(line_); return;
    case kKeyCtrlHome:
    case kKeyCtrlPgUp: line_ = column_ = goal_ = 0; return;
    case kKeyCtrlEnd:
    case kKeyCtrlPgDn:
      line_ = last;
      column_ = goal_ = text_.LineLength(last);
      return;
    case kKeyCtrlLeft: WordLeft(); goal_ = column_; return;
    case kKeyCtrlRight: WordRight(); goal_ = column_; return;
    // The vertical moves aim for the column the cursor last stood in.
    case kKeyUp: line = line_ - 1; break;
    case kKeyDown: line = line_ + 1; break;
    case kKeyPgUp:
      line = line_ - Height();
      top_ = std::max(0, top_ - Height());
      break;
    case kKeyPgDn:
      line = line_ + Height();
      top_ = std::clamp(top_ + Height(), 0, std::max(0, last - Height() + 1));
      break;
    default: return;
  }
  line_ = std::clamp(line, 0, last);
  column_ = std::min(goal_, text_.LineLength(line_));
}

void MemoEditor::MoveToOffset(uint32_t offset) { text_.Position(offset, line_, column_); }

// To the start of the word before the cursor (across line ends).
void MemoEditor::WordLeft() {
  uint32_t at = CursorOffset();
  while (at > 0 && Separates(text_.At(at - 1))) --at;
  while (at > 0 && !Separates(text_.At(at - 1))) --at;
  MoveToOffset(at);
}

// To the start of the next word (across line ends), or the end of the text.
void MemoEditor::WordRight() {
  const uint32_t end = text_.Length() - 1;
  uint32_t at = CursorOffset();
  while (at < end && !Separates(text_.At(at))) ++at;
  while (at < end && Separates(text_.At(at))) ++at;
  MoveToOffset(at);
}

}  // namespace kit
