// The memo editor of the UI kit: a framed full-screen text editor working in
// place on a caller's buffer of CR LF ended lines closed by one character 26.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/frame.h"
#include "kit/memo_text.h"
#include "platform/screen.h"

namespace kit {

// The text area in absolute screen positions (1-based, inclusive). The
// frame lies one cell outside it on every side.
struct MemoWindow {
  int left, top, right, bottom;
};

struct MemoColours {
  uint8_t text;
  uint8_t frame;
};

// Where a frame header goes: on the top edge at the left, or on the bottom
// edge centred.
enum class HeaderPlace : uint8_t { kTopLeft, kBottomCentre };

// Creation status numbers (the "Status = " of a failed creation).
enum class MemoStatus : int {
  kOk = 0,
  kBadWindow = 1,    // the window with its frame does not fit the screen
  kBadBuffer = 2,    // no buffer, or one too small to hold the closing 26
  kNoMemory = 8,     // the modelled heap could not give the line table
};

// Commands Run returns. Added keys return the codes they were added with.
constexpr uint16_t kMemoNone = 0;
constexpr uint16_t kMemoQuit = 2;  // Esc

// The kit's error messages, passed to the error procedure.
inline constexpr const char* kTextBufferFull = "Edit buffer is full";
inline constexpr const char* kTextLineTooLong = "Line too long, carriage return inserted";
inline constexpr const char* kTextTooManyLines = "Too many lines";

// Limits of the kit's standard behaviour.
constexpr int kMemoMaxLineLength = 254;
constexpr int kMemoMaxLines = 32767;
constexpr int kMemoTabWidth = 8;
constexpr uint8_t kEndOfText = 26;
// How long a burst of keys may pause (a paste arriving in pieces) before a
// held error is reported.
constexpr uint32_t kMemoSettleMs = 50;

// Keys are read as single codes (an extended key is its scan code + 128,
// as ReadKeyCode folds it). Editing keys: printable characters (32..126)
// insert, or after Ins overwrite (a block cursor shows it); Enter splits the
// line, the new line starting with the old one's indentation; Tab inserts
// blanks up to the next stop of 8 (in overwrite mode it moves there);
// Backspace deletes left, joining onto the line above at a line start; Del
// deletes right, joining the next line at a line end when the join option
// is on; Ctrl-Y deletes the line with its line end (the last line is
// emptied). Moves: arrows (Left and Right across line ends, Up and Down
// keeping the column), Home and End of the line, PgUp and PgDn by the
// window's height, Ctrl-Home and Ctrl-PgUp to the start of the text,
// Ctrl-End and Ctrl-PgDn to its end, Ctrl-Left and Ctrl-Right by word.
//
// A line passing the window's width less one breaks after its last blank
// within it (word wrap; the new line starts at column 1); a line without
// such a blank grows up to kMemoMaxLineLength, the view scrolling sideways,
// and a character typed beyond that limit breaks the line
// (kTextLineTooLong), as does a join that would pass it. No change makes
// more than kMemoMaxLines lines (kTextTooManyLines).
//
// The buffer is never written past its capacity and the text always ends
// with its only 26: a change that would not fit keeps what fits, leaves the
// text that was there, and reports kTextBufferFull. Every key reports at
// most one error. An error is held until no key has come for kMemoSettleMs
// and reported then, once for a burst of keys (a paste): the error
// procedure may discard the keys waiting when it shows, which would cut a
// paste short of what still fits.
//
// Lifecycle: Create, configure (scroll bar, headers, options, procedures,
// added keys), then Run as often as needed; Erase puts back the cells the
// first draw covered. Move-only: the line table's share of the modelled
// heap goes with the editor.
class MemoEditor {
 public:
  using StatusProcedure = std::function<void(const MemoEditor& editor)>;
  using ErrorProcedure = std::function<void(std::string_view message)>;

  // An editor on buffer (capacity bytes, owned by the caller and outliving
  // the editor). The text ends at the first 26; a buffer without one counts
  // as empty (and gets the 26 at its start). On failure nullopt, status
  // tells why. Draws nothing yet.
  [[nodiscard]] static std::optional<MemoEditor> Create(uint8_t* buffer, uint32_t capacity,
                                                        const MemoWindow& window,
                                                        const MemoColours& colours,
                                                        MemoStatus& status);

  // A vertical scroll bar on the right edge of the frame.
  void AddScrollBar() { scroll_bar_ = true; }
  void SetHeader(HeaderPlace place, const std::string& text, uint8_t attribute);
  // Del at the end of a line joins the next line onto it.
  void SetJoinOnDelete(bool on) { join_on_delete_ = on; }
  // Called after every key (and the first draw) to show the status.
  void SetStatusProcedure(StatusProcedure procedure) { status_ = std::move(procedure); }
  // Called for every error report with the kit's message; editing goes on.
  void SetErrorProcedure(ErrorProcedure procedure) { error_ = std::move(procedure); }
  // Adds (or replaces) key -> command; the key then returns the command.
  void AddCommand(uint8_t key, uint16_t command);

  // Draws, calls the status procedure, then edits until a command key
  // comes and returns its command. The cursor stands in the text while it
  // runs; the caller's text window, cursor place and shape come back after.
  uint16_t Run();
  void Draw();
  // Puts back the cells the first Draw covered; nothing when never drawn.
  void Erase();

  // The cursor's line and column, from 1.
  int Line() const;
  int Column() const;
  // Bytes of text including the closing 26.
  uint32_t TextLength() const;
  // Set by any change to the text since Create.
  bool Changed() const { return changed_; }
  bool InsertMode() const { return insert_; }

 private:
  struct Header {
    std::string text;
    uint8_t attribute;
  };

  MemoEditor(MemoText text, const MemoWindow& window, const MemoColours& colours);
  int Width() const { return window_.right - window_.left + 1; }
  int Height() const { return window_.bottom - window_.top + 1; }
  // Offset in the buffer of the cursor.
  uint32_t CursorOffset() const { return text_.LineStart(line_) + static_cast<uint32_t>(column_); }
  void Report(const char* message);
  // Reports the held error once no key has come for kMemoSettleMs.
  void ReportHeldWhenSettled();
  void ReportHeld();

  void HandleKey(uint8_t key);

  // Cursor moves (memo_moving.cpp).
  void Move(uint8_t key);
  void MoveToOffset(uint32_t offset);
  void WordLeft();
  void WordRight();

  // Changes (memo_editing.cpp); each reports at most one error.
  // The cursor keeps its place in the text.
  void InsertText(uint32_t offset, std::string_view bytes);
  void RemoveText(uint32_t offset, uint32_t count);
  // A line end at column of line.
  void BreakLine(int line, int column);
  void Type(uint8_t character);
  int Margin() const;
  void Wrap();
  void Split();
  void Tab();
  void Backspace();
  void Delete();
  void DeleteLine();
  void JoinNext();

  // Drawing (memo_drawing.cpp).
  void Scroll();
  void DrawFrame();
  void DrawText();
  void DrawScrollBar();
  void PlaceCursor();

  MemoText text_;
  MemoWindow window_;
  MemoColours colours_;
  bool scroll_bar_ = false;
  bool join_on_delete_ = false;
  bool changed_ = false;
  bool insert_ = true;
  std::map<uint8_t, uint16_t> commands_;
  StatusProcedure status_;
  ErrorProcedure error_;
  std::map<HeaderPlace, Header> headers_;
  CoveredCells covered_;  // the frame's rectangle, after the first Draw
  const char* held_error_ = nullptr;  // the first error of a burst of keys

  int line_ = 0;    // cursor line, from 0
  int column_ = 0;  // cursor column, from 0: bytes before it in its line
  int goal_ = 0;    // the column Up and Down aim for
  int top_ = 0;     // first line shown
  int left_ = 0;    // first column shown
};

}  // namespace kit
