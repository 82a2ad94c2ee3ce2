// The record browser of the UI kit: a framed scrolling list over the entries
// of one index within a key range, read through an abstract BrowserSource.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/frame.h"

namespace kit {

// One index entry: its key and the record number it refers to. Entries are
// ordered by key (bytes compared unsigned, a prefix first), then by record
// number.
struct BrowserEntry {
  std::string key;
  int32_t record_number = 0;
  bool operator==(const BrowserEntry&) const = default;
};

// How a source call ended.
enum class SourceResult : uint8_t {
  kOk,
  kEnd,     // no entry in the asked direction (or no exact entry)
  kLocked,  // the record is locked by another program
  kFailed,  // anything else; ErrorCode() tells what
};

// What the browser reads. The browser never holds a position in the source
// between calls: every step starts from an entry it names, which need not
// exist any more (another station may have deleted it).
class BrowserSource {
 public:
  virtual ~BrowserSource() = default;
  // The entry equal to at; else, direction > 0, the smallest entry after
  // it, direction < 0 the largest before it, direction 0 kEnd. On kOk at
  // holds the entry found.
  [[nodiscard]] virtual SourceResult Find(BrowserEntry& at, int direction) = 0;
  // The entry after / before entry (which may have been deleted).
  [[nodiscard]] virtual SourceResult Next(BrowserEntry& entry) = 0;
  [[nodiscard]] virtual SourceResult Prev(BrowserEntry& entry) = 0;
  // An estimate 0..scale of where entry lies in the index; false when the
  // source cannot tell.
  [[nodiscard]] virtual bool Position(const BrowserEntry& entry, uint16_t scale,
                                      uint16_t& position) = 0;
  // True when another program changed the index since the source was last
  // read.
  [[nodiscard]] virtual bool Changed() = 0;
  // Length in bytes of one fixed-length record (or section).
  [[nodiscard]] virtual int32_t RecordLength() = 0;
  // Reads the record into buffer, at most capacity bytes.
  [[nodiscard]] virtual SourceResult ReadRecord(int32_t record_number, void* buffer,
                                                uint32_t capacity) = 0;
  // The source's own code for the last call that failed.
  [[nodiscard]] virtual int ErrorCode() = 0;
};

struct BrowserColours {
  uint8_t rows;       // row text
  uint8_t frame;      // frame, scroll bar, the row between frame and rows
  uint8_t highlight;  // the row under the bar
};

// Where the rows go, in absolute screen positions. The frame lies one cell
// outside them; with heading_row the top edge lies one row higher and the
// row between it and the rows is left to the heading writer.
struct BrowserWindow {
  int left, top, right, bottom;
  bool heading_row = false;
};

// Commands Run returns. Added keys return the codes they were added with.
constexpr uint16_t kBrowseNone = 0;
constexpr uint16_t kBrowseSelect = 1;  // Enter; the record is read first
constexpr uint16_t kBrowseQuit = 2;    // Esc

// The browser's own reports, valid after every call that reads the source.
enum class BrowserError : uint8_t {
  kNone,
  kNoRows,        // the key range holds no entry; the list shows no rows
  kSourceFailed,  // a source call failed; SourceError() holds its code
};

// The texts the browser shows itself.
inline constexpr const char* kTextRecordGone = "Selected record no longer exists";
inline constexpr const char* kTextRecordLocked = "Lock error while reading selected record";
inline constexpr const char* kTextFatal = "Fatal error accessing data or index file";

// Keys (folded as ReadKeyCode does: scan code + 128): Up / Down one row,
// PgUp / PgDn one page (the bar keeps its row; at either end it goes to the
// first or last entry), Home / End the first / last entry of the range,
// Enter select, Esc quit, and the added keys. Other keys are ignored.
//
// Lifecycle: Create, configure (range, builders, options), then Run as
// often as needed; Erase puts back what the first draw covered.
class RecordBrowser {
 public:
  // Builds the text of one row (cut or padded to the row width by the
  // browser). record is the record buffer holding the row's record, or
  // nullptr when rows are built from the keys alone.
  using RowBuilder = std::function<std::string(const BrowserEntry& entry, const void* record)>;
  using HeadingWriter = std::function<void()>;
  // Called whenever the bar comes to another entry than the one it was
  // last reported on (the first time included).
  using MoveProcedure = std::function<void(const BrowserEntry& entry)>;

  // A browser over source showing rows in window, reading records into
  // record_buffer (capacity bytes, owned by the caller, outliving the
  // browser). nullopt when the window (with its frame) does not fit the
  // screen, or the source's record length exceeds capacity. Reads nothing
  // else and draws nothing yet. The key range starts as all keys.
  [[nodiscard]] static std::optional<RecordBrowser> Create(
      BrowserSource& source, const BrowserWindow& window, const BrowserColours& colours,
      void* record_buffer, uint32_t capacity);

  // Adds (or replaces) key -> command; the key then returns the command
  // from Run, even a moving key.
  void AddCommand(uint8_t key, uint16_t command);
  // Limits the rows to entries with low <= key <= high; the rows are read
  // again at the next Run.
  void SetKeyRange(const std::string& low, const std::string& high);
  void SetRowBuilder(RowBuilder builder) { row_builder_ = std::move(builder); }
  void SetHeadingWriter(HeadingWriter writer) { heading_writer_ = std::move(writer); }
  void SetMoveProcedure(MoveProcedure procedure) { move_procedure_ = std::move(procedure); }
  // A title centred in the top edge.
  void SetTitle(const std::string& title, uint8_t attribute);
  // Rows from the index keys alone: no record is read for a row.
  void SetKeysOnly(bool on) { keys_only_ = on; }
  // While waiting for a key, ask the source every kRefreshTicks whether it
  // changed, and if so read the rows again.
  void SetNetworkRefresh(bool on) { network_refresh_ = on; }
  // The text of a row whose record cannot be read ("**   " repeated by
  // default), repeated and cut to the row width.
  void SetNoRecordText(const std::string& text) { no_record_text_ = text; }

  // Draws, then reads keys until a command comes; returns it. Select first
  // finds the entry again and reads its record into the record buffer; when
  // that fails it shows kTextRecordGone (kTextRecordLocked for a locked
  // record) for two seconds, reads the rows again and goes on. With a
  // kSourceFailed report the browser has shown kTextFatal and returns
  // kBrowseQuit. With no rows it still reads keys: select and the added
  // commands come back with the kNoRows report.
  uint16_t Run();
  // Reads the rows again, keeping the bar on its entry, else the next one
  // in the range, else the last one. Draws.
  void Reread();
  // Reads the rows again with the bar on (key, record_number), else the
  // next entry after it, else the last one of the range. Draws.
  void PlaceBar(const std::string& key, int32_t record_number);
  // Reads the record of the entry under the bar into the record buffer;
  // false when there is none or the read failed (the source's status is
  // left for the caller to judge).
  [[nodiscard]] bool ReadCurrentRecord();
  // The entry under the bar; nullopt when there are no rows.
  std::optional<BrowserEntry> Current() const;

  // Shows text in a small frame over the middle of the rows for two
  // seconds, then puts back what it covered (the browser's own messages
  // look the same).
  void ShowMessage(const char* text);

  void Draw();
  // Puts back the cells the first Draw covered; nothing when never drawn.
  void Erase();

  BrowserError Error() const { return error_; }
  int SourceError() const { return source_error_; }

  static constexpr uint32_t kRefreshTicks = 90;

 private:
  struct Row {
    BrowserEntry entry;
    std::string text;
  };

  RecordBrowser(BrowserSource& source, const BrowserWindow& window,
                const BrowserColours& colours, void* record_buffer, uint32_t capacity);
  int Width() const { return window_.right - window_.left + 1; }
  int Height() const { return window_.bottom - window_.top + 1; }
  int FrameTop() const { return window_.top - (window_.heading_row ? 2 : 1); }
  bool InRange(const BrowserEntry& entry) const;
  // Source steps limited to the key range; false at its ends or on failure
  // (then error_ is set).
  bool StepNext(BrowserEntry& entry);
  bool StepPrev(BrowserEntry& entry);
  bool FindInRange(BrowserEntry& at, int direction);
  bool Fail(SourceResult result);
  // Fills the page around anchor with the bar on bar_row if the entries
  // allow it.
  void Layout(const BrowserEntry& anchor, int bar_row);
  // Rows again around target (exact, else next, else the last of the range).
  void Relayout(const BrowserEntry& target);
  void FirstPage();
  Row MakeRow(const BrowserEntry& entry);
  std::string NoRecordRow() const;
  void ReportMove();
  void Move(uint8_t key);
  bool Select();
  void WaitForKey();
  void DrawFrame();
  void DrawRows();
  void DrawScrollBar();

  BrowserSource* source_;
  BrowserWindow window_;
  BrowserColours colours_;
  void* record_buffer_;
  uint32_t capacity_;
  std::map<uint8_t, uint16_t> commands_;
  std::string low_, high_;
  RowBuilder row_builder_;
  HeadingWriter heading_writer_;
  MoveProcedure move_procedure_;
  std::string title_;
  uint8_t title_attribute_ = 0;
  bool keys_only_ = false;
  bool network_refresh_ = false;
  std::string no_record_text_ = "**   ";

  bool stale_ = true;  // rows not read since the range was set
  std::vector<Row> rows_;
  int bar_ = 0;
  std::optional<BrowserEntry> reported_;  // entry last given to the move procedure
  uint32_t last_check_ = 0;              // ticks of the last refresh check
  BrowserError error_ = BrowserError::kNone;
  int source_error_ = 0;
  CoveredCells covered_;  // the frame's rectangle, after the first Draw
};

}  // namespace kit
