// The UI kit's vertical scroll bar: an arrow at each end of a column of
// cells, the track between them, and a thumb on the track marking where the
// shown part lies in the whole.
#pragma once

#include <cstdint>

namespace kit {

class ScrollBar {
 public:
  // The bar fills column from row top to row bottom (absolute, 1-based).
  ScrollBar(int column, int top, int bottom, uint8_t attribute)
      : column_(column), top_(top), bottom_(bottom), attribute_(attribute) {}

  // Cells of the track between the arrows; below 1 the bar draws nothing.
  int Track() const { return bottom_ - top_ - 1; }
  // The track cell (0 .. Track() - 1) for position 0 .. last, in proportion;
  // 0 when last is not above 0.
  int ThumbAt(int64_t position, int64_t last) const;
  // Arrows and track, and the thumb on track cell thumb unless it is
  // negative (nothing to mark).
  void Draw(int thumb) const;

 private:
  int column_, top_, bottom_;
  uint8_t attribute_;
};

}  // namespace kit
