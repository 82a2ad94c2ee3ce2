// The pop-up calendar: the UI kit's month calendar in the mail program's
// colours, with its title and its row-25 key legend.
#include "mail/calendar.h"

#include <string_view>

#include "kit/month_calendar.h"
#include "platform/screen.h"
#include "support/screen_windows.h"

namespace mail {
namespace {

constexpr kit::CalendarColours kCalendarColours = {
    .body = 0x5F, .frame = 0x50, .today = 0x58, .selected = 0x8F};
constexpr std::string_view kTitle = "Pop-up Calendar";
constexpr uint8_t kTitleAttribute = 0x5E;

constexpr int kLegendRow = 25;
constexpr uint8_t kLegendRowAttribute = 0x70;
constexpr uint8_t kLegendLeadAttribute = 0x03;
constexpr uint8_t kLegendKeyAttribute = 0x70;
constexpr uint8_t kLegendWordAttribute = 0x74;

struct LegendPiece {
  std::string_view key;
  std::string_view word;
};
constexpr LegendPiece kLegend[] = {
    {"ESC", " Exit  "},
    {"PgUp, PgDn", " Month  "},
    {"^PgUp, ^PgDn ", "Year  "},
    {"^Home ", "Today  "},
    {"RETURN ", "Select"},
};

// Row 25 cleared to 70h, then one blank in 03h and the key / word pairs
// from column 1: 74 characters in all.
void DrawLegend() {
  platform::Screen& screen = platform::TheScreen();
  screen.FastFill(platform::kScreenColumns, ' ', kLegendRow, 1, kLegendRowAttribute);
  screen.FastFill(1, ' ', kLegendRow, 1, kLegendLeadAttribute);
  int column = 2;
  for (const LegendPiece& piece : kLegend) {
    screen.FastWrite(piece.key, kLegendRow, column, kLegendKeyAttribute);
    column += static_cast<int>(piece.key.size());
    screen.FastWrite(piece.word, kLegendRow, column, kLegendWordAttribute);
    column += static_cast<int>(piece.word.size());
  }
}

}  // namespace

void PopUpCalendar(uint8_t column, uint8_t row) {
  support::ScreenSave save;
  support::SaveScreen(save);
  std::optional<kit::MonthCalendar> calendar = kit::MonthCalendar::Create(
      column, row, kCalendarColours, platform::Today());
  if (!calendar) {
    support::RestoreScreen(save);
    return;
  }
  calendar->SetTitle(kTitle, kTitleAttribute);
  DrawLegend();
  calendar->Run();
  calendar->Erase();
  support::RestoreScreen(save);
}

}  // namespace mail
