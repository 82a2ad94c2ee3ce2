// The pop-up month calendar: drawing, the moving keys, and erasing.
#include "kit/month_calendar.h"

#include <array>
#include <string>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace kit {

using platform::AddDays;
using platform::AddMonths;
using platform::CalendarDate;
using platform::Cell;
using platform::DayOfWeek;
using platform::DaysInMonth;
using platform::IsValidDate;
using platform::Keyboard;
using platform::Screen;
using platform::TheKeyboard;
using platform::TheScreen;
using platform::Today;
using platform::kScanCtrlHome;
using platform::kScanCtrlPgDn;
using platform::kScanCtrlPgUp;
using platform::kScanDown;
using platform::kScanEnd;
using platform::kScanHome;
using platform::kScanLeft;
using platform::kScanPgDn;
using platform::kScanPgUp;
using platform::kScanRight;
using platform::kScanUp;
using platform::kScreenColumns;
using platform::kScreenRows;
namespace {

// Shows one month and lets keys move the selected date until Enter or Esc ends the loop. Run draws
// everything once, then presents the screen and reads a key on each pass. Move changes selected_,
// and DrawMonth repaints from it, so the month on show follows the selection. Draw keeps a copy of
// the screen it covers, and the calendar stays up after Run returns until Erase puts that copy
// back.
constexpr uint8_t kRuleLeft = 0xC7;
constexpr uint8_t kRuleRight = 0xB6;
constexpr uint8_t kRule = 0xC4;
constexpr uint8_t kBlank = ' ';

constexpr int kInnerWidth = MonthCalendar::kWidth - 2;
constexpr int kMonthRow = 1;
constexpr int kWeekdayRow = 2;
constexpr int kRuleRow = 3;
constexpr int kFirstWeekRow = 4;
// A 31-day month starting on Saturday puts its last day in cell 6 + 30 = 36, and 36 / 7 = 5 is the
// sixth row.
constexpr int kWeeks = 6;
// Day numbers start at this fixed offset while the 20-character heading is centred. The two line
// up only when kInnerWidth is 22 or 23, so a change of width must be checked here.
constexpr int kFirstDayColumn = 2;
constexpr int kDayCellWidth = 3;
constexpr int kDaysPerWeek = 7;
constexpr int kMonthsPerYear = 12;

constexpr std::string_view kWeekdayHeading = "Su Mo Tu We Th Fr Sa";
constexpr std::array<std::string_view, kMonthsPerYear> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Column offset at which text of this length stands centred inside the frame.
int CentredOffset(size_t length) {
  // The 1 steps over the left border. An odd spare cell goes to the right: of 5 spare cells, 2
  // stand on the left. The text must fit kInnerWidth.
  return 1 + (kInnerWidth - static_cast<int>(length)) / 2;
}

}  // namespace

std::optional<MonthCalendar> MonthCalendar::Create(
    int column, int row, const CalendarColours& colours,
    const CalendarDate& selected) {
  // Positions count from 1, and the last column covered is column + kWidth - 1, so a calendar
  // touching the screen's edge still fits.
  if (column < 1 || row < 1 || column + kWidth - 1 > kScreenColumns ||
      row + kHeight - 1 > kScreenRows || !IsValidDate(selected)) {
    return std::nullopt;
  }
  return MonthCalendar(column, row, colours, selected);
}

MonthCalendar::MonthCalendar(int column, int row, const CalendarColours& colours,
                             const CalendarDate& selected)
    : column_(column), row_(row), colours_(colours), selected_(selected) {}

void MonthCalendar::SetTitle(std::string_view title, uint8_t attribute) {
  // Cut to the inner width so that the title, written over the top border, leaves both corners
  // standing. It shows at the next Draw.
  title_ = std::string(title.substr(0, kInnerWidth));
  title_attribute_ = attribute;
}

void MonthCalendar::Put(std::string_view text, int row_offset,
                        int column_offset, uint8_t attribute) {
  TheScreen().FastWrite(text, row_ + row_offset, column_ + column_offset,
                        attribute);
}

void MonthCalendar::Draw() {
  // Saved only when nothing is held. A second Draw would otherwise save the calendar itself, and
  // Erase would bring that back.
  if (covered_.empty()) covered_.Save(column_, row_, column_ + kWidth - 1, row_ + kHeight - 1);
  DrawFrame();
  DrawMonth();
}

void MonthCalendar::DrawFrame() {
  Screen& screen = TheScreen();
  const int right = column_ + kWidth - 1;
  const int bottom = row_ + kHeight - 1;
  // The qualifier is needed because the member of the same name hides the free function.
  kit::DrawFrame(column_, row_, right, bottom, colours_.frame, FrameLines::kDouble);
  for (int r = row_ + 1; r < bottom; ++r) {
    screen.FastFill(kInnerWidth, kBlank, r, column_ + 1, colours_.body);
  }
  // The rule comes after the body fill, which would otherwise blank it, and its end pieces replace
  // cells of the side borders.
  screen.FastFill(1, kRuleLeft, row_ + kRuleRow, column_, colours_.frame);
  screen.FastFill(kInnerWidth, kRule, row_ + kRuleRow, column_ + 1, colours_.frame);
  screen.FastFill(1, kRuleRight, row_ + kRuleRow, right, colours_.frame);
  if (!title_.empty()) {
    Put(title_, 0, CentredOffset(title_.size()), title_attribute_);
  }
  Put(kWeekdayHeading, kWeekdayRow, CentredOffset(kWeekdayHeading.size()),
      colours_.body);
}

void MonthCalendar::DrawMonth() {
  Screen& screen = TheScreen();
  // Cleared first because a shorter heading, such as May after September, would leave the ends of
  // the longer one.
  screen.FastFill(kInnerWidth, kBlank, row_ + kMonthRow, column_ + 1, colours_.body);
  // Months count from 1 and the array from 0. Create and Move accept only valid dates, which keeps
  // the index in range.
  const std::string heading = std::string(kMonthNames[selected_.month - 1]) +
                              " " + std::to_string(selected_.year);
  Put(heading, kMonthRow, CentredOffset(heading.size()), colours_.body);

  const CalendarDate today = Today();
  const int first_weekday =
      DayOfWeek(CalendarDate{selected_.year, selected_.month, 1});
  const int days = DaysInMonth(selected_.year, selected_.month);
  // All six rows are cleared, since the previous month may have used rows this one does not.
  for (int week = 0; week < kWeeks; ++week) {
    screen.FastFill(kInnerWidth, kBlank, row_ + kFirstWeekRow + week,
                    column_ + 1, colours_.body);
  }
  for (int day = 1; day <= days; ++day) {
    // Cells count from 0 at the top left, under Su. If the 1st falls in column 3, day 15 is cell
    // 17: week 17 / 7 = 2, so row offset 6, and weekday 17 % 7 = 3, so column offset 2 + 9 = 11.
    const int cell = first_weekday + day - 1;
    const int row_offset = kFirstWeekRow + cell / kDaysPerWeek;
    const int column_offset =
        kFirstDayColumn + (cell % kDaysPerWeek) * kDayCellWidth;
    const CalendarDate date{selected_.year, selected_.month, day};
    uint8_t attribute = colours_.body;
    // The selection is tested first, so it wins when today is also the selected day.
    if (date == selected_) {
      attribute = colours_.selected;
    } else if (date == today) {
      attribute = colours_.today;
    }
    std::string number = std::to_string(day);
    if (number.size() < 2) number.insert(0, 1, ' ');
    Put(number, row_offset, column_offset, attribute);
  }
}

// Works out a candidate date and stores it only if it is valid and different. False means
// selected_ is unchanged, which lets Run skip the repaint; unknown scan codes end there too, with
// moved still empty.
bool MonthCalendar::Move(uint8_t scan_code) {
  std::optional<CalendarDate> moved;
  switch (scan_code) {
    case kScanPgUp: moved = AddMonths(selected_, -1); break;
    case kScanPgDn: moved = AddMonths(selected_, 1); break;
    case kScanCtrlPgUp: moved = AddMonths(selected_, -kMonthsPerYear); break;
    case kScanCtrlPgDn: moved = AddMonths(selected_, kMonthsPerYear); break;
    case kScanCtrlHome: moved = Today(); break;
    case kScanLeft: moved = AddDays(selected_, -1); break;
    case kScanRight: moved = AddDays(selected_, 1); break;
    case kScanUp: moved = AddDays(selected_, -kDaysPerWeek); break;
    case kScanDown: moved = AddDays(selected_, kDaysPerWeek); break;
    case kScanHome: moved = CalendarDate{selected_.year, selected_.month, 1}; break;
    case kScanEnd:
      moved = CalendarDate{selected_.year, selected_.month,
                           DaysInMonth(selected_.year, selected_.month)};
      break;
    default: break;
  }
  if (!moved || !IsValidDate(*moved) || *moved == selected_) return false;
  selected_ = *moved;
  return true;
}

CalendarResult MonthCalendar::Run() {
  Keyboard& keyboard = TheKeyboard();
  Draw();
  for (;;) {
    TheScreen().Present();
    const uint8_t character = keyboard.ReadKey();
    if (character == kCalendarEsc || character == kCalendarEnter) {
      // Esc also returns the date as last moved, not the one the calendar opened with, so the
      // caller must look at character to tell the two endings apart.
      return CalendarResult{character, selected_};
    }
    // A moving key arrives as a 0 followed by its scan code. Other characters are ignored, and so
    // is a 0 with nothing waiting behind it, so the second read does not take a later key for a
    // scan code.
    if (character != 0 || !keyboard.KeyPressed()) continue;
    if (Move(keyboard.ReadKey())) DrawMonth();
  }
}

void MonthCalendar::Erase() {
  covered_.Restore();
  // Dropping the copy lets the next Draw save the screen afresh instead of keeping an outdated
  // one.
  covered_ = {};
}

}  // namespace kit
