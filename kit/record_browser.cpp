// The record browser: paging over the source, drawing, keys and the refresh.
#include "kit/record_browser.h"

#include <algorithm>
#include <climits>

#include "platform/key_codes.h"
#include "kit/scroll_bar.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace kit {

using namespace platform::keys;
using platform::ReadKeyCode;

using platform::Clock;
using platform::Keyboard;
using platform::Screen;
using platform::TheClock;
using platform::TheKeyboard;
using platform::TheScreen;
using platform::kScreenColumns;
using platform::kScreenRows;
namespace {

// Keeps one page of index entries in rows_, draws it in a frame and turns keys into moves or
// returned commands. Run reads the first page when the range is new, then waits for a key, looks
// it up in commands_ and otherwise passes it to Move. Pages are built by Layout, which walks
// outward from one entry with steps that stop at the key range. A failed step leaves kSourceFailed
// in error_, which callers test because false alone can also mean the end of the range. While
// rows_ is not empty, bar_ must be a valid index into it.
constexpr uint32_t kPollMs = 20;      // between two looks at the keyboard
constexpr uint32_t kMessageMs = 2000;  // how long a message stays
// The entry and both ends of the range are estimated on this same scale, so their differences can
// be compared.
constexpr uint16_t kPositionScale = 10000;
constexpr int kDefaultKeyLength = 30;  // the longest key the store keeps

// The highest possible record number, so that (key, kLastRecord) follows
// every entry of that key.
constexpr int32_t kLastRecord = INT32_MAX;

std::string Fit(std::string text, int width) {
  // Cuts or pads in one step. The width must not be negative, since the cast would make it huge;
  // Create ensures at least 1.
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

// The report after a call: a failure stays, else whether rows are shown.
BrowserError RowsReport(BrowserError error, bool empty) {
  // The failure has to win, because Layout also leaves the page empty when a read fails and that
  // would pass for an empty range.
  if (error == BrowserError::kSourceFailed) return error;
  return empty ? BrowserError::kNoRows : BrowserError::kNone;
}

}  // namespace

std::optional<RecordBrowser> RecordBrowser::Create(BrowserSource& source,
                                                   const BrowserWindow& window,
                                                   const BrowserColours& colours,
                                                   void* record_buffer, uint32_t capacity) {
  // With a heading row the frame starts two rows above the rows: top 3 puts it on row 1, while top
  // 2 would give 0 and is refused.
  const int frame_top = window.top - (window.heading_row ? 2 : 1);
  if (window.left > window.right || window.top > window.bottom || window.left < 2 ||
      frame_top < 1 || window.right + 1 > kScreenColumns ||
      window.bottom + 1 > kScreenRows) {
    return std::nullopt;
  }
  const int32_t length = source.RecordLength();
  // A zero or negative length and a null buffer are refused too, even for a browser that will
  // build its rows from keys alone.
  if (length <= 0 || static_cast<uint32_t>(length) > capacity || record_buffer == nullptr) {
    return std::nullopt;
  }
  return RecordBrowser(source, window, colours, record_buffer, capacity);
}

// The range starts from the empty key up to 30 bytes of 0xFF, which takes in every key of at most
// 30 bytes. Nothing is read here; stale_ makes the first Run do it.
RecordBrowser::RecordBrowser(BrowserSource& source, const BrowserWindow& window,
                             const BrowserColours& colours, void* record_buffer,
                             uint32_t capacity)
    : source_(&source),
      window_(window),
      colours_(colours),
      record_buffer_(record_buffer),
      capacity_(capacity),
      high_(kDefaultKeyLength, '\xFF') {
  // Enter and Esc are ordinary entries of the map, so AddCommand can give them other codes.
  commands_[kKeyEnter] = kBrowseSelect;
  commands_[kKeyEsc] = kBrowseQuit;
}

void RecordBrowser::AddCommand(uint8_t key, uint16_t command) { commands_[key] = command; }

void RecordBrowser::SetKeyRange(const std::string& low, const std::string& high) {
  low_ = low;
  high_ = high;
  // The old rows stay in rows_ until the next read. Reread and PlaceBar also apply the new range
  // and clear this flag.
  stale_ = true;
}

void RecordBrowser::SetTitle(const std::string& title, uint8_t attribute) {
  title_ = title;
  title_attribute_ = attribute;
}

std::optional<BrowserEntry> RecordBrowser::Current() const {
  if (rows_.empty()) return std::nullopt;
  return rows_[static_cast<size_t>(bar_)].entry;
}

// ---- Reading the source ----------------------------------------------------

bool RecordBrowser::InRange(const BrowserEntry& entry) const {
  // std::string compares as unsigned characters, a prefix first: key order.
  return low_ <= entry.key && entry.key <= high_;
}

bool RecordBrowser::Fail(SourceResult result) {
  // Reaching the end is a normal answer. Anything else counts as a failure, kLocked included, and
  // its code is fetched at once, before another source call can replace it.
  if (result == SourceResult::kOk || result == SourceResult::kEnd) return false;
  error_ = BrowserError::kSourceFailed;
  source_error_ = source_->ErrorCode();
  return true;
}

// Searches with a copy, so at is unchanged when the result is false. An entry found outside the
// range counts as none. StepNext and StepPrev follow the same pattern, which lets a loop keep its
// last good entry.
bool RecordBrowser::FindInRange(BrowserEntry& at, int direction) {
  BrowserEntry found = at;
  const SourceResult result = source_->Find(found, direction);
  if (result != SourceResult::kOk) {
    Fail(result);
    return false;
  }
  if (!InRange(found)) return false;
  at = found;
  return true;
}

bool RecordBrowser::StepNext(BrowserEntry& entry) {
  BrowserEntry next = entry;
  const SourceResult result = source_->Next(next);
  if (result != SourceResult::kOk) {
    Fail(result);
    return false;
  }
  if (!InRange(next)) return false;
  entry = next;
  return true;
}

bool RecordBrowser::StepPrev(BrowserEntry& entry) {
  BrowserEntry prev = entry;
  const SourceResult result = source_->Prev(prev);
  if (result != SourceResult::kOk) {
    Fail(result);
    return false;
  }
  if (!InRange(prev)) return false;
  entry = prev;
  return true;
}

std::string RecordBrowser::NoRecordRow() const {
  std::string text;
  // The test for an empty text prevents an endless loop. With the five-character default and width
  // 12, three repeats give 15 characters, which Fit cuts to 12.
  while (!no_record_text_.empty() && static_cast<int>(text.size()) < Width()) {
    text += no_record_text_;
  }
  return Fit(text, Width());
}

RecordBrowser::Row RecordBrowser::MakeRow(const BrowserEntry& entry) {
  const void* record = nullptr;
  if (!keys_only_) {
    // A failed read does not go through Fail, so an unreadable record costs only its own row's
    // text. Each row read overwrites the shared buffer, so after a layout it need not hold the
    // record under the bar.
    if (source_->ReadRecord(entry.record_number, record_buffer_, capacity_) !=
        SourceResult::kOk) {
      return {entry, NoRecordRow()};
    }
    record = record_buffer_;
  }
  std::string text = row_builder_ ? row_builder_(entry, record) : entry.key;
  return {entry, Fit(std::move(text), Width())};
}

// Walks up from the anchor to the wanted row, then down until the page is full, then up again if
// entries ran out. With entries A to F, height 5 and anchor F on row 2, it collects D E F, then
// adds C and B in front, and the bar ends on row 4. error_ must not hold an old failure on entry,
// or the page comes out empty.
void RecordBrowser::Layout(const BrowserEntry& anchor, int bar_row) {
  bar_row = std::clamp(bar_row, 0, Height() - 1);
  const size_t height = static_cast<size_t>(Height());
  auto failed = [this] { return error_ == BrowserError::kSourceFailed; };
  std::vector<BrowserEntry> entries;
  BrowserEntry e = anchor;
  while (static_cast<int>(entries.size()) < bar_row && StepPrev(e)) entries.push_back(e);
  // The upward steps were collected nearest first.
  std::reverse(entries.begin(), entries.end());
  size_t anchor_index = entries.size();
  entries.push_back(anchor);
  e = anchor;
  while (!failed() && entries.size() < height && StepNext(e)) entries.push_back(e);
  // Near the end of the range the page fills up from above.
  e = entries.front();
  while (!failed() && entries.size() < height && StepPrev(e)) {
    entries.insert(entries.begin(), e);
    ++anchor_index;
  }
  rows_.clear();
  bar_ = 0;
  if (failed()) return;
  // Records are read only now, once for each entry that made the page.
  for (const BrowserEntry& entry : entries) rows_.push_back(MakeRow(entry));
  bar_ = static_cast<int>(anchor_index);
}

void RecordBrowser::Relayout(const BrowserEntry& target) {
  BrowserEntry at = target;
  // Without this, a target below the range could find an entry still below low_, be taken for no
  // match and send the bar to the last entry.
  if (at.key < low_) at = {low_, 0};
  if (FindInRange(at, 1)) return Layout(at, bar_);
  if (error_ == BrowserError::kSourceFailed) return;
  // Nothing in the range lies at or after the target, so the last entry of the range is tried.
  at = {high_, kLastRecord};
  if (FindInRange(at, -1)) return Layout(at, bar_);
  rows_.clear();
  bar_ = 0;
}

void RecordBrowser::FirstPage() {
  bar_ = 0;
  Relayout({low_, 0});
}

void RecordBrowser::ReportMove() {
  const std::optional<BrowserEntry> current = Current();
  // Compares entries, not rows, so a reread that ends on the same entry is not reported. An empty
  // list is remembered too, so the same entry is reported again when it returns.
  if (current == reported_) return;
  // Stored before the call, so a move procedure that calls Reread is not called again for the same
  // entry.
  reported_ = current;
  if (current && move_procedure_) move_procedure_(*current);
}

void RecordBrowser::Reread() {
  const std::optional<BrowserEntry> current = Current();
  // With no rows the search starts at low_, so entries added since then are found.
  PlaceBar(current ? current->key : low_, current ? current->record_number : 0);
}

void RecordBrowser::PlaceBar(const std::string& key, int32_t record_number) {
  // Clears an earlier failure, which would otherwise stop Layout.
  error_ = BrowserError::kNone;
  Relayout({key, record_number});
  stale_ = false;
  last_check_ = TheClock().Ticks();
  error_ = RowsReport(error_, rows_.empty());
  Draw();
  ReportMove();
}

bool RecordBrowser::ReadCurrentRecord() {
  const std::optional<BrowserEntry> current = Current();
  // Unlike the steps, this leaves error_ alone even when the read fails.
  return current && source_->ReadRecord(current->record_number, record_buffer_, capacity_) ==
                        SourceResult::kOk;
}

// ---- Keys --------------------------------------------------------------------

void RecordBrowser::Move(uint8_t key) {
  if (rows_.empty()) return;
  const int height = Height();
  BrowserEntry e = rows_[static_cast<size_t>(bar_)].entry;
  switch (key) {
    case kKeyUp:
      if (bar_ > 0) {
        --bar_;
      } else if (BrowserEntry first = rows_.front().entry; StepPrev(first)) {
        // The bar stays on row 0 while the page moves under it. The bottom row goes only when the
        // page was full, since a short page can still grow.
        rows_.insert(rows_.begin(), MakeRow(first));
        if (static_cast<int>(rows_.size()) > height) rows_.pop_back();
      }
      break;
    case kKeyDown:
      if (bar_ + 1 < static_cast<int>(rows_.size())) {
        ++bar_;
      } else if (BrowserEntry last = rows_.back().entry; StepNext(last)) {
        rows_.push_back(MakeRow(last));
        if (static_cast<int>(rows_.size()) > height) rows_.erase(rows_.begin());
        // Set after the possible erase: a full page of 5 grows to 6, shrinks to 5 and puts the bar
        // on row 4.
        bar_ = static_cast<int>(rows_.size()) - 1;
      }
      break;
    case kKeyPgDn:
    case kKeyPgUp: {
      int steps = 0;
      while (steps < height && (key == kKeyPgDn ? StepNext(e) : StepPrev(e))) ++steps;
      // The steps count from the bar, not the page edge. With height 5 and the bar on row 2, PgDn
      // goes five entries on and keeps row 2. Fewer entries left means the bar lands on the last
      // one; no step at all leaves the page as it is.
      if (steps > 0 && error_ != BrowserError::kSourceFailed) Layout(e, bar_);
      break;
    }
    case kKeyHome:
      e = {low_, 0};
      if (FindInRange(e, 1)) Layout(e, 0);
      break;
    case kKeyEnd:
      e = {high_, kLastRecord};
      // Asks for the bottom row; a range shorter than the page puts the bar on its last entry
      // instead.
      if (FindInRange(e, -1)) Layout(e, height - 1);
      break;
    default:
      return;
  }
  // Leaves before reporting or drawing, so Run can show the fatal message.
  if (error_ == BrowserError::kSourceFailed) return;
  ReportMove();
  DrawRows();
  DrawScrollBar();
}

// The entry under the bar must still exist and its record be readable.
bool RecordBrowser::Select() {
  const std::optional<BrowserEntry> current = Current();
  // True lets Run return the select command, which then comes with the kNoRows report.
  if (!current) return true;
  BrowserEntry at = *current;
  // Direction 0 accepts only the exact entry, so a deleted one is not replaced by its neighbour.
  SourceResult result = source_->Find(at, 0);
  if (result == SourceResult::kOk) {
    result = source_->ReadRecord(at.record_number, record_buffer_, capacity_);
    if (result == SourceResult::kOk) return true;
  } else if (Fail(result)) {
    return true;
  }
  ShowMessage(result == SourceResult::kLocked ? kTextRecordLocked : kTextRecordGone);
  Reread();
  // False makes Run read the next key. True after the reread means the source failed.
  return error_ == BrowserError::kSourceFailed;
}

// Waits until a key is there; with the network refresh on, looks every
// kRefreshTicks whether the source changed and reads the rows again if so.
void RecordBrowser::WaitForKey() {
  TheScreen().Present();
  // Without the refresh there is no polling, and Run goes straight on to ReadKeyCode.
  if (!network_refresh_) return;
  Keyboard& keyboard = TheKeyboard();
  Clock& clock = TheClock();
  while (!keyboard.KeyPressed()) {
    if (clock.Ticks() - last_check_ >= kRefreshTicks) {
      // Restarts the interval whatever Changed answers, so the source is asked once per interval
      // and not at every poll.
      last_check_ = clock.Ticks();
      if (source_->Changed()) {
        Reread();
        if (error_ == BrowserError::kSourceFailed) return;
        TheScreen().Present();
      }
    }
    clock.Delay(kPollMs);
  }
}

uint16_t RecordBrowser::Run() {
  error_ = BrowserError::kNone;
  // A later Run with an unchanged range keeps the page and the bar where they were.
  if (stale_) {
    FirstPage();
    stale_ = false;
    last_check_ = TheClock().Ticks();
  }
  // This value stands when the source fails, so a failure returns as quit.
  uint16_t command = kBrowseQuit;
  if (error_ != BrowserError::kSourceFailed) {
    Draw();
    ReportMove();
    for (;;) {
      WaitForKey();
      if (error_ == BrowserError::kSourceFailed) break;
      const uint8_t key = ReadKeyCode();
      // Commands are looked up before moves, which is how an added key can take over a moving key.
      if (const auto it = commands_.find(key); it != commands_.end()) {
        if (it->second == kBrowseSelect && !Select()) continue;
        if (error_ != BrowserError::kSourceFailed) command = it->second;
        break;
      }
      Move(key);
      if (error_ == BrowserError::kSourceFailed) break;
    }
  }
  if (error_ == BrowserError::kSourceFailed) ShowMessage(kTextFatal);
  error_ = RowsReport(error_, rows_.empty());
  return command;
}

// ---- Drawing -----------------------------------------------------------------

void RecordBrowser::Draw() {
  // Saves only while nothing is held; saving on a redraw would make Erase put back the browser's
  // own frame.
  if (covered_.empty()) {
    covered_.Save(window_.left - 1, FrameTop(), window_.right + 1, window_.bottom + 1);
  }
  DrawFrame();
  DrawRows();
  DrawScrollBar();
}

void RecordBrowser::Erase() { covered_.Restore(); }

void RecordBrowser::DrawFrame() {
  Screen& screen = TheScreen();
  const int top = FrameTop();
  const uint8_t attribute = colours_.frame;
  const int width = Width();
  kit::DrawFrame(window_.left - 1, top, window_.right + 1, window_.bottom + 1, attribute);
  if (!title_.empty()) {
    const std::string title = title_.substr(0, static_cast<size_t>(width));
    // An odd spare cell goes to the right: width 20 and a title of 5 start 7 cells in.
    const int column = window_.left + (width - static_cast<int>(title.size())) / 2;
    screen.FastWrite(title, top, column, title_attribute_);
  }
  if (window_.heading_row) screen.FastFill(width, ' ', top + 1, window_.left, attribute);
  // Called after the fill, which would otherwise wipe the heading.
  if (heading_writer_) heading_writer_();
}

void RecordBrowser::DrawRows() {
  Screen& screen = TheScreen();
  for (int i = 0; i < Height(); ++i) {
    const int row = window_.top + i;
    if (i < static_cast<int>(rows_.size())) {
      const uint8_t attribute = i == bar_ ? colours_.highlight : colours_.rows;
      screen.FastWrite(rows_[static_cast<size_t>(i)].text, row, window_.left, attribute);
    } else {
      // Blanks the rest of the window, so a shorter page leaves no old rows behind.
      screen.FastFill(Width(), ' ', row, window_.left, colours_.rows);
    }
  }
}

// The right edge beside the rows, with the thumb where the entry under the
// bar lies in the range.
void RecordBrowser::DrawScrollBar() {
  const ScrollBar bar(window_.right + 1, window_.top, window_.bottom, colours_.frame);
  const int track = bar.Track();
  if (track < 1) return;
  const std::optional<BrowserEntry> current = Current();
  if (!current) return bar.Draw(-1);

  // Ends of the range exactly; between them the source's estimate, scaled
  // from the first to the last entry of the range and kept off the ends.
  BrowserEntry first{low_, 0};
  BrowserEntry last{high_, kLastRecord};
  // These searches bypass Fail, so a source error here only makes the thumb less exact and does
  // not end Run.
  const bool have_first = source_->Find(first, 1) == SourceResult::kOk;
  const bool have_last = source_->Find(last, -1) == SourceResult::kOk;
  int thumb = 0;
  if (have_first && *current == first) {
    thumb = 0;
  } else if (have_last && *current == last) {
    thumb = track - 1;
  } else {
    uint16_t at = 0, low = 0, high = 0;
    const bool estimated = have_first && have_last &&
                           source_->Position(*current, kPositionScale, at) &&
                           source_->Position(first, kPositionScale, low) &&
                           source_->Position(last, kPositionScale, high) && high > low;
    // The estimate is clamped into the range and measured from its start: low 2000, high 6000 and
    // at 3000 ask for 1000 of 4000. Requiring high > low keeps the second value above 0. Without
    // an estimate the bar's row within the page is used.
    thumb = estimated ? bar.ThumbAt(std::clamp<int>(at, low, high) - low, high - low)
                      : bar.ThumbAt(bar_, Height() - 1);
    // Keeps both end cells for the true first and last entries; a track of 10 allows 1 to 8. A
    // track of 2 or less has no inner cell, and clamp needs its lower bound not above the upper.
    if (track > 2) thumb = std::clamp(thumb, 1, track - 2);
  }
  bar.Draw(thumb);
}

void RecordBrowser::ShowMessage(const char* text) {
  Screen& screen = TheScreen();
  const std::string message = std::string(" ") + text + " ";
  const int width = std::min(static_cast<int>(message.size()) + 2, kScreenColumns);
  // Centres the box on the window and keeps it on the screen. For a window from 11 to 70 and width
  // 36, left is 45 / 2 + 1 = 23 and the box ends at 58, with 12 cells free on each side.
  const int left = std::clamp((window_.left + window_.right - width) / 2 + 1, 1,
                              kScreenColumns - width + 1);
  const int top = std::clamp((window_.top + window_.bottom) / 2 - 1, 1, kScreenRows - 2);
  // A separate save, so covered_ still holds what lay under the browser.
  CoveredCells saved;
  saved.Save(left, top, left + width - 1, top + 2);
  const uint8_t attribute = colours_.highlight;
  kit::DrawFrame(left, top, left + width - 1, top + 2, attribute);
  screen.FastWrite(message.substr(0, static_cast<size_t>(width - 2)), top + 1, left + 1, attribute);
  screen.Present();
  // The browser reads no key during this delay.
  TheClock().Delay(kMessageMs);
  saved.Restore();
}

}  // namespace kit
