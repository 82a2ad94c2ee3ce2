// The memo editor on the screen: frame, headers, the visible part of the
// text, the scroll bar and the cursor.
#include <algorithm>

#include "kit/memo_editor.h"
#include "kit/scroll_bar.h"

namespace kit {

using platform::Screen;
using platform::TheScreen;

void MemoEditor::Draw() {
  if (covered_.empty()) {
    covered_.Save(window_.left - 1, window_.top - 1, window_.right + 1, window_.bottom + 1);
  }
  Scroll();
  DrawFrame();
  DrawText();
  DrawScrollBar();
}

void MemoEditor::Erase() { covered_.Restore(); }

// Brings the cursor into view: lines as far as needed; sideways only while
// the cursor stands beyond the window's width, so that every other line
// shows from its start again as soon as the cursor allows.
void MemoEditor::Scroll() {
  top_ = std::min(top_, std::max(0, text_.Lines() - Height()));
  if (line_ < top_) top_ = line_;
  if (line_ >= top_ + Height()) top_ = line_ - Height() + 1;
  left_ = column_ < Width() ? 0 : std::clamp(left_, column_ - Width() + 1, column_);
}

void MemoEditor::DrawFrame() {
  Screen& screen = TheScreen();
  kit::DrawFrame(window_.left - 1, window_.top - 1, window_.right + 1, window_.bottom + 1,
                 colours_.frame);
  for (const auto& [place, header] : headers_) {
    const std::string text = header.text.substr(0, static_cast<size_t>(Width()));
    const int size = static_cast<int>(text.size());
    if (place == HeaderPlace::kTopLeft) {
      screen.FastWrite(text, window_.top - 1, window_.left, header.attribute);
    } else {
      screen.FastWrite(text, window_.bottom + 1, window_.left + (Width() - size) / 2,
                       header.attribute);
    }
  }
}

void MemoEditor::DrawText() {
  Screen& screen = TheScreen();
  const auto width = static_cast<size_t>(Width());
  for (int row = 0; row < Height(); ++row) {
    const int line = top_ + row;
    std::string_view shown;
    if (line < text_.Lines()) {
      const std::string_view text = text_.LineText(line);
      if (static_cast<size_t>(left_) < text.size()) shown = text.substr(static_cast<size_t>(left_), width);
    }
    const int screen_row = window_.top + row;
    screen.FastWrite(shown, screen_row, window_.left, colours_.text);
    screen.FastFill(static_cast<int>(width - shown.size()), ' ', screen_row,
                    window_.left + static_cast<int>(shown.size()), colours_.text);
  }
}

void MemoEditor::DrawScrollBar() {
  if (!scroll_bar_) return;
  const ScrollBar bar(window_.right + 1, window_.top, window_.bottom, colours_.frame);
  bar.Draw(bar.ThumbAt(line_, text_.Lines() - 1));
}

// The cursor stands in the text area, normal in insert mode and a block in
// overwrite mode.
void MemoEditor::PlaceCursor() {
  Screen& screen = TheScreen();
  screen.SetWindow({});
  screen.GotoXY(window_.left + column_ - left_, window_.top + line_ - top_);
  screen.SetCursorShape(insert_ ? platform::CursorShape::kNormal : platform::CursorShape::kBlock);
}

}  // namespace kit
