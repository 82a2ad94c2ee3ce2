// The pop-up month calendar of the UI kit: a framed month grid on which the
// operator moves a selected day with the keyboard until Esc or Enter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/frame.h"
#include "platform/calendar_date.h"
#include "platform/screen.h"

namespace kit {

struct CalendarColours {
  uint8_t body;      // inside: headings and days
  uint8_t frame;     // the frame and the rule under the weekday heading
  uint8_t today;     // today's day number
  uint8_t selected;  // the selected day number (wins over today)
};

// What closed the calendar: the key (kCalendarEsc or kCalendarEnter) and the
// day that was selected then.
struct CalendarResult {
  uint8_t key;
  platform::CalendarDate date;
};

constexpr uint8_t kCalendarEsc = 27;
constexpr uint8_t kCalendarEnter = 13;

// Layout, relative to the top-left corner (offsets from 0):
//   row 0      top edge, the title centred in it
//   row 1      month and year, e.g. "December 2026", centred
//   row 2      "Su Mo Tu We Th Fr Sa"
//   row 3      rule
//   rows 4-9   the weeks, Sunday first; day numbers right-aligned in two
//              columns at column offsets 2, 5, .. 20
//   row 10     bottom edge
// Keys: PgUp / PgDn month back / on, Ctrl-PgUp / Ctrl-PgDn year back / on
// (the day cut to the month's length), Ctrl-Home today, Left / Right one
// day, Up / Down one week, Home / End first / last day of the month; Esc and
// Enter close. A move that would leave the calendar's years does nothing;
// other keys are ignored.
class MonthCalendar {
 public:
  static constexpr int kWidth = 24;
  static constexpr int kHeight = 11;

  // A calendar with its top-left corner at (column, row) of the screen,
  // showing the month of selected with that day selected. nullopt when the
  // box would not lie wholly within 80 x 25 or the date is not valid.
  // Draws nothing yet.
  [[nodiscard]] static std::optional<MonthCalendar> Create(
      int column, int row, const CalendarColours& colours,
      const platform::CalendarDate& selected);

  // A title for the middle of the top edge, cut to the width inside the
  // frame; drawn by every Draw from now on.
  void SetTitle(std::string_view title, uint8_t attribute);

  // Draws the whole calendar. The first Draw keeps the cells it covers for
  // Erase.
  void Draw();

  // Draws, then reads keys from TheKeyboard() (an extended key as 0 and its
  // scan code) and redraws after every move, until Esc or Enter.
  CalendarResult Run();

  // Puts back the cells the first Draw covered; nothing when never drawn.
  void Erase();

  const platform::CalendarDate& selected() const { return selected_; }

 private:
  MonthCalendar(int column, int row, const CalendarColours& colours,
                const platform::CalendarDate& selected);
  void Put(std::string_view text, int row_offset, int column_offset,
           uint8_t attribute);
  void DrawFrame();
  void DrawMonth();
  // Applies one extended key; false when it moves nothing.
  bool Move(uint8_t scan_code);

  int column_;
  int row_;
  CalendarColours colours_;
  platform::CalendarDate selected_;
  std::string title_;
  uint8_t title_attribute_ = 0;
  CoveredCells covered_;  // kHeight rows of kWidth cells, after Draw
};

}  // namespace kit
