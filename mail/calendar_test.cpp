// Tests of the pop-up calendar: its title, colours and key legend while it
// runs, and the screen put back when it closes.
#include "mail/calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/testing/test_host.h"

namespace mail {
namespace {

using platform::Cell;
using platform::ScreenCells;

// Hands out the test host's keys and keeps the screen as it was before
// each key was read, so a test can look at the calendar while it runs.
class WatchingKeyboard : public platform::Keyboard {
 public:
  explicit WatchingKeyboard(platform::Keyboard& keys) : keys_(keys) {}
  bool KeyPressed() override { return keys_.KeyPressed(); }
  uint8_t ReadKey() override {
    seen.push_back(platform::TheScreen().cells());
    return keys_.ReadKey();
  }
  std::vector<ScreenCells> seen;

 private:
  platform::Keyboard& keys_;
};

Cell At(const ScreenCells& cells, int row, int column) {
  return cells[(row - 1) * platform::kScreenColumns + (column - 1)];
}

std::string Text(const ScreenCells& cells, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) {
    text.push_back(static_cast<char>(At(cells, row, c).character));
  }
  return text;
}

class PopUpCalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.clock.SetStart({2026, 12, 20, 0, 9, 30, 0, 0});
    platform::SetKeyboard(&keyboard);
  }
  void TearDown() override { platform::SetKeyboard(&host.keys); }

  platform::testing::TestHost host;
  WatchingKeyboard keyboard{host.keys};
};

TEST_F(PopUpCalendarTest, ShowsTitleLegendAndTodaySelected) {
  host.keys.Key(27);
  PopUpCalendar(5, 9);
  ASSERT_EQ(keyboard.seen.size(), 1u);
  const ScreenCells& shown = keyboard.seen[0];

  const std::string legend =
      " ESC Exit  PgUp, PgDn Month  ^PgUp, ^PgDn Year  ^Home Today  RETURN Select";
  ASSERT_EQ(legend.size(), 74u);
  EXPECT_EQ(Text(shown, 25, 1, 80), legend + std::string(6, ' '));
  // Attribute of every cell of row 25: the lead blank, then key names in
  // 70h and their words in 74h, the rest of the row 70h.
  struct Span {
    int first, last;
    uint8_t attribute;
  };
  const Span spans[] = {
      {1, 1, 0x03},   {2, 4, 0x70},   {5, 11, 0x74},  {12, 21, 0x70},
      {22, 29, 0x74}, {30, 42, 0x70}, {43, 48, 0x74}, {49, 54, 0x70},
      {55, 61, 0x74}, {62, 68, 0x70}, {69, 74, 0x74}, {75, 80, 0x70},
  };
  for (const Span& span : spans) {
    for (int column = span.first; column <= span.last; ++column) {
      EXPECT_EQ(At(shown, 25, column).attribute, span.attribute) << "column " << column;
    }
  }

  // Title centred in the top edge at row 9, columns 5-28.
  EXPECT_EQ(Text(shown, 9, 9, 15), "Pop-up Calendar");
  EXPECT_EQ(At(shown, 9, 9).attribute, 0x5E);
  EXPECT_EQ(At(shown, 9, 23).attribute, 0x5E);
  EXPECT_EQ(At(shown, 9, 5).attribute, 0x50);
  EXPECT_EQ(At(shown, 9, 28).attribute, 0x50);
  EXPECT_EQ(At(shown, 10, 6).attribute, 0x5F);
  EXPECT_NE(Text(shown, 10, 6, 22).find("December 2026"), std::string::npos);
  // Today, Sunday the 20th, selected: week 4 of the grid, first column.
  EXPECT_EQ(Text(shown, 16, 7, 2), "20");
  EXPECT_EQ(At(shown, 16, 7).attribute, 0x8F);
  EXPECT_EQ(At(shown, 16, 8).attribute, 0x8F);
}

TEST_F(PopUpCalendarTest, EscOrEnterPutsTheScreenBack) {
  for (const uint8_t closer : {uint8_t{27}, uint8_t{13}}) {
    SCOPED_TRACE(closer);
    platform::Screen& screen = platform::TheScreen();
    for (int i = 0; i < platform::kScreenColumns * platform::kScreenRows; ++i) {
      screen.cells()[i] = Cell{static_cast<uint8_t>('a' + i % 26),
                               static_cast<uint8_t>(0x10 + i % 7)};
    }
    screen.Window(3, 4, 60, 20);
    screen.SetTextAttr(0x1E);
    const ScreenCells before = screen.cells();
    host.keys.Extended(platform::kScanPgDn).Extended(platform::kScanRight).Key(closer);
    PopUpCalendar(28, 11);
    EXPECT_EQ(screen.cells(), before);
    EXPECT_EQ(screen.CurrentWindow(), (platform::TextWindow{3, 4, 60, 20}));
    EXPECT_EQ(screen.TextAttr(), 0x1E);
    EXPECT_TRUE(host.keys.empty());
  }
}

TEST_F(PopUpCalendarTest, PositionThatDoesNotFitShowsNothing) {
  const ScreenCells before = platform::TheScreen().cells();
  PopUpCalendar(70, 9);  // an empty key queue would fail the test on a read
  EXPECT_TRUE(keyboard.seen.empty());
  EXPECT_EQ(platform::TheScreen().cells(), before);
}

}  // namespace
}  // namespace mail
