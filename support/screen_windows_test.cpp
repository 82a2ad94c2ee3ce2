// Saved screens, framed windows, shadows, the banner and the full clear.
#include "support/screen_windows.h"

#include <gtest/gtest.h>

#include "platform/screen.h"
#include "platform/testing/test_host.h"

namespace support {
namespace {

using platform::TextWindow;
using platform::TheScreen;
using platform::testing::TestHost;

// The two attributes differ in foreground and background, so a title cell cannot be mistaken for a
// frame cell.
constexpr uint8_t kWindowAttr = 0x1E;
constexpr uint8_t kTitleAttr = 0x4F;

TEST(SaveScreen, RestoresCellsSubWindowAndAttributeExactly) {
  TestHost host;
  // A window smaller than the screen shows that the saved bounds come back, since a plain reset to
  // 1, 1, 80, 25 would fail the check below.
  TheScreen().Window(2, 2, 79, 24);
  TheScreen().SetTextAttr(0x70);
  TheScreen().FastWrite("BEFORE", 3, 10, 0x4E);
  // This has to be a copy, because the drawing below changes the live cells.
  const platform::ScreenCells before = TheScreen().cells();

  ScreenSave save;
  SaveScreen(save);
  EXPECT_EQ(save.left, 2);
  EXPECT_EQ(save.right, 79);
  EXPECT_EQ(save.top, 2);
  EXPECT_EQ(save.bottom, 24);

  // Opening the window alters cells, text window and attribute together, so each of the three
  // checks after the restore has something to undo.
  OpenFramedWindow(true, 10, 5, 40, 12, kTitleAttr, kWindowAttr, " T ");
  TheScreen().Write("inside");
  RestoreScreen(save);

  EXPECT_EQ(TheScreen().cells(), before);
  EXPECT_EQ(TheScreen().CurrentWindow(), (TextWindow{2, 2, 79, 24}));
  EXPECT_EQ(TheScreen().TextAttr(), 0x70);
}

// Each save holds the full state at its moment, so restores must run last saved, first restored.
// Restoring outer first would leave inner to bring the first window back onto the screen.
TEST(SaveScreen, NestedSavesComeBackInReverseOrder) {
  TestHost host;
  ScreenSave outer, inner;
  TheScreen().FastWrite("ONE", 1, 1, 0x07);
  const platform::ScreenCells first = TheScreen().cells();
  SaveScreen(outer);
  OpenFramedWindow(false, 5, 5, 30, 10, kTitleAttr, kWindowAttr, "");
  const platform::ScreenCells second = TheScreen().cells();
  const TextWindow second_window = TheScreen().CurrentWindow();
  SaveScreen(inner);
  // This rectangle overlaps the first one in columns 20 to 30 and rows 8 to 10, so the inner
  // restore has to recover covered frame cells as well as empty screen. Its attribute 30h also
  // differs from the first window's.
  OpenFramedWindow(false, 20, 8, 60, 20, kTitleAttr, 0x30, "");

  RestoreScreen(inner);
  EXPECT_EQ(TheScreen().cells(), second);
  EXPECT_EQ(TheScreen().CurrentWindow(), second_window);
  EXPECT_EQ(TheScreen().TextAttr(), kWindowAttr);
  RestoreScreen(outer);
  EXPECT_EQ(TheScreen().cells(), first);
  // The test never sets a full-screen window itself; these bounds are the ones the fresh host
  // started with when outer was saved.
  EXPECT_EQ(TheScreen().CurrentWindow(), (TextWindow{1, 1, 80, 25}));
}

TEST(RestoreScreen, RetraceFollowsTheSfoffSwitch) {
  const struct {
    // The last case holds one argument missing the final letter and one missing the slash, so
    // neither a partial match nor a match across two arguments may count.
    std::vector<std::string> arguments;
    bool retrace;
  } cases[] = {
      {{}, false},
      {{"/SFOFF"}, true},
      {{"/sfoff"}, true},
      {{"x", "A/SfOffB"}, true},
      {{"/SFOF", "SFOFF"}, false},
  };
  for (const auto& c : cases) {
    TestHost host;
    host.environment.arguments = c.arguments;
    ScreenSave save;
    SaveScreen(save);
    // Presetting the opposite value means the check passes only if RestoreScreen really writes the
    // setting, for on as well as off.
    TheScreen().SetRetraceCheck(!c.retrace);
    RestoreScreen(save);
    EXPECT_EQ(TheScreen().retrace_check(), c.retrace)
        << (c.arguments.empty() ? "(none)" : c.arguments.back());
  }
}

TEST(IsColorScreen, ModesZeroTwoAndSevenAreMonochrome) {
  const struct {
    int mode;
    bool colour;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {7, false}};
  for (const auto& c : cases) {
    TestHost host;
    host.display.video_mode = c.mode;
    EXPECT_EQ(IsColorScreen(), c.colour) << "mode " << c.mode;
  }
}

TEST(OpenFramedWindow, DrawsFillFrameAndCentredTitle) {
  TestHost host;
  // The row of X runs under the window and beyond both its sides, so one row shows both that the
  // inside is overwritten and that columns 9 and 31 are left alone.
  TheScreen().FastWrite("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", 7, 1, 0x07);
  // Inner width 19; the title of 5 leaves 14 spare: column 10 + 7 + 1.
  OpenFramedWindow(false, 10, 5, 30, 10, kTitleAttr, kWindowAttr, "[ T ]");

  EXPECT_EQ(host.Char(5, 10), 0xD5);
  EXPECT_EQ(host.Char(5, 30), 0xB8);
  EXPECT_EQ(host.Char(10, 10), 0xD4);
  EXPECT_EQ(host.Char(10, 30), 0xBE);
  EXPECT_EQ(host.Char(5, 11), 0xCD);
  EXPECT_EQ(host.Char(10, 29), 0xCD);
  for (int row = 6; row <= 9; ++row) {
    EXPECT_EQ(host.Char(row, 10), 0xB3);
    EXPECT_EQ(host.Char(row, 30), 0xB3);
  }
  EXPECT_EQ(host.Text(5, 18, 5), "[ T ]");
  EXPECT_EQ(host.Attr(5, 18), kTitleAttr);
  // The title takes columns 18 to 22. The cells at 17 and 23 must still be line characters, which
  // catches a title that is padded or shifted by one.
  EXPECT_EQ(host.Attr(5, 17), kWindowAttr);
  EXPECT_EQ(host.Char(5, 17), 0xCD);
  EXPECT_EQ(host.Char(5, 23), 0xCD);
  // The inside is character 0 in the window attribute; outside untouched.
  EXPECT_EQ(host.Char(7, 15), 0);
  EXPECT_EQ(host.Attr(7, 15), kWindowAttr);
  EXPECT_EQ(host.Char(7, 9), 'X');
  EXPECT_EQ(host.Char(7, 31), 'X');
  // The rectangle spans 20 columns and 5 rows corner to corner, both above 3, so the text window
  // shrinks by one cell on each side.
  EXPECT_EQ(TheScreen().CurrentWindow(), (TextWindow{11, 6, 29, 9}));
  EXPECT_EQ(TheScreen().TextAttr(), kWindowAttr);
}

TEST(OpenFramedWindow, TitlePlacementAndCut) {
  const struct {
    const char* title;
    int column;          // where the shown title starts
    const char* shown;   // as it appears on the top line
  } cases[] = {
      {"AB", 19, "AB"},                        // spare 17: one column further left
      {"ABC", 19, "ABC"},                      // spare 16: 8 on either side
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 11, "ABCDEFGHIJKLMNOPQRS"},  // cut to 19
  };
  for (const auto& c : cases) {
    TestHost host;
    OpenFramedWindow(false, 10, 5, 30, 10, kTitleAttr, kWindowAttr, c.title);
    const std::string shown = c.shown;
    EXPECT_EQ(host.Text(5, c.column, static_cast<int>(shown.size())), shown) << c.title;
    // The cut title fills the inner width from column 11, so the cell before it is the corner at
    // column 10. The shorter titles have line cells before them.
    EXPECT_EQ(host.Char(5, c.column - 1), c.column - 1 == 10 ? 0xD5 : 0xCD) << c.title;
    // The longest title ends at 11 + 19 - 1 = 29, so the right corner must survive in every case.
    EXPECT_EQ(host.Char(5, 30), 0xB8) << c.title;
  }
  TestHost host;
  OpenFramedWindow(false, 10, 5, 30, 10, kTitleAttr, kWindowAttr, "");
  // Without a title the whole top line between the corners stays in the window attribute, with no
  // cell in the title's.
  for (int column = 11; column <= 29; ++column) {
    EXPECT_EQ(host.Char(5, column), 0xCD);
    EXPECT_EQ(host.Attr(5, column), kWindowAttr);
  }
}

TEST(OpenFramedWindow, SmallWindowsKeepTheirFrameInTheTextWindow) {
  const struct {
    uint8_t left, top, right, bottom;
    // The cases step across the limit one column or one row at a time, so an off-by-one in either
    // comparison shows up.
    TextWindow window;
  } cases[] = {
      {10, 5, 14, 10, {11, 6, 13, 9}},   // 5 columns: the inside
      {10, 5, 13, 10, {10, 5, 13, 10}},  // 4 columns: the whole rectangle
      {10, 5, 30, 9, {11, 6, 29, 8}},    // 5 rows: the inside
      {10, 5, 30, 8, {10, 5, 30, 8}},    // 4 rows: the whole rectangle
      {20, 12, 60, 14, {20, 12, 60, 14}},  // a three-row prompt
  };
  for (const auto& c : cases) {
    TestHost host;
    OpenFramedWindow(false, c.left, c.top, c.right, c.bottom, kTitleAttr, kWindowAttr, "");
    EXPECT_EQ(TheScreen().CurrentWindow(), c.window)
        << int{c.left} << "," << int{c.top} << "-" << int{c.right} << "," << int{c.bottom};
  }
}

TEST(OpenFramedWindow, InvalidRectangleLeavesTheTextWindow) {
  TestHost host;
  TheScreen().Window(2, 2, 79, 24);
  // Here right - left is -10, which counts as small, so the rectangle is handed to Screen::Window
  // unshrunk and refused there.
  OpenFramedWindow(false, 30, 5, 20, 10, kTitleAttr, kWindowAttr, "");
  EXPECT_EQ(TheScreen().CurrentWindow(), (TextWindow{2, 2, 79, 24}));
  // This one is 10 columns and 7 rows corner to corner, so the shrunken bounds 71, 21, 79, 26 are
  // tried. Row 26 is still below the screen and the old window stays.
  OpenFramedWindow(false, 70, 20, 80, 27, kTitleAttr, kWindowAttr, "");
  EXPECT_EQ(TheScreen().CurrentWindow(), (TextWindow{2, 2, 79, 24}));
}

TEST(OpenFramedWindow, ShadowChangesAttributesOnlyOneRowDownTwoColumnsRight) {
  TestHost host;
  for (int row = 1; row <= 25; ++row) {
    // A known character and attribute in every cell let the checks tell a shadow, which changes
    // only the attribute, from a fill, which would replace the character too.
    TheScreen().FastFill(80, 'o', row, 1, 0x5A);
  }
  OpenFramedWindow(true, 10, 5, 30, 10, kTitleAttr, kWindowAttr, "");
  // Row below: 21 cells from column 12.
  EXPECT_EQ(host.Attr(11, 11), 0x5A);
  for (int column = 12; column <= 32; ++column) {
    EXPECT_EQ(host.Attr(11, column), 0x07) << column;
    EXPECT_EQ(host.Char(11, column), 'o') << column;
  }
  EXPECT_EQ(host.Attr(11, 33), 0x5A);
  // Two columns to the right from the second row to the bottom row.
  EXPECT_EQ(host.Attr(5, 31), 0x5A);
  for (int row = 6; row <= 10; ++row) {
    EXPECT_EQ(host.Attr(row, 31), 0x07) << row;
    EXPECT_EQ(host.Attr(row, 32), 0x07) << row;
    EXPECT_EQ(host.Attr(row, 33), 0x5A) << row;
    EXPECT_EQ(host.Char(row, 31), 'o') << row;
  }
  // Row 12 is one below the shadow row and proves the shadow is a single row deep.
  EXPECT_EQ(host.Attr(12, 20), 0x5A);
}

TEST(OpenFramedWindow, ShadowAtTheScreenEdgeIsDropped) {
  TestHost host;
  for (int row = 1; row <= 25; ++row) {
    TheScreen().FastFill(80, 'o', row, 1, 0x5A);
  }
  // With the right edge at 80 and the bottom at 25, the side strip would start at column 81 and
  // the lower strip on row 26, so nothing of either is visible.
  OpenFramedWindow(true, 60, 15, 80, 25, kTitleAttr, kWindowAttr, "");
  // Nothing wraps onto the next row's first columns.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(host.Attr(row, 1), 0x5A) << row;
    EXPECT_EQ(host.Attr(row, 2), 0x5A) << row;
  }
  EXPECT_EQ(host.Attr(15, 80), kWindowAttr);
  EXPECT_EQ(host.Attr(25, 62), kWindowAttr);
  // A shadow partly on the screen keeps its visible cells.
  OpenFramedWindow(true, 50, 3, 79, 8, kTitleAttr, kWindowAttr, "");
  // The strip covers columns 80 and 81; only the first exists and is shaded.
  EXPECT_EQ(host.Attr(4, 80), 0x07);
  // In a linear cell array, column 81 of row 4 would be column 1 of row 5, so this cell would show
  // a missing clip.
  EXPECT_EQ(host.Attr(5, 1), 0x5A);
}

TEST(ShowStatusBanner, FillsRowOneAndCentresTheText) {
  TestHost host;
  ShowStatusBanner("HELLO");
  const std::string banner = " * * *  HELLO  * * *";  // 20: column 41 - 10
  EXPECT_EQ(host.Text(1, 31, 20), banner);
  EXPECT_EQ(host.Attr(1, 31), 0x71);
  EXPECT_EQ(host.Attr(1, 50), 0x71);
  EXPECT_EQ(host.Char(1, 1), 0);
  EXPECT_EQ(host.Attr(1, 1), 0x70);
  EXPECT_EQ(host.Attr(1, 80), 0x70);
  // The banner occupies columns 31 to 50, so column 30 still carries the row fill's attribute.
  EXPECT_EQ(host.Attr(1, 30), 0x70);
}

TEST(ShowStatusBanner, LongTextIsCutToTheRow) {
  TestHost host;
  const std::string text(80, 'M');
  ShowStatusBanner(text);
  // The opening stars take 8 cells, leaving 72 for the text. The closing stars fall entirely
  // beyond the cut.
  EXPECT_EQ(host.Row(1), " * * *  " + std::string(72, 'M'));
  EXPECT_EQ(host.Attr(1, 1), 0x71);
  EXPECT_EQ(host.Attr(1, 80), 0x71);
}

TEST(ClearFullScreen, WholeWindowNewBackgroundKeptForegroundAndBlink) {
  TestHost host;
  TheScreen().Window(5, 5, 20, 10);
  TheScreen().SetTextAttr(0x8E);
  // Row 1 lies outside the 5, 5, 20, 10 window set above, so this text disappears only if the
  // clear covers the whole screen.
  TheScreen().FastWrite("text", 1, 1, 0x07);
  ClearFullScreen(1);
  EXPECT_EQ(TheScreen().CurrentWindow(), (TextWindow{1, 1, 80, 25}));
  // 8Eh is blink, background 0 and foreground Eh. Replacing only the background with 1 gives 9Eh.
  EXPECT_EQ(TheScreen().TextAttr(), 0x9E);
  for (int row : {1, 13, 25}) {
    EXPECT_EQ(host.Row(row), std::string(80, ' '));
    EXPECT_EQ(host.Attr(row, 1), 0x9E);
    EXPECT_EQ(host.Attr(row, 80), 0x9E);
  }
}

}  // namespace
}  // namespace support
