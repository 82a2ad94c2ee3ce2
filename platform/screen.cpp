// The screen layer over screen memory: text window, attribute, cursor and writers.
#include "platform/screen.h"

#include "platform/sound.h"

namespace platform {
namespace {

// Keeps an 80 by 25 array of character and attribute cells and changes it in two ways: output at a
// cursor that moves within the text window, and direct writes at absolute positions. The cursor is
// held relative to the window, so drawing adds the window's corner to it. Nothing drawn reaches a
// device until Present hands the array to the current display, the built-in headless one unless
// SetDisplay chose another.
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kForegroundBits = 0x8F;  // foreground 0-3 and blink
constexpr uint8_t kBackgroundBits = 0x70;

bool OnScreen(int row, int column) {
  return row >= 1 && row <= kScreenRows && column >= 1 &&
         column <= kScreenColumns;
}

HeadlessDisplay& DefaultDisplay() {
  static HeadlessDisplay display;
  return display;
}

}  // namespace

Cell& Screen::At(int row, int column) {
  // There is no bounds check: row 25, column 80 gives 24 * 80 + 79 = 1999, the last of the 2000
  // cells.
  return cells_[(row - 1) * kScreenColumns + (column - 1)];
}

Cell Screen::Get(int row, int column) const {
  if (!OnScreen(row, column)) return Cell{};
  return cells_[(row - 1) * kScreenColumns + (column - 1)];
}

void Screen::Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows ||
      right < left || bottom < top) {
    return;
  }
  window_ = TextWindow{static_cast<uint8_t>(left), static_cast<uint8_t>(top),
                       static_cast<uint8_t>(right),
                       static_cast<uint8_t>(bottom)};
  // The old position was relative to the former window and could lie outside a smaller one.
  cursor_x_ = 1;
  cursor_y_ = 1;
}

void Screen::TextColor(uint8_t colour) {
  // Foreground and blink are replaced together: attribute 17h with colour 0Eh gives 10h | 0Eh =
  // 1Eh. A colour without bit 7 thus turns blinking off.
  text_attr_ = static_cast<uint8_t>((text_attr_ & kBackgroundBits) |
                                    (colour & kForegroundBits));
}

void Screen::TextBackground(uint8_t colour) {
  // Masking to three bits keeps the shifted colour out of the blink bit: colour 9 counts as 1 and
  // turns 07h into 17h.
  text_attr_ = static_cast<uint8_t>((text_attr_ & kForegroundBits) |
                                    ((colour & 0x07) << 4));
}

void Screen::GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > window_.right - window_.left + 1 ||
      y > window_.bottom - window_.top + 1) {
    return;
  }
  cursor_x_ = x;
  cursor_y_ = y;
}

int Screen::WhereX() const { return cursor_x_; }
int Screen::WhereY() const { return cursor_y_; }

// Moves the cursor one row down; at the window's bottom row the window's
// contents move up one row and the bottom row is cleared.
void Screen::LineFeed() {
  if (cursor_y_ < window_.bottom - window_.top + 1) {
    ++cursor_y_;
    return;
  }
  // Copying from the top down reads each row before it is overwritten. Columns outside the window
  // stay put, and the cursor remains on the bottom row.
  for (int row = window_.top; row < window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      At(row, column) = At(row + 1, column);
    }
  }
  FastFill(window_.right - window_.left + 1, kBlank, window_.bottom,
           window_.left, text_attr_);
}

void Screen::Write(std::string_view text) {
  const int width = window_.right - window_.left + 1;
  for (char c : text) {
    const auto character = static_cast<uint8_t>(c);
    switch (character) {
      case 7:
        TheSound().Bell();
        break;
      case 8:
        if (cursor_x_ > 1) --cursor_x_;
        break;
      case 10:
        LineFeed();
        break;
      case 13:
        cursor_x_ = 1;
        break;
      default: {
        // At does not check its arguments, so the cursor must lie inside an on-screen window here.
        Cell& cell = At(window_.top + cursor_y_ - 1, window_.left + cursor_x_ - 1);
        cell.character = character;
        cell.attribute = text_attr_;
        // The wrap happens at once, not at the next character: 80 characters written from (1, 1)
        // in the full window leave the cursor at (1, 2), and a following CR LF takes it to (1, 3),
        // leaving row 2 blank.
        if (++cursor_x_ > width) {
          cursor_x_ = 1;
          LineFeed();
        }
      }
    }
  }
}

void Screen::WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void Screen::ClrScr() {
  for (int row = window_.top; row <= window_.bottom; ++row) {
    FastFill(window_.right - window_.left + 1, kBlank, row, window_.left,
             text_attr_);
  }
  cursor_x_ = 1;
  cursor_y_ = 1;
}

void Screen::ClrEol() {
  // With a window spanning columns 10 to 20 and the cursor at 3, this is column 12, and 20 - 12 +
  // 1 = 9 cells are cleared. The cursor does not move.
  const int column = window_.left + cursor_x_ - 1;
  FastFill(window_.right - column + 1, kBlank, window_.top + cursor_y_ - 1,
           column, text_attr_);
}

void Screen::FastWrite(std::string_view text, int row, int column,
                       uint8_t attribute) {
  for (char c : text) {
    // Each cell is checked by itself, so text may start off screen: "ABC" at column 0 loses only
    // the A, and at column 79 only the C.
    if (OnScreen(row, column)) {
      At(row, column) = Cell{static_cast<uint8_t>(c), attribute};
    }
    ++column;
  }
}

void Screen::FastText(std::string_view text, int row, int column) {
  for (char c : text) {
    if (OnScreen(row, column)) At(row, column).character = static_cast<uint8_t>(c);
    ++column;
  }
}

void Screen::FastFill(int count, uint8_t character, int row, int column,
                      uint8_t attribute) {
  for (int i = 0; i < count; ++i, ++column) {
    if (OnScreen(row, column)) At(row, column) = Cell{character, attribute};
  }
}

void Screen::ChangeAttribute(int count, int row, int column,
                             uint8_t attribute) {
  for (int i = 0; i < count; ++i, ++column) {
    if (OnScreen(row, column)) At(row, column).attribute = attribute;
  }
}

int Screen::VideoMode() { return display().VideoMode(); }
int Screen::Columns() { return display().Columns(); }
int Screen::Rows() { return display().Rows(); }

void Screen::Present() {
  // The display wants absolute positions: window column 10 with cursor 3 gives 12.
  display().Show(cells_, window_.left + cursor_x_ - 1,
                 window_.top + cursor_y_ - 1, cursor_shape_);
}

void Screen::SetDisplay(Display* display) {
  display_ = display;
  // The newly chosen display may show something else, so it must redraw in full at the next Show.
  // The pointer is only borrowed and has to stay valid while installed.
  this->display().Invalidate();
}

Display& Screen::display() {
  return display_ != nullptr ? *display_ : DefaultDisplay();
}

void Screen::Reset() {
  // The display chosen by SetDisplay is kept, and the cleared cells show only after the next
  // Present.
  cells_.fill(Cell{});
  window_ = TextWindow{};
  text_attr_ = 0x07;
  cursor_x_ = 1;
  cursor_y_ = 1;
  cursor_shape_ = CursorShape::kNormal;
  retrace_check_ = false;
}

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

}  // namespace platform
