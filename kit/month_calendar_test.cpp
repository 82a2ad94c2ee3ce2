// Tests of the month calendar: the drawn grid and its colours, the moving
// keys, the closing keys, placement and erasing.
#include "kit/month_calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/testing/test_host.h"

namespace kit {
namespace {

using namespace platform;

// Drives the calendar against a test host that supplies the clock, the keyboard and the screen,
// then compares the cells and the returned day with expected values. The fixture sets the clock to
// 4 August 2026, so the today colour and Ctrl-Home have a known answer. Tests queue their keys
// before calling Run, and each queue ends with Esc or Enter because nothing else ends Run. The
// four colours differ, so an attribute read back tells which one was used.
constexpr CalendarColours kColours = {0x5F, 0x50, 0x58, 0x8F};
// The corner counts from 1, as screen positions do. With kRow 9 the box ends on row 19, which
// leaves row 20 on the screen for the check that nothing is drawn below.
constexpr int kColumn = 5;
constexpr int kRow = 9;

class MonthCalendarTest : public ::testing::Test {
 protected:
  void SetUp() override { host.clock.SetStart({2026, 8, 4, 2, 10, 0, 0, 0}); }

  MonthCalendar Make(const CalendarDate& date) {
    std::optional<MonthCalendar> calendar =
        MonthCalendar::Create(kColumn, kRow, kColours, date);
    // ASSERT_TRUE cannot be used in a function that returns a value, so callers must pass a valid
    // date for the dereference below.
    EXPECT_TRUE(calendar.has_value());
    return *calendar;
  }
  // The calendar's cells of one of its rows (offset from its top edge).
  std::string Line(int row_offset) const {
    return host.Text(kRow + row_offset, kColumn, MonthCalendar::kWidth);
  }
  // The attribute of a day number's two cells (week row, weekday 0..6),
  // or 0 when the two differ.
  uint8_t DayAttr(int week, int weekday) const {
    // Week rows start four below the top edge and each day takes three columns. Week 3, weekday 1
    // gives row 9 + 4 + 3 = 16 and column 5 + 2 + 3 = 10.
    const int row = kRow + 4 + week;
    const int column = kColumn + 2 + 3 * weekday;
    const uint8_t attr = host.Attr(row, column);
    // 0 can signal a mismatch because no colour in kColours is 0.
    return host.Attr(row, column + 1) == attr ? attr : 0;
  }

  platform::testing::TestHost host;
};

std::string Framed(const std::string& inside) { return "\xBA" + inside + "\xBA"; }

TEST_F(MonthCalendarTest, DrawsTheMonthGridWithTodayAndTheSelectedDay) {
  // August 2026 starts on a Saturday and has 31 days, so it needs all six week rows. Today and the
  // selected day differ, so both markers show.
  MonthCalendar calendar = Make({2026, 8, 17});
  calendar.Draw();
  // Each string is 24 cells: an edge, 22 inside, an edge. "August 2026" has 11 characters, so 5
  // blanks go left and the odd sixth goes right.
  const std::vector<std::string> expected = {
      "\xC9" + std::string(22, '\xCD') + "\xBB",
      Framed("     August 2026      "),
      Framed(" Su Mo Tu We Th Fr Sa "),
      "\xC7" + std::string(22, '\xC4') + "\xB6",
      Framed("                    1 "),
      Framed("  2  3  4  5  6  7  8 "),
      Framed("  9 10 11 12 13 14 15 "),
      Framed(" 16 17 18 19 20 21 22 "),
      Framed(" 23 24 25 26 27 28 29 "),
      Framed(" 30 31                "),
      "\xC8" + std::string(22, '\xCD') + "\xBC",
  };
  for (int r = 0; r < MonthCalendar::kHeight; ++r) {
    EXPECT_EQ(Line(r), expected[r]) << "row offset " << r;
  }
  EXPECT_EQ(host.Text(kRow + MonthCalendar::kHeight, kColumn, MonthCalendar::kWidth),
            std::string(MonthCalendar::kWidth, ' '));  // nothing drawn below

  // Frame and body colours, then today (4th, Tuesday of week 2) in the day
  // marker and the 17th (Monday of week 4) selected.
  for (int r = 0; r < MonthCalendar::kHeight; ++r) {
    EXPECT_EQ(host.Attr(kRow + r, kColumn), 0x50);
    EXPECT_EQ(host.Attr(kRow + r, kColumn + MonthCalendar::kWidth - 1), 0x50);
  }
  EXPECT_EQ(host.Attr(kRow, kColumn + 10), 0x50);
  EXPECT_EQ(host.Attr(kRow + 3, kColumn + 10), 0x50);
  EXPECT_EQ(host.Attr(kRow + 1, kColumn + 1), 0x5F);
  EXPECT_EQ(host.Attr(kRow + 2, kColumn + 2), 0x5F);
  // DayAttr counts weeks from 0, so the 4th is week 1 here and the 17th is week 3.
  EXPECT_EQ(DayAttr(1, 2), 0x58);
  EXPECT_EQ(DayAttr(3, 1), 0x8F);
  EXPECT_EQ(DayAttr(0, 6), 0x5F);
  // The 16th stands directly left of the selected 17th and must keep the body colour, as must the
  // gap between them.
  EXPECT_EQ(DayAttr(3, 0), 0x5F);
  EXPECT_EQ(host.Attr(kRow + 7, kColumn + 4), 0x5F);  // blank after the 16th
}

TEST_F(MonthCalendarTest, TitleIsCentredInTheTopEdgeAndCut) {
  MonthCalendar calendar = Make({2026, 8, 4});
  calendar.SetTitle("Pop-up Calendar", 0x5E);
  calendar.Draw();
  // The title has 15 characters, so 22 - 15 = 7 edge cells remain, 3 left and 4 right. It covers
  // offsets 4 to 18, and offset 19 is frame again.
  EXPECT_EQ(Line(0), "\xC9\xCD\xCD\xCDPop-up Calendar\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(host.Attr(kRow, kColumn + 4), 0x5E);
  EXPECT_EQ(host.Attr(kRow, kColumn + 18), 0x5E);
  EXPECT_EQ(host.Attr(kRow, kColumn + 19), 0x50);

  // A second title after a Draw must replace the first. The 30 characters are cut to 22 and the
  // corners survive.
  calendar.SetTitle(std::string(30, 'T'), 0x5E);
  calendar.Draw();
  EXPECT_EQ(Line(0), "\xC9" + std::string(22, 'T') + "\xBB");
}

// One row of the table below: the keys are pressed in order from start, and heading must appear in
// the month row, which shows that the drawn month follows the selection.
struct MoveCase {
  const char* name;
  CalendarDate start;
  std::vector<uint8_t> scan_codes;
  CalendarDate expected;
  const char* heading;
};

TEST_F(MonthCalendarTest, MovingKeys) {
  // The dates sit on the edges of the calendar rules. 1900 is no leap year because it divides by
  // 100 but not by 400; 25 February 2026 plus 7 days is 4 March; 7 March 2024 less 7 is the leap
  // day.
  const MoveCase cases[] = {
      {"PgDn clamps to February", {2026, 1, 31}, {kScanPgDn}, {2026, 2, 28}, "February 2026"},
      {"PgDn to a leap day", {2024, 1, 31}, {kScanPgDn}, {2024, 2, 29}, "February 2024"},
      {"PgDn in 1900, no leap day", {1900, 1, 31}, {kScanPgDn}, {1900, 2, 28}, "February 1900"},
      {"PgUp clamps to April", {2026, 5, 31}, {kScanPgUp}, {2026, 4, 30}, "April 2026"},
      {"PgUp across the year end", {2026, 1, 15}, {kScanPgUp}, {2025, 12, 15}, "December 2025"},
      {"PgDn across the year end", {2026, 12, 15}, {kScanPgDn}, {2027, 1, 15}, "January 2027"},
      {"Ctrl-PgUp from a leap day", {2024, 2, 29}, {kScanCtrlPgUp}, {2023, 2, 28}, "February 2023"},
      {"Ctrl-PgDn from a leap day", {2024, 2, 29}, {kScanCtrlPgDn}, {2025, 2, 28}, "February 2025"},
      {"Ctrl-PgDn twice", {2026, 8, 4}, {kScanCtrlPgDn, kScanCtrlPgDn}, {2028, 8, 4}, "August 2028"},
      {"Right across the year end", {2026, 12, 31}, {kScanRight}, {2027, 1, 1}, "January 2027"},
      {"Left across the year end", {2026, 1, 1}, {kScanLeft}, {2025, 12, 31}, "December 2025"},
      {"Down across a month end", {2026, 2, 25}, {kScanDown}, {2026, 3, 4}, "March 2026"},
      {"Up onto a leap day", {2024, 3, 7}, {kScanUp}, {2024, 2, 29}, "February 2024"},
      {"Home and End", {2026, 6, 10}, {kScanEnd}, {2026, 6, 30}, "June 2026"},
      {"Home", {2026, 6, 10}, {kScanHome}, {2026, 6, 1}, "June 2026"},
      {"Ctrl-Home to today", {1999, 3, 3}, {kScanCtrlHome}, {2026, 8, 4}, "August 2026"},
      {"other keys do nothing", {2026, 6, 10}, {kScanF1, kScanIns}, {2026, 6, 10}, "June 2026"},
      {"no move before the first year", {kFirstCalendarYear, 1, 1},
       {kScanLeft, kScanPgUp, kScanCtrlPgUp}, {kFirstCalendarYear, 1, 1}, "January 1583"},
      {"no move past the last year", {kLastCalendarYear, 12, 31},
       {kScanRight, kScanPgDn, kScanCtrlPgDn}, {kLastCalendarYear, 12, 31}, "December 9999"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonthCalendar calendar = Make(c.start);
    host.keys.Key('x');  // an ordinary key is ignored
    for (uint8_t scan : c.scan_codes) host.keys.Extended(scan);
    host.keys.Key(kCalendarEsc);
    const CalendarResult result = calendar.Run();
    EXPECT_EQ(result.key, kCalendarEsc);
    EXPECT_EQ(result.date, c.expected);
    EXPECT_EQ(calendar.selected(), c.expected);
    EXPECT_NE(Line(1).find(c.heading), std::string::npos) << Line(1);
    // An empty queue shows that each key was consumed, and it keeps leftovers from reaching the
    // next case, which shares this host.
    EXPECT_TRUE(host.keys.empty());
  }
}

TEST_F(MonthCalendarTest, RedrawMovesTheHighlightAndSelectedWinsOverToday) {
  // Starting on the 3rd makes one Right land on today, so a single key tests both the old
  // highlight's removal and the colour priority.
  MonthCalendar calendar = Make({2026, 8, 3});
  host.keys.Extended(kScanRight).Key(kCalendarEnter);
  const CalendarResult result = calendar.Run();
  EXPECT_EQ(result.key, kCalendarEnter);
  EXPECT_EQ(result.date, (CalendarDate{2026, 8, 4}));
  EXPECT_EQ(DayAttr(1, 1), 0x5F);  // the 3rd, no longer selected
  EXPECT_EQ(DayAttr(1, 2), 0x8F);  // today, selected

  // The second Run goes on from the 4th, so PgDn selects 4 September.
  host.keys.Extended(kScanPgDn).Key(kCalendarEsc);
  calendar.Run();
  // September 2026 starts on a Tuesday; the 30 days leave weeks 5 and 6 blank.
  EXPECT_EQ(Line(4), Framed("        1  2  3  4  5 "));
  EXPECT_EQ(Line(8), Framed(" 27 28 29 30          "));
  // August filled this sixth week with 30 and 31, so a redraw has to blank it.
  EXPECT_EQ(Line(9), Framed(std::string(22, ' ')));
}

TEST_F(MonthCalendarTest, CreateOnlyWhereItFitsAndEraseRestoresTheCells) {
  EXPECT_TRUE(MonthCalendar::Create(5, 9, kColours, {2026, 8, 4}));
  EXPECT_TRUE(MonthCalendar::Create(28, 11, kColours, {2026, 8, 4}));
  // The last corner that fits is column 57, row 15: 57 + 24 - 1 = 80 and 15 + 11 - 1 = 25. The
  // next two checks go one cell further each way.
  EXPECT_TRUE(MonthCalendar::Create(80 - MonthCalendar::kWidth + 1,
                                    25 - MonthCalendar::kHeight + 1, kColours,
                                    {2026, 8, 4}));
  EXPECT_FALSE(MonthCalendar::Create(80 - MonthCalendar::kWidth + 2, 1, kColours,
                                     {2026, 8, 4}));
  EXPECT_FALSE(MonthCalendar::Create(1, 25 - MonthCalendar::kHeight + 2, kColours,
                                     {2026, 8, 4}));
  EXPECT_FALSE(MonthCalendar::Create(0, 1, kColours, {2026, 8, 4}));
  EXPECT_FALSE(MonthCalendar::Create(1, 1, kColours, {2026, 2, 30}));

  Screen& screen = TheScreen();
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    // The letters repeat every 26 cells and the attributes every 251, so a pair recurs only after
    // 6526 cells. Every cell is thus unique, and one restored to the wrong place would show.
    screen.cells()[i] = Cell{static_cast<uint8_t>('A' + i % 26),
                             static_cast<uint8_t>(i % 251)};
  }
  const ScreenCells before = screen.cells();
  MonthCalendar calendar = Make({2026, 8, 4});
  calendar.Erase();  // never drawn: nothing to put back
  EXPECT_EQ(screen.cells(), before);
  calendar.Draw();
  host.keys.Extended(kScanPgDn).Key(kCalendarEsc);
  // This draw must not save the covered cells again, or Erase would put back the calendar itself.
  calendar.Run();  // draws again over its own cells
  EXPECT_NE(screen.cells(), before);
  calendar.Erase();
  EXPECT_EQ(screen.cells(), before);
}

}  // namespace
}  // namespace kit
