// Drawing the kit's frames and keeping the cells under a component.
#include "kit/frame.h"

namespace kit {
namespace {

// Code page 437 box characters.
struct BoxCharacters {
  // kSingleBox and kDoubleBox fill these by position, so a change of order here must be made in
  // both lists too.
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr BoxCharacters kSingleBox = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxCharacters kDoubleBox = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

}  // namespace

// The corners are written one cell at a time, so the edges between them can be plain runs of one
// character.
void DrawFrame(int left, int top, int right, int bottom, uint8_t attribute, FrameLines lines) {
  const BoxCharacters& box = lines == FrameLines::kSingle ? kSingleBox : kDoubleBox;
  platform::Screen& screen = platform::TheScreen();
  // Cells strictly between the corners: left 5 and right 76 give 70.
  const int width = right - left - 1;
  screen.FastFill(1, box.top_left, top, left, attribute);
  screen.FastFill(width, box.horizontal, top, left + 1, attribute);
  screen.FastFill(1, box.top_right, top, right, attribute);
  // The top and bottom rows are left out, since the corners stand there.
  for (int row = top + 1; row < bottom; ++row) {
    screen.FastFill(1, box.vertical, row, left, attribute);
    screen.FastFill(1, box.vertical, row, right, attribute);
  }
  screen.FastFill(1, box.bottom_left, bottom, left, attribute);
  screen.FastFill(width, box.horizontal, bottom, left + 1, attribute);
  screen.FastFill(1, box.bottom_right, bottom, right, attribute);
}

// Both ends are inclusive and the cells go row by row; Restore depends on exactly this order.
void CoveredCells::Save(int left, int top, int right, int bottom) {
  const platform::Screen& screen = platform::TheScreen();
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  // A second Save replaces the first rectangle instead of adding to it.
  cells_.clear();
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) cells_.push_back(screen.Get(row, column));
  }
}

void CoveredCells::Restore() const {
  if (cells_.empty()) return;
  platform::Screen& screen = platform::TheScreen();
  // One running index is enough, because the loops repeat the order of Save.
  size_t i = 0;
  for (int row = top_; row <= bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) screen.At(row, column) = cells_[i++];
  }
}

}  // namespace kit
