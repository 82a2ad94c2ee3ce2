// Saved screens, framed windows, the status banner and the full-screen clear.
#include "support/screen_windows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/heap.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "support/station.h"

namespace support {
namespace {

using platform::kScreenColumns;
using platform::kScreenRows;

// The corner codes join a double horizontal line to a single vertical one, so these six values
// form one set: changing one line style means changing the corners with it.
constexpr uint8_t kFrameTopLeft = 0xD5;
constexpr uint8_t kFrameTopRight = 0xB8;
constexpr uint8_t kFrameBottomLeft = 0xD4;
constexpr uint8_t kFrameBottomRight = 0xBE;
constexpr uint8_t kFrameHorizontal = 0xCD;
constexpr uint8_t kFrameVertical = 0xB3;
constexpr uint8_t kBlankCell = 0;
constexpr size_t kBannerWidth = 80;

// SaveScreen and RestoreScreen copy sizeof(save.cells) bytes to and from the live screen array, so
// the two sizes must match or a copy would run past one of them or leave cells out.
static_assert(sizeof(platform::ScreenCells) == sizeof(ScreenSave::cells));

// Sets count cells of one row to attribute, keeping only the cells that lie
// on the screen (a shadow beside column 80 or below row 25 is dropped).
void ShadeRow(int row, int column, int count) {
  if (row < 1 || row > kScreenRows) return;
  const int first = std::max(column, 1);
  // With column 80 and count 2 the range becomes 80 to 80, one cell. With column 81 it becomes 81
  // to 80, which the next test drops.
  const int last = std::min(column + count - 1, kScreenColumns);
  if (last < first) return;
  platform::TheScreen().ChangeAttribute(last - first + 1, row, first, kShadowAttribute);
}

void Frame(int left, int top, int right, int bottom, uint8_t attr) {
  platform::Screen& screen = platform::TheScreen();
  // The corners are drawn separately, so columns 10 to 30 leave 19 cells between them. A right
  // edge at or before the left gives 0 instead of a negative count.
  const int inner = right > left ? right - left - 1 : 0;
  screen.FastFill(1, kFrameTopLeft, top, left, attr);
  screen.FastFill(inner, kFrameHorizontal, top, left + 1, attr);
  screen.FastFill(1, kFrameTopRight, top, right, attr);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    screen.FastFill(1, kFrameVertical, row, left, attr);
    screen.FastFill(1, kFrameVertical, row, right, attr);
  }
  screen.FastFill(1, kFrameBottomLeft, bottom, left, attr);
  screen.FastFill(inner, kFrameHorizontal, bottom, left + 1, attr);
  screen.FastFill(1, kFrameBottomRight, bottom, right, attr);
}

}  // namespace

bool IsColorScreen() {
  const int mode = platform::TheScreen().VideoMode();
  return mode != 0 && mode != 2 && mode != 7;
}

void SaveScreen(ScreenSave& save) {
  // This runs before save is touched, and AbortProgram does not return, so a caller never goes on
  // with a half-filled save.
  if (platform::RemainingStack() < kMinimumStack) {
    AbortProgram("Stack space minimal, program aborted.....");
  }
  platform::Screen& screen = platform::TheScreen();
  std::memset(&save, 0, sizeof(save));
  std::memcpy(save.cells, screen.cells().data(), sizeof(save.cells));
  const platform::TextWindow window = screen.CurrentWindow();
  save.left = window.left;
  save.right = window.right;
  save.top = window.top;
  save.bottom = window.bottom;
  save.attribute = screen.TextAttr();
}

void RestoreScreen(const ScreenSave& save) {
  platform::Screen& screen = platform::TheScreen();
  std::memcpy(screen.cells().data(), save.cells, sizeof(save.cells));
  screen.SetTextAttr(save.attribute);
  platform::TextWindow window;
  window.left = save.left;
  window.top = save.top;
  window.right = save.right;
  window.bottom = save.bottom;
  screen.SetWindow(window);
  // The retrace setting is not part of ScreenSave. It is derived from the command line again at
  // each restore, replacing whatever was set in between.
  screen.SetRetraceCheck(CommandSwitch("/SFOFF"));
}

void OpenFramedWindow(bool shadow, uint8_t left, uint8_t top, uint8_t right,
                      uint8_t bottom, uint8_t title_attr, uint8_t window_attr,
                      std::string_view title) {
  platform::Screen& screen = platform::TheScreen();
  const int width = right - left + 1;
  for (int row = top; row <= bottom; ++row) {
    // The fill must come before the frame and title, which overwrite its outer cells. An inverted
    // rectangle such as 30 to 20 gives width -9 and is not filled.
    if (width > 0) screen.FastFill(width, kBlankCell, row, left, window_attr);
  }
  Frame(left, top, right, bottom, window_attr);

  const int inner = right > left ? right - left - 1 : 0;
  if (!title.empty()) {
    const std::string_view cut = title.substr(0, inner);
    // An odd spare cell goes to the right: with left 10, inner 19 and a title of 4, 15 / 2 is 7,
    // so the title starts at column 18 with 7 line cells before it and 8 after.
    const int column = left + (inner - static_cast<int>(cut.size())) / 2 + 1;
    screen.FastWrite(cut, top, column, title_attr);
  }

  if (shadow) {
    // Starting two columns in and keeping the full width makes this strip end at right + 2, level
    // with the side strip. For columns 23 to 58 it covers 25 to 60.
    ShadeRow(bottom + 1, left + 2, width);
    for (int row = top + 1; row <= bottom; ++row) ShadeRow(row, right + 1, 2);
  }

  if (right - left <= 3 || bottom - top <= 3) {
    screen.Window(left, top, right, bottom);
  } else {
    screen.Window(left + 1, top + 1, right - 1, bottom - 1);
  }
  screen.SetTextAttr(window_attr);
}

void ShowMessageWindow(uint8_t attribute, std::string_view text) {
  OpenFramedWindow(true, 23, 10, 58, 12, attribute, attribute, "");
  platform::Screen& screen = platform::TheScreen();
  // Rows 10 to 12 differ by only 2, so the text window is the whole rectangle, frame included.
  // Position 3, 2 is therefore screen column 25, row 11, the line between the borders.
  screen.GotoXY(3, 2);
  screen.Write(text);
  screen.Present();
}

void ShowStatusBanner(std::string_view text) {
  platform::Screen& screen = platform::TheScreen();
  std::string banner = " * * *  " + std::string(text.substr(0, kBannerWidth)) + "  * * *";
  // The min keeps resize from lengthening a short banner with zero characters. A text of 80 makes
  // 8 + 80 + 7 = 95 characters, and the cut then drops the closing stars.
  banner.resize(std::min(banner.size(), kBannerWidth));
  screen.FastFill(kScreenColumns, kBlankCell, 1, 1, kBannerAttribute);
  const platform::TextWindow window = screen.CurrentWindow();
  // For the window 1 to 80 the first term is 40, so a full banner of 80 starts at 40 - 40 + 1 =
  // column 1.
  const int column = ((window.left - 1) + (window.right - 1) + 1) / 2 -
                     static_cast<int>(banner.size() / 2) + 1;
  screen.FastWrite(banner, window.top, column, kBannerTextAttribute);
}

bool ScreenFits(std::string_view program) {
  platform::Screen& screen = platform::TheScreen();
  const int mode = screen.VideoMode();
  const bool text_mode = (mode >= 0 && mode <= 3) || mode == 7;  // BIOS text modes
  const int columns = screen.Columns();
  const int rows = screen.Rows();
  if (text_mode && columns >= kScreenColumns && rows >= kScreenRows) return true;
  Beep();
  Beep();
  platform::AddLastWords(std::string(program) +
                         " needs a terminal of at least 80 x 25; this one is " +
                         std::to_string(columns) + " x " + std::to_string(rows) + ".");
  return false;
}

void ClearFullScreen(uint8_t background) {
  platform::Screen& screen = platform::TheScreen();
  // ClrScr clears the current text window, so the window has to be widened first or cells outside
  // a smaller one would remain.
  screen.Window(1, 1, kScreenColumns, kScreenRows);
  // The mask keeps the value within the three background bits, so 9 acts as 1 and cannot reach the
  // blink bit.
  screen.TextBackground(background & 0x07);
  screen.ClrScr();
}

}  // namespace support
