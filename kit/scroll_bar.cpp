// Drawing the scroll bar and placing its thumb.
#include "kit/scroll_bar.h"

#include <algorithm>

#include "platform/screen.h"

namespace kit {
namespace {

constexpr uint8_t kArrowUp = 0x1E;
constexpr uint8_t kArrowDown = 0x1F;
constexpr uint8_t kTrack = 0xB0;
constexpr uint8_t kThumb = 0xDB;

}  // namespace

// Multiplying before dividing and rounding down keeps the last track cell for position last: with
// 13 cells and last 39, position 38 gives 38 * 12 / 39 = 11 and 39 gives 12.
int ScrollBar::ThumbAt(int64_t position, int64_t last) const {
  if (last <= 0 || Track() < 1) return 0;
  return static_cast<int>(std::clamp<int64_t>(position, 0, last) * (Track() - 1) / last);
}

void ScrollBar::Draw(int thumb) const {
  const int track = Track();
  if (track < 1) return;
  platform::Screen& screen = platform::TheScreen();
  screen.FastFill(1, kArrowUp, top_, column_, attribute_);
  screen.FastFill(1, kArrowDown, bottom_, column_, attribute_);
  for (int i = 0; i < track; ++i) screen.FastFill(1, kTrack, top_ + 1 + i, column_, attribute_);
  // The thumb overwrites a track cell, so it is drawn last; the cap keeps it off the bottom arrow.
  if (thumb >= 0) screen.FastFill(1, kThumb, top_ + 1 + std::min(thumb, track - 1), column_, attribute_);
}

}  // namespace kit
