// The text screen: 80 x 25 cells of screen memory and the screen layer that
// writes to it (text window, text attribute, cursor, ordinary and fast output).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t character = 0x20;  // code page 437
  uint8_t attribute = 0x07;  // background bits 4-6, blink bit 7, foreground 0-3
  bool operator==(const Cell&) const = default;
};

using ScreenCells = std::array<Cell, kScreenColumns * kScreenRows>;

enum class CursorShape : uint8_t { kNormal, kThick, kBlock, kHidden };

// What shows screen memory: the ncursesw terminal or the headless array.
class Display {
 public:
  virtual ~Display() = default;
  // Terminal size and BIOS-style video mode (3 colour text, 7 monochrome).
  virtual int Columns() = 0;
  virtual int Rows() = 0;
  virtual int VideoMode() = 0;
  // Mirrors the cells and the cursor (absolute, 1-based) onto the device;
  // sends only what changed since the last call.
  virtual void Show(const ScreenCells& cells, int cursor_column,
                    int cursor_row, CursorShape shape) = 0;
  // Redraw everything at the next Show (after a resize).
  virtual void Invalidate() {}
};

struct TextWindow {
  uint8_t left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
  bool operator==(const TextWindow&) const = default;
};

// The screen layer. One program-wide instance, TheScreen(). Positions given
// to the fast writers are absolute (row, column from 1); GotoXY, Write and
// the clears are relative to the text window. Writes outside 80 x 25 are
// dropped.
class Screen {
 public:
  // Screen memory.
  ScreenCells& cells() { return cells_; }
  Cell& At(int row, int column);  // REQUIRES: 1..25, 1..80
  Cell Get(int row, int column) const;  // blank cell when outside

  // Text window and attribute. Window homes the cursor; an invalid
  // rectangle (outside 80 x 25, right < left, bottom < top) is ignored.
  void Window(int left, int top, int right, int bottom);
  TextWindow CurrentWindow() const { return window_; }
  void SetWindow(const TextWindow& window) { window_ = window; }
  uint8_t TextAttr() const { return text_attr_; }
  void SetTextAttr(uint8_t attribute) { text_attr_ = attribute; }
  void TextColor(uint8_t colour);       // foreground bits 0-3 and blink bit
  void TextBackground(uint8_t colour);  // bits 4-6 from colour 0..7

  // Cursor, relative to the text window; GotoXY outside the window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  void SetCursorShape(CursorShape shape) { cursor_shape_ = shape; }
  CursorShape cursor_shape() const { return cursor_shape_; }

  // Ordinary output at the cursor in the text attribute: 7 rings the bell,
  // 8 moves one cell left, 13 to column 1, 10 one row down (scrolling the
  // window at its bottom); other characters are written and the cursor
  // advances, wrapping at the window's right edge.
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  void ClrScr();  // clears the window, cursor to (1, 1)
  void ClrEol();  // clears from the cursor to the window's right edge

  // Fast writers at absolute positions, left to right along one row; cells
  // beyond column 80 or outside rows 1..25 are dropped (no wrap).
  void FastWrite(std::string_view text, int row, int column, uint8_t attribute);
  void FastText(std::string_view text, int row, int column);  // keeps attributes
  void FastFill(int count, uint8_t character, int row, int column,
                uint8_t attribute);
  void ChangeAttribute(int count, int row, int column, uint8_t attribute);

  // Video mode and size as the display reports them.
  int VideoMode();
  int Columns();
  int Rows();
  // Retrace-synchronised writing: kept as a flag, no visible effect.
  void SetRetraceCheck(bool on) { retrace_check_ = on; }
  bool retrace_check() const { return retrace_check_; }

  // Puts screen memory on the display now: on the terminal, the changed
  // cells and the cursor are written out before it returns. Every key wait
  // and delay does it; a step that draws and then does slow work without
  // waiting (copying files, rebuilding, printing) calls it itself between
  // the two, so that what it drew is seen while the work runs.
  void Present();
  void SetDisplay(Display* display);  // nullptr: the headless display
  Display& display();

  // Back to the state at program start: blank cells in 07h, whole window.
  void Reset();

 private:
  void LineFeed();

  ScreenCells cells_{};
  TextWindow window_{};
  uint8_t text_attr_ = 0x07;
  int cursor_x_ = 1, cursor_y_ = 1;  // relative to the window
  CursorShape cursor_shape_ = CursorShape::kNormal;
  bool retrace_check_ = false;
  Display* display_ = nullptr;
};

Screen& TheScreen();

// A display that keeps nothing but the array: for tests and for output that
// is not a terminal.
class HeadlessDisplay : public Display {
 public:
  int Columns() override { return columns; }
  int Rows() override { return rows; }
  int VideoMode() override { return video_mode; }
  void Show(const ScreenCells&, int, int, CursorShape) override { ++shows; }

  int columns = kScreenColumns;
  int rows = kScreenRows;
  int video_mode = 3;
  int shows = 0;
};

}  // namespace platform
