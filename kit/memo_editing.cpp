// The memo editor's changes to the text: typing, word wrap, line ends,
// tabs, deleting and joining, each within the buffer and the line limits.
#include <algorithm>
#include <string>

#include "kit/memo_editor.h"

namespace kit {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr uint32_t kLineEndBytes = 2;

int LeadingBlanks(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  return static_cast<int>(first == std::string_view::npos ? line.size() : first);
}

}  // namespace

void MemoEditor::InsertText(uint32_t offset, std::string_view bytes) {
  if (bytes.empty()) return;
  uint32_t cursor = CursorOffset();
  text_.Insert(offset, bytes);
  changed_ = true;
  if (cursor >= offset) cursor += static_cast<uint32_t>(bytes.size());
  MoveToOffset(cursor);
}

void MemoEditor::RemoveText(uint32_t offset, uint32_t count) {
  if (count == 0) return;
  uint32_t cursor = CursorOffset();
  text_.Erase(offset, count);
  changed_ = true;
  if (cursor >= offset + count) {
    cursor -= count;
  } else if (cursor > offset) {
    cursor = offset;
  }
  MoveToOffset(cursor);
}

void MemoEditor::BreakLine(int line, int column) {
  InsertText(text_.LineStart(line) + static_cast<uint32_t>(column), kLineEnd);
}

// The longest a wrapped line gets: one less than the window, so that the
// cursor after the last character still shows.
int MemoEditor::Margin() const { return std::max(1, Width() - 1); }

void MemoEditor::Type(uint8_t character) {
  const int length = text_.LineLength(line_);
  const uint32_t at = CursorOffset();
  if (!insert_ && column_ < length) {
    if (text_.At(at) != character) {
      text_.Replace(at, character);
      changed_ = true;
    }
    ++column_;
    return;
  }
  const std::string_view typed(reinterpret_cast<const char*>(&character), 1);
  if (length >= kMemoMaxLineLength) {
    // A full line gets a line end after the typed character (or before it
    // at the limit), so that neither part passes the limit.
    if (text_.Lines() >= kMemoMaxLines) return Report(kTextTooManyLines);
    if (text_.Free() < 1 + kLineEndBytes) return Report(kTextBufferFull);
    InsertText(at, typed);
    BreakLine(line_, std::min(column_, kMemoMaxLineLength));
    return Report(kTextLineTooLong);
  }
  if (text_.Free() < 1) return Report(kTextBufferFull);
  InsertText(at, typed);
  Wrap();
}

// A line longer than the margin breaks after its last blank within the
// margin that follows a word, so the wrapped line, its blank included, is
// no longer than the margin; the words after it go onto a new line. Only a
// single word filling the whole margin keeps the blank after it one column
// further. A line without such a blank stays long (it scrolls sideways).
void MemoEditor::Wrap() {
  const std::string_view line = text_.LineText(line_);
  const int length = static_cast<int>(line.size());
  const int margin = Margin();
  if (length <= margin) return;
  const int indent = LeadingBlanks(line);
  const auto blank = [&](int i) { return line[static_cast<size_t>(i)] == ' '; };
  int at = 0;
  for (int i = std::min(margin - 1, length - 1); i > indent; --i) {
    if (blank(i)) {
      at = i + 1;
      break;
    }
  }
  if (at == 0 && margin > indent && blank(margin)) at = margin + 1;
  if (at == 0) return;
  if (text_.Lines() >= kMemoMaxLines) return Report(kTextTooManyLines);
  if (text_.Free() < kLineEndBytes) return Report(kTextBufferFull);
  BreakLine(line_, at);
}

// Enter: the line splits at the cursor; the new line starts with the
// blanks that indent the old one (automatic indentation).
void MemoEditor::Split() {
  if (text_.Lines() >= kMemoMaxLines) return Report(kTextTooManyLines);
  if (text_.Free() < kLineEndBytes) return Report(kTextBufferFull);
  const int wanted = std::min(LeadingBlanks(text_.LineText(line_)), column_);
  const int indent = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(wanted),
                                                         text_.Free() - kLineEndBytes));
  InsertText(CursorOffset(), std::string(kLineEnd) + std::string(static_cast<size_t>(indent), ' '));
  if (indent < wanted) Report(kTextBufferFull);
}

// Tab: blanks up to the next stop; in overwrite mode the cursor moves
// there, with blanks added only past the line's end. No stop takes a line
// past the limit.
void MemoEditor::Tab() {
  const int length = text_.LineLength(line_);
  const int stop = (column_ / kMemoTabWidth + 1) * kMemoTabWidth;
  if (!insert_ && stop <= length) {
    column_ = stop;
    return;
  }
  const int from = insert_ ? column_ : length;
  const int wanted = std::min(stop - from, kMemoMaxLineLength - length);
  if (wanted <= 0) return;
  const int blanks = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(wanted), text_.Free()));
  const uint32_t at = text_.LineStart(line_) + static_cast<uint32_t>(from);
  InsertText(at, std::string(static_cast<size_t>(blanks), ' '));
  MoveToOffset(at + static_cast<uint32_t>(blanks));
  if (blanks < wanted) return Report(kTextBufferFull);
  Wrap();
}

// The next line joins the cursor's line at its end (the cursor stays). A
// joined line longer than the limit gets a line end at the limit.
void MemoEditor::JoinNext() {
  const uint32_t end = text_.LineStart(line_) + static_cast<uint32_t>(text_.LineLength(line_));
  const int line = line_;
  RemoveText(end, kLineEndBytes);
  if (text_.LineLength(line) <= kMemoMaxLineLength) return;
  BreakLine(line, kMemoMaxLineLength);
  Report(kTextLineTooLong);
}

void MemoEditor::Backspace() {
  if (column_ > 0) return RemoveText(CursorOffset() - 1, 1);
  if (line_ == 0) return;
  MoveToOffset(CursorOffset() - kLineEndBytes);
  JoinNext();
}

void MemoEditor::Delete() {
  if (column_ < text_.LineLength(line_)) return RemoveText(CursorOffset(), 1);
  if (join_on_delete_ && line_ + 1 < text_.Lines()) JoinNext();
}

// Ctrl-Y: the line goes with its line end; the last line is emptied.
void MemoEditor::DeleteLine() {
  const uint32_t start = text_.LineStart(line_);
  const uint32_t end = line_ + 1 < text_.Lines()
                           ? text_.LineStart(line_ + 1)
                           : start + static_cast<uint32_t>(text_.LineLength(line_));
  RemoveText(start, end - start);
  MoveToOffset(start);
}

}  // namespace kit
