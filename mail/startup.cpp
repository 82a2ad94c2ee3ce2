// The mail program's main procedure, its run and FatalStop.
#include "mail/startup.h"

#include <memory>
#include <string>

#include "mail/configuration.h"
#include "mail/title.h"
#include "platform/heap.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace mail {
namespace {

// BIOS video modes 0-3 and 7 are text modes.
bool IsTextMode(int mode) { return (mode >= 0 && mode <= 3) || mode == 7; }

}  // namespace

void MailMain() {
  platform::Screen& screen = platform::TheScreen();
  const int columns = screen.Columns();
  const int rows = screen.Rows();
  if (!IsTextMode(screen.VideoMode()) || columns < platform::kScreenColumns ||
      rows < platform::kScreenRows) {
    support::Beep();
    support::Beep();
    platform::AddLastWords("QX7800 needs a terminal of at least 80 x 25; this one is " +
                           std::to_string(columns) + " x " + std::to_string(rows) +
                           ".");
    return;
  }
  // The start screen counts in the modelled heap like every saved screen;
  // at start the heap always has room for it.
  auto start_screen = std::make_unique<support::ScreenSave>();
  const bool counted = platform::TheHeap().Take(sizeof(support::ScreenSave));
  support::SaveScreen(*start_screen);
  const int cursor_column = screen.WhereX();
  const int cursor_row = screen.WhereY();

  RunMailProgram();

  support::RestoreScreen(*start_screen);
  start_screen.reset();
  if (counted) platform::TheHeap().Give(sizeof(support::ScreenSave));
  screen.GotoXY(cursor_column, cursor_row);
}

void RunMailProgram() {
  LoadConfiguration();
  const std::string_view type = TheConfiguration().NetworkTypeText.view();
  if (!type.empty() && type[0] >= '0' && type[0] <= '4') {
    TheConfigurationBlock.NetworkType = static_cast<uint8_t>(type[0] - '0');
  }
  ShowTitle();
  platform::TheScreen().SetCursorShape(platform::CursorShape::kNormal);
}

void FatalStop(std::string_view message) {
  platform::TheScreen().WriteLn(message);
  if (!message.empty()) platform::AddLastWords(std::string(message));
  platform::EndProgram(1);
}

}  // namespace mail
