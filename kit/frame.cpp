// Drawing the kit's frames and keeping the cells under a component.
#include "kit/frame.h"

namespace kit {
namespace {

constexpr uint8_t kTopLeft = 0xDA;
constexpr uint8_t kTopRight = 0xBF;
constexpr uint8_t kBottomLeft = 0xC0;
constexpr uint8_t kBottomRight = 0xD9;
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kVertical = 0xB3;

}  // namespace

void DrawFrame(int left, int top, int right, int bottom, uint8_t attribute) {
  platform::Screen& screen = platform::TheScreen();
  const int width = right - left - 1;
  screen.FastFill(1, kTopLeft, top, left, attribute);
  screen.FastFill(width, kHorizontal, top, left + 1, attribute);
  screen.FastFill(1, kTopRight, top, right, attribute);
  for (int row = top + 1; row < bottom; ++row) {
    screen.FastFill(1, kVertical, row, left, attribute);
    screen.FastFill(1, kVertical, row, right, attribute);
  }
  screen.FastFill(1, kBottomLeft, bottom, left, attribute);
  screen.FastFill(width, kHorizontal, bottom, left + 1, attribute);
  screen.FastFill(1, kBottomRight, bottom, right, attribute);
}

void CoveredCells::Save(int left, int top, int right, int bottom) {
  const platform::Screen& screen = platform::TheScreen();
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cells_.clear();
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) cells_.push_back(screen.Get(row, column));
  }
}

void CoveredCells::Restore() const {
  if (cells_.empty()) return;
  platform::Screen& screen = platform::TheScreen();
  size_t i = 0;
  for (int row = top_; row <= bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) screen.At(row, column) = cells_[i++];
  }
}

}  // namespace kit
