// Screen layer: ordinary output in the text window, clears, fast writers.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include "platform/testing/test_host.h"

namespace platform {
namespace {

// Drives the Screen that TheScreen() returns and checks it through its own getters and through
// host, which reads characters and attributes back by absolute row and column. Write, GotoXY and
// the clears work inside the current text window, while the Fast calls take absolute positions and
// ignore that window. Each test gets a new host, and with it a blank screen and a full-size
// window.
class ScreenTest : public ::testing::Test {
 protected:
  testing::TestHost host;
  Screen& screen = TheScreen();
};

TEST_F(ScreenTest, WriteWrapsAtTheWindowEdgeAndScrollsItsContents) {
  screen.FastFill(kScreenColumns, '.', 5, 1, 0x07);
  screen.FastFill(kScreenColumns, '.', 8, 1, 0x07);
  screen.Window(10, 5, 14, 7);
  screen.SetTextAttr(0x1E);
  // The window holds 5 by 3 cells, so 17 letters need a fourth line: ABCDE scrolls out and PQ
  // lands in the bottom row.
  screen.Write("ABCDEFGHIJKLMNOPQ");
  // Columns 9 and 15 lie just outside the window and must keep their dots.
  EXPECT_EQ(host.Text(5, 9, 7), ".FGHIJ.");
  EXPECT_EQ(host.Text(6, 10, 5), "KLMNO");
  EXPECT_EQ(host.Text(7, 10, 5), "PQ   ");
  EXPECT_EQ(host.Row(8), std::string(kScreenColumns, '.'));
  EXPECT_EQ(host.Attr(7, 11), 0x1E);
  EXPECT_EQ(host.Attr(7, 14), 0x1E);  // the scrolled-in row takes the text attribute
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 3);
}

TEST_F(ScreenTest, ControlCharactersMoveTheCursorAndRingTheBell) {
  screen.Window(5, 3, 30, 10);
  // The first backspace has no effect in column 1; the second steps back onto B, which C then
  // replaces.
  screen.Write("\bAB\bC\a");
  EXPECT_EQ(host.Text(3, 5, 3), "AC ");
  EXPECT_EQ(host.sound.Bells(), 1);
  screen.Write("\nX\rY");
  EXPECT_EQ(host.Text(4, 5, 4), "Y X ");  // LF goes down only, CR back to column 1
  screen.WriteLn("Z");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 3);
}

TEST_F(ScreenTest, TextColourAndBackgroundKeepTheOtherBits) {
  screen.SetTextAttr(0x1E);
  screen.TextColor(0x8C);  // blinking light red
  // 0x80 blink and 0x0C colour join the background 0x10 that was already set.
  EXPECT_EQ(screen.TextAttr(), 0x9C);
  screen.TextBackground(0x0A);  // only bits 0-2 count
  EXPECT_EQ(screen.TextAttr(), 0xAC);
}

TEST_F(ScreenTest, InvalidWindowAndPositionsAreIgnored) {
  screen.Window(2, 2, 79, 24);
  screen.GotoXY(3, 4);
  // In turn: left below 1, left past right, top past bottom, right past column 80, bottom past row
  // 25.
  for (auto [left, top, right, bottom] :
       {std::array{0, 1, 10, 10}, {5, 5, 4, 10}, {5, 5, 10, 4}, {1, 1, 81, 25},
        {1, 1, 80, 26}}) {
    screen.Window(left, top, right, bottom);
  }
  EXPECT_EQ(screen.CurrentWindow(), (TextWindow{2, 2, 79, 24}));
  screen.GotoXY(79, 1);  // one past the window's width
  screen.GotoXY(1, 0);
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 4);
  screen.Window(10, 10, 20, 12);  // a new window homes the cursor
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

TEST_F(ScreenTest, ClearsStayInsideTheWindow) {
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.FastFill(kScreenColumns, 'x', row, 1, 0x07);
  }
  screen.Window(3, 2, 6, 3);
  screen.SetTextAttr(0x70);
  // Window column 3, row 2 is absolute column 5, row 3, so ClrEol blanks only columns 5 and 6.
  screen.GotoXY(3, 2);
  screen.ClrEol();
  EXPECT_EQ(host.Text(3, 1, 8), "xxxx  xx");
  EXPECT_EQ(host.Attr(3, 5), 0x70);
  EXPECT_EQ(host.Attr(3, 4), 0x07);
  screen.ClrScr();
  EXPECT_EQ(host.Text(1, 1, 8), "xxxxxxxx");
  EXPECT_EQ(host.Text(2, 1, 8), "xx    xx");
  EXPECT_EQ(host.Text(4, 1, 8), "xxxxxxxx");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

TEST_F(ScreenTest, FastWritersDropCellsOutsideTheScreen) {
  screen.FastWrite("ABCD", 10, 79, 0x1F);
  EXPECT_EQ(host.Text(10, 79, 2), "AB");
  EXPECT_EQ(host.Text(11, 1, 2), "  ");  // no wrap onto the next row
  // X falls on column 0 and is dropped, yet Y still takes its own place in column 1.
  screen.FastWrite("XY", 3, 0, 0x1F);
  EXPECT_EQ(host.Text(3, 1, 2), "Y ");
  screen.FastFill(5, 'F', 26, 1, 0x1F);
  screen.FastFill(5, 'F', 0, 1, 0x1F);
  screen.ChangeAttribute(4, 10, 79, 0x07);  // the shadow beside column 80
  EXPECT_EQ(host.Text(10, 79, 2), "AB");
  EXPECT_EQ(host.Attr(10, 80), 0x07);
  // FastText has no attribute argument: a keeps the 0x07 already in the cell, and b falls off the
  // edge.
  screen.FastText("ab", 10, 80);
  EXPECT_EQ(host.Char(10, 80), 'a');
  EXPECT_EQ(host.Attr(10, 80), 0x07);
  EXPECT_EQ(screen.Get(26, 1), Cell{});
}

TEST_F(ScreenTest, PresentShowsTheAbsoluteCursorAndShape) {
  struct Recorder : HeadlessDisplay {
    void Show(const ScreenCells& cells, int column, int row,
              CursorShape shape) override {
      first = cells[0];
      cursor = {column, row};
      shown_shape = shape;
    }
    Cell first;
    std::pair<int, int> cursor;
    CursorShape shown_shape = CursorShape::kNormal;
  } recorder;
  recorder.video_mode = 7;
  screen.SetDisplay(&recorder);
  screen.FastWrite("Q", 1, 1, 0x70);
  screen.Window(10, 5, 40, 20);
  screen.GotoXY(3, 2);
  screen.SetCursorShape(CursorShape::kHidden);
  screen.Present();
  EXPECT_EQ(recorder.first, (Cell{'Q', 0x70}));
  // The window starts at column 10, row 5, so the cursor is at 10 + 3 - 1 = 12 and 5 + 2 - 1 = 6.
  EXPECT_EQ(recorder.cursor, std::make_pair(12, 6));
  EXPECT_EQ(recorder.shown_shape, CursorShape::kHidden);
  EXPECT_EQ(screen.VideoMode(), 7);
  // The screen outlives this test but recorder does not, so the pointer must be replaced before
  // the function returns.
  screen.SetDisplay(&host.display);
}

}  // namespace
}  // namespace platform
