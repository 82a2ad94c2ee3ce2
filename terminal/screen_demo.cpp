// A tiny program for the real-terminal test of the host layer: draws a
// coloured frame and shows the folded code of every key until q is typed;
// the digits 0-3 choose the cursor shape (normal, thick, block, hidden).
#include <cstdio>
#include <string>

#include "platform/key_codes.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/terminal.h"

using platform::TheScreen;

namespace {

constexpr int kStatusWidth = 40;

void DrawFrame() {
  auto& screen = TheScreen();
  constexpr uint8_t kFrame = 0x1E;  // yellow on blue
  screen.FastWrite("\xD5" + std::string(10, '\xCD') + "\xB8", 2, 2, kFrame);
  for (int row = 3; row <= 4; ++row) {
    screen.FastWrite("\xB3" + std::string(10, ' ') + "\xB3", row, 2, kFrame);
  }
  screen.FastWrite("\xD4" + std::string(10, '\xCD') + "\xBE", 5, 2, kFrame);
  screen.FastWrite("DEMO", 3, 4, 0x4F);  // bright white on red
  screen.FastWrite("shadow", 6, 78, 0x70);  // runs past column 80: cut
}

void ShowStatus() {
  auto& screen = TheScreen();
  char status[64];
  std::snprintf(status, sizeof status, "SIZE %dx%d MODE %d READY", screen.Columns(),
                screen.Rows(), screen.VideoMode());
  screen.FastFill(kStatusWidth, ' ', 8, 1, 0x07);
  screen.FastWrite(status, 8, 1, 0x07);
}

}  // namespace

int main() {
  platform::StartTerminal();
  auto& screen = TheScreen();
  DrawFrame();
  ShowStatus();
  screen.GotoXY(1, 10);
  for (int keys = 1;; ++keys) {
    const int key = platform::ReadKeyCode();
    if (key == 'q') {
      screen.Write("demo ended");
      platform::AddLastWords("demo ended");
      platform::EndProgram(0);
    }
    if (key >= '0' && key <= '3') {
      screen.SetCursorShape(static_cast<platform::CursorShape>(key - '0'));
    }
    ShowStatus();  // the size after a resize
    char line[32];
    std::snprintf(line, sizeof line, "KEY %d #%d", key, keys);
    screen.FastFill(20, ' ', 10, 1, 0x07);
    screen.FastWrite(line, 10, 1, 0x07);
  }
}
