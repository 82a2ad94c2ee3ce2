// The frame the kit's components draw around themselves, and
// the cells a component covers, kept to be put back when it goes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen.h"

namespace kit {

enum class FrameLines : uint8_t { kSingle, kDouble };

// A box with its corners on (left, top) and (right, bottom), absolute
// 1-based positions; the inside is left as it is.
void DrawFrame(int left, int top, int right, int bottom, uint8_t attribute,
               FrameLines lines = FrameLines::kSingle);

// The cells of a rectangle as they were when Save was called.
class CoveredCells {
 public:
  bool empty() const { return cells_.empty(); }
  void Save(int left, int top, int right, int bottom);
  // Puts the saved cells back; nothing when never saved.
  void Restore() const;

 private:
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  std::vector<platform::Cell> cells_;
};

}  // namespace kit
