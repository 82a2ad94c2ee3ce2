// The ncursesw terminal backend: screen memory mirrored, raw key bytes.
//
// Keys are not read through ncurses: keypad mode stays off and the raw bytes
// go through our KeyDecoder (stream_keyboard.cpp), so F-keys, Ctrl+PgUp and
// Alt+letter decode the same way on every terminal and from a script.
#include "platform/terminal.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

#include <curses.h>

#include "platform/codepage437.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/stream_keyboard.h"
#include "platform/terminal_internal.h"

namespace platform {
namespace {

constexpr uint32_t kDefaultEscapeDelayMs = 25;
// PC colour number (blue 1, green 2, ...) to curses colour number.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,
                                    COLOR_CYAN,  COLOR_RED,     COLOR_MAGENTA,
                                    COLOR_YELLOW, COLOR_WHITE};
constexpr int kBrightColours = 16;
constexpr int kPairsFor16Colours = 16 * 8 + 1;
constexpr uint8_t kIntensity = 0x08;
constexpr uint8_t kBlink = 0x80;

class CursesDisplay : public Display {
 public:
  void Start(bool utf8) {
    utf8_ = utf8;
    colour_ = has_colors();
    if (colour_) {
      start_color();
      sixteen_ = COLORS >= kBrightColours && COLOR_PAIRS >= kPairsFor16Colours;
    }
    pairs_.clear();
    next_pair_ = 1;
    valid_ = false;
  }

  int Columns() override { return COLS; }
  int Rows() override { return LINES; }
  int VideoMode() override { return colour_ ? 3 : 7; }
  void Invalidate() override { valid_ = false; }

  void Show(const ScreenCells& cells, int cursor_column, int cursor_row,
            CursorShape shape) override {
    bool changed = !valid_;
    if (!valid_) erase();  // after a resize: nothing of the old picture stays
    const int rows = LINES < kScreenRows ? LINES : kScreenRows;
    const int columns = COLS < kScreenColumns ? COLS : kScreenColumns;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const size_t index = static_cast<size_t>(row * kScreenColumns + column);
        if (valid_ && cells[index] == shown_[index]) continue;
        Draw(row, column, cells[index]);
        changed = true;
      }
    }
    shown_ = cells;
    if (!valid_ || shape != shape_) ShowCursorShape(shape);
    changed = changed || shape != shape_ || cursor_column != cursor_column_ ||
              cursor_row != cursor_row_;
    valid_ = true;
    shape_ = shape;
    cursor_column_ = cursor_column;
    cursor_row_ = cursor_row;
    if (cursor_row >= 1 && cursor_row <= rows && cursor_column >= 1 &&
        cursor_column <= columns) {
      move(cursor_row - 1, cursor_column - 1);
    }
    if (changed) refresh();
  }

 private:
  // Thick and block are the terminal's "very visible" cursor. On some
  // terminals (tmux, screen) that sequence does not undo the hidden state,
  // so the normal cursor is always shown first: every shape but hidden
  // leaves a visible cursor, the very visible one where the terminal has it.
  static void ShowCursorShape(CursorShape shape) {
    if (shape == CursorShape::kHidden) {
      curs_set(0);
      return;
    }
    curs_set(1);
    if (shape != CursorShape::kNormal) curs_set(2);
  }

  void Draw(int row, int column, Cell cell) {
    short pair = 0;
    const attr_t attributes = Attributes(cell.attribute, &pair);
    wchar_t text[2] = {
        utf8_ ? static_cast<wchar_t>(Cp437ToUnicode(cell.character))
              : static_cast<wchar_t>(Cp437ToAscii(cell.character)),
        L'\0'};
    cchar_t glyph;
    setcchar(&glyph, text, attributes, pair, nullptr);
    // The bottom-right cell reports ERR (the cursor cannot advance) but is drawn.
    (void)mvadd_wch(row, column, &glyph);
  }

  attr_t Attributes(uint8_t attribute, short* pair) {
    const uint8_t foreground = attribute & 0x0F;
    const uint8_t background = (attribute >> 4) & 0x07;
    attr_t attributes = (attribute & kBlink) ? A_BLINK : A_NORMAL;
    if (!colour_) {
      if (foreground & kIntensity) attributes |= A_BOLD;
      if (background != 0) attributes |= A_REVERSE;
      return attributes;
    }
    short curses_foreground = kCursesColour[foreground & 0x07];
    if (foreground & kIntensity) {
      if (sixteen_) {
        curses_foreground = static_cast<short>(curses_foreground + 8);
      } else {
        attributes |= A_BOLD;
      }
    }
    *pair = Pair(curses_foreground, kCursesColour[background]);
    return attributes;
  }

  // Pairs are made on demand: with 8 colours the 64 combinations fit the 64
  // pairs of xterm, screen and linux because white on black is pair 0.
  short Pair(short foreground, short background) {
    if (foreground == COLOR_WHITE && background == COLOR_BLACK) return 0;
    const int key = foreground * 256 + background;
    if (auto found = pairs_.find(key); found != pairs_.end()) return found->second;
    if (next_pair_ >= COLOR_PAIRS) return 0;
    init_pair(next_pair_, foreground, background);
    pairs_[key] = next_pair_;
    return next_pair_++;
  }

  bool utf8_ = true;
  bool colour_ = false;
  bool sixteen_ = false;
  std::map<int, short> pairs_;
  short next_pair_ = 1;
  ScreenCells shown_{};
  bool valid_ = false;
  CursorShape shape_ = CursorShape::kNormal;
  int cursor_column_ = 0, cursor_row_ = 0;
};

bool started = false;
bool curses_active = false;
bool termios_raw = false;
termios saved_termios{};
SCREEN* curses_screen = nullptr;
volatile std::sig_atomic_t resized = 0;

CursesDisplay& TheCursesDisplay() {
  static CursesDisplay display;
  return display;
}

void OnResize(int) { resized = 1; }

// Before each look at the keyboard: a resized terminal is redrawn whole
// from screen memory at once, whoever waits for the key.
void CheckResize() {
  if (!resized) return;
  resized = 0;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  TheCursesDisplay().Invalidate();
  TheScreen().Present();
}

uint32_t EscapeDelay() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr) return kDefaultEscapeDelayMs;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  return (end != text && *end == '\0' && ms > 0 && ms <= 60000)
             ? static_cast<uint32_t>(ms)
             : kDefaultEscapeDelayMs;
}

// Standard input a terminal but output not: raw key bytes without curses.
void MakeInputRaw() {
  if (::tcgetattr(STDIN_FILENO, &saved_termios) != 0) return;
  termios raw = saved_termios;
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  termios_raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void StartCurses() {
  std::setlocale(LC_ALL, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // ncurses ends with a carriage return after leaving the alternate screen;
  // DECSC / DECRC put the cursor back where the program found it.
  [[maybe_unused]] const ssize_t saved = ::write(STDOUT_FILENO, "\0337", 2);
  curses_screen = newterm(nullptr, stdout, stdin);
  if (curses_screen == nullptr) return;
  curses_active = true;
  raw();  // Ctrl-S, Ctrl-Q, Ctrl-C and Ctrl-Z arrive as keys
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  TheCursesDisplay().Start(utf8);
  TheScreen().SetDisplay(&TheCursesDisplay());
  HostKeyboard().SetIdleHook(CheckResize);
  // After ncurses' own handlers, which ours replace.
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

}  // namespace

void StartTerminal() {
  if (started) return;
  started = true;
  MakeUndumpable();
  HostKeyboard().SetEscapeDelay(EscapeDelay());
  if (::isatty(STDOUT_FILENO)) StartCurses();
  if (!curses_active && ::isatty(STDIN_FILENO)) MakeInputRaw();
  InstallSignalHandlers();
}

void StopTerminal() {
  if (curses_active) {
    curs_set(1);
    endwin();
    std::fflush(stdout);
    [[maybe_unused]] const ssize_t restored = ::write(STDOUT_FILENO, "\0338", 2);
    delscreen(curses_screen);
    curses_screen = nullptr;
    curses_active = false;
    TheScreen().SetDisplay(nullptr);
    HostKeyboard().SetIdleHook(nullptr);
  }
  if (termios_raw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    termios_raw = false;
  }
}

void TerminalBell() {
  if (curses_active) {
    beep();
    return;
  }
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, "\a", 1);
}

}  // namespace platform
