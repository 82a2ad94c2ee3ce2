// Tests of the record browser over an in-memory source.
#include "kit/record_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "platform/key_decoder.h"
#include "platform/testing/test_host.h"

namespace kit {
namespace {

using namespace platform;

using platform::testing::TestHost;

// Key text first, then record number, so duplicates of a key stand in record number order.
// FakeSource sorts and searches by this one order.
bool Before(const BrowserEntry& a, const BrowserEntry& b) {
  return std::tie(a.key, a.record_number) < std::tie(b.key, b.record_number);
}

// A sorted list of entries; records are their key text, some unreadable or
// locked; the steps may be made to fail.
class FakeSource : public BrowserSource {
 public:
  static constexpr int32_t kRecordLength = 16;

  // Inserting at the lower bound keeps the list sorted, which the binary searches rely on. The
  // changed flag is left alone, so a test decides when the browser learns of the entry.
  void Add(const std::string& key, int32_t record_number) {
    BrowserEntry entry{key, record_number};
    entries.insert(std::lower_bound(entries.begin(), entries.end(), entry, Before), entry);
  }
  void Remove(const std::string& key, int32_t record_number) {
    std::erase(entries, BrowserEntry{key, record_number});
  }

  // An exact match wins whatever the direction. Otherwise a positive direction takes the first
  // entry after at, a negative one the last before it, and 0 gives kEnd with at untouched. From
  // USER055 with record 0, direction 1 gives USER06 and -1 gives USER05.
  SourceResult Find(BrowserEntry& at, int direction) override {
    auto it = std::lower_bound(entries.begin(), entries.end(), at, Before);
    if (it != entries.end() && *it == at) return SourceResult::kOk;
    if (direction > 0 && it != entries.end()) return Found(at, *it);
    if (direction < 0 && it != entries.begin()) return Found(at, *(it - 1));
    return SourceResult::kEnd;
  }
  // The upper bound is the first entry beyond the given one whether or not that one is still
  // listed, so a step from a removed USER02 still reaches USER03.
  SourceResult Next(BrowserEntry& entry) override {
    if (fail_steps) return SourceResult::kFailed;
    auto it = std::upper_bound(entries.begin(), entries.end(), entry, Before);
    return it == entries.end() ? SourceResult::kEnd : Found(entry, *it);
  }
  SourceResult Prev(BrowserEntry& entry) override {
    if (fail_steps) return SourceResult::kFailed;
    auto it = std::lower_bound(entries.begin(), entries.end(), entry, Before);
    return it == entries.begin() ? SourceResult::kEnd : Found(entry, *(it - 1));
  }
  // Scales the zero-based index so that the first entry gives 0 and the last gives scale.
  // Multiplying comes before dividing to keep the fraction: USER20 with scale 100 gives 20 * 100 /
  // 39 = 51. Fewer than two entries would mean dividing by zero or less.
  bool Position(const BrowserEntry& entry, uint16_t scale, uint16_t& position) override {
    auto it = std::lower_bound(entries.begin(), entries.end(), entry, Before);
    const auto n = static_cast<long>(entries.size());
    if (n < 2) return false;
    position = static_cast<uint16_t>((it - entries.begin()) * scale / (n - 1));
    return true;
  }
  // Hands out the flag and clears it in one go, so a change is reported once. The counter shows
  // whether the browser asked, even when the answer was false.
  bool Changed() override {
    ++changed_calls;
    return std::exchange(changed, false);
  }
  int32_t RecordLength() override { return kRecordLength; }
  // A number in both sets reports kLocked, as that is tested first. The record is looked up
  // through the entries, so removing an entry makes its record unreadable too.
  SourceResult ReadRecord(int32_t record_number, void* buffer, uint32_t capacity) override {
    if (locked.contains(record_number)) return SourceResult::kLocked;
    if (unreadable.contains(record_number)) return SourceResult::kFailed;
    for (const BrowserEntry& e : entries) {
      if (e.record_number != record_number) continue;
      const std::string text = "rec " + e.key;
      std::memset(buffer, 0, capacity);
      // Zeroing the buffer and copying at most capacity - 1 bytes leaves a terminating zero, so
      // the row builder and the tests can read it as a C string.
      std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), capacity - 1));
      return SourceResult::kOk;
    }
    return SourceResult::kFailed;
  }
  int ErrorCode() override { return 10070; }

  std::vector<BrowserEntry> entries;
  std::set<int32_t> unreadable, locked;
  bool changed = false;
  int changed_calls = 0;
  bool fail_steps = false;  // Next and Prev fail

 private:
  static SourceResult Found(BrowserEntry& out, const BrowserEntry& entry) {
    out = entry;
    return SourceResult::kOk;
  }
};

// AddCommand takes an extended key as one byte, scan code plus 128, while the test host's Extended
// takes the plain scan code: 46 becomes 174 here.
constexpr uint8_t Folded(uint8_t scan_code) { return static_cast<uint8_t>(scan_code + 128); }

// The leading zero makes text order agree with number order for 0 to 99; without it USER10 would
// sort before USER2.
std::string UserKey(int i) {
  char key[8];
  std::snprintf(key, sizeof key, "USER%02d", i);
  return key;
}

// Records every screen shown, for what only stands on the screen a while.
class RecordingDisplay : public HeadlessDisplay {
 public:
  void Show(const ScreenCells& cells, int, int, CursorShape) override { shown.push_back(cells); }
  bool EverShowed(const std::string& text, int row) const {
    for (const ScreenCells& cells : shown) {
      std::string line;
      for (int c = 0; c < kScreenColumns; ++c) {
        line += static_cast<char>(cells[static_cast<size_t>((row - 1) * kScreenColumns + c)].character);
      }
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<ScreenCells> shown;
};

// The main menu's list: rows 7-21, columns 47-73, frame from row 5 with
// the heading on row 6, 40 mailboxes USER00..USER39 on records 1..40.
constexpr BrowserWindow kWindow{47, 7, 73, 21, true};
constexpr BrowserColours kColours{0x70, 0x71, 0x8F};
constexpr int kTop = 7, kBottom = 21, kLeft = 47, kScrollColumn = 74;

class RecordBrowserTest : public ::testing::Test {
 protected:
  RecordBrowserTest() {
    for (int i = 0; i < 40; ++i) source.Add(UserKey(i), i + 1);
  }

  // Builds a browser on the fixture's source and buffer. Rows made from keys begin with a blank
  // and rows made from records with "rec", so the row text shows which way was used. The move
  // callback captures the fixture, not the browser, so it stays valid when the browser is moved
  // out.
  RecordBrowser Make(bool keys_only = true) {
    std::optional<RecordBrowser> browser =
        RecordBrowser::Create(source, kWindow, kColours, buffer, sizeof buffer);
    EXPECT_TRUE(browser.has_value());
    browser->SetKeysOnly(keys_only);
    browser->SetRowBuilder([](const BrowserEntry& entry, const void* record) {
      return record != nullptr ? std::string(static_cast<const char*>(record)) : " " + entry.key;
    });
    browser->SetMoveProcedure([this](const BrowserEntry& entry) { moves.push_back(entry.key); });
    return std::move(*browser);
  }
  // The screen row of the highlighted row, 0 when none.
  int BarRow() const {
    for (int row = kTop; row <= kBottom; ++row) {
      if (host.Attr(row, kLeft) == kColours.highlight) return row;
    }
    return 0;
  }
  std::string RowText(int row) const { return host.Text(row, kLeft, 27); }
  int ThumbRow() const {
    for (int row = kTop; row <= kBottom; ++row) {
      if (host.Char(row, kScrollColumn) == 0xDB) return row;
    }
    return 0;
  }

  TestHost host;
  FakeSource source;
  char buffer[32] = {};
  std::vector<std::string> moves;
};

TEST_F(RecordBrowserTest, DrawsFrameHeadingRowsBarAndScrollBar) {
  RecordBrowser browser = Make();
  browser.SetHeadingWriter([] { TheScreen().FastWrite("HEADING", 6, 47, 0x1F); });
  // Keys are queued before Run, which reads them until one ends it. Escape, 27, returns
  // kBrowseQuit and leaves the list on the screen to be examined.
  host.keys.Key(27);
  EXPECT_EQ(browser.Run(), kBrowseQuit);
  EXPECT_EQ(browser.Error(), BrowserError::kNone);

  // The frame lies one cell outside the window, at columns 46 and 74 and row 22; the heading on
  // row 6 pushes its top up to row 5.
  EXPECT_EQ(host.Char(5, 46), 0xDA);
  EXPECT_EQ(host.Char(5, 74), 0xBF);
  EXPECT_EQ(host.Char(22, 46), 0xC0);
  EXPECT_EQ(host.Char(22, 74), 0xD9);
  EXPECT_EQ(host.Char(5, 60), 0xC4);
  EXPECT_EQ(host.Char(6, 46), 0xB3);
  EXPECT_EQ(host.Char(15, 46), 0xB3);
  EXPECT_EQ(host.Attr(5, 46), 0x71);
  EXPECT_EQ(host.Attr(22, 60), 0x71);
  EXPECT_EQ(host.Text(6, 47, 8), "HEADING ");
  EXPECT_EQ(host.Attr(6, 47), 0x1F);
  EXPECT_EQ(host.Attr(6, 60), 0x71);  // rest of the heading row

  EXPECT_EQ(RowText(7), " USER00                    ");
  EXPECT_EQ(host.Attr(7, 47), 0x8F);
  EXPECT_EQ(host.Attr(7, 73), 0x8F);
  EXPECT_EQ(RowText(21), " USER14                    ");
  EXPECT_EQ(host.Attr(8, 47), 0x70);
  EXPECT_EQ(host.Attr(21, 73), 0x70);

  // The scroll bar replaces the frame's right side on rows 7 to 21. Its arrows take the two end
  // rows, so the track is rows 8 to 20.
  EXPECT_EQ(host.Char(7, 74), 0x1E);
  EXPECT_EQ(host.Char(21, 74), 0x1F);
  EXPECT_EQ(host.Char(12, 74), 0xB0);
  EXPECT_EQ(host.Attr(12, 74), 0x71);
  EXPECT_EQ(ThumbRow(), 8);
}

TEST_F(RecordBrowserTest, MovingKeysAcrossPagesAndAtBothEnds) {
  struct Case {
    std::vector<uint8_t> scans;
    std::string current;
    int bar_row;
    std::string top;
  };
  // Fifteen rows fit. Fourteen Downs bring the bar to row 21 and the fifteenth scrolls by one,
  // making USER01 the top. After two PgDn a page from USER30 would be short, so the last full page
  // from USER25 shows and USER30 stands on row 7 + 5 = 12; a third PgDn goes to the last entry.
  // From the end, PgUp goes back fifteen entries, USER39 to USER24, with the bar on its row.
  const std::vector<Case> cases = {
      {{kScanDown, kScanDown, kScanDown}, "USER03", 10, "USER00"},
      {{kScanUp}, "USER00", 7, "USER00"},
      {std::vector<uint8_t>(15, kScanDown), "USER15", 21, "USER01"},
      {{kScanPgDn}, "USER15", 7, "USER15"},
      {{kScanPgDn, kScanPgDn}, "USER30", 12, "USER25"},
      {{kScanPgDn, kScanPgDn, kScanPgDn}, "USER39", 21, "USER25"},
      {{kScanEnd}, "USER39", 21, "USER25"},
      {{kScanEnd, kScanDown, kScanPgDn}, "USER39", 21, "USER25"},
      {{kScanEnd, kScanPgUp}, "USER24", 21, "USER10"},
      {{kScanEnd, kScanHome}, "USER00", 7, "USER00"},
      {{kScanHome, kScanPgUp, kScanUp}, "USER00", 7, "USER00"},
      {{kScanDown, kScanDown, kScanPgDn, kScanPgUp}, "USER02", 9, "USER00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current + " " + std::to_string(c.scans.size()));
    RecordBrowser browser = Make();
    for (uint8_t scan : c.scans) host.keys.Extended(scan);
    host.keys.Key(27);
    ASSERT_EQ(browser.Run(), kBrowseQuit);
    ASSERT_TRUE(browser.Current());
    EXPECT_EQ(browser.Current()->key, c.current);
    EXPECT_EQ(BarRow(), c.bar_row);
    EXPECT_EQ(RowText(kTop), " " + c.top + std::string(20, ' '));
    EXPECT_EQ(RowText(c.bar_row).substr(1, 6), c.current);
  }
}

TEST_F(RecordBrowserTest, ScrollBarThumbFollowsThePosition) {
  RecordBrowser browser = Make();
  host.keys.Extended(kScanEnd).Key(27);
  (void)browser.Run();
  EXPECT_EQ(ThumbRow(), 20);  // the last of the 13 track cells
  browser.PlaceBar(UserKey(20), 21);
  EXPECT_EQ(ThumbRow(), 14);  // 20 of 39: 6 of 12
  // 38 * 12 / 39 is 11 in whole numbers, so the thumb stands on row 8 + 11 = 19.
  browser.PlaceBar(UserKey(38), 39);
  EXPECT_EQ(ThumbRow(), 19);  // kept off the end that only the last entry takes
}

TEST_F(RecordBrowserTest, KeyRangeLimitsTheRows) {
  RecordBrowser browser = Make();
  browser.SetKeyRange("USER10", "USER19");
  // Ten entries fill rows 7 to 16. Up stays on the first, PgDn has no further page and goes to the
  // last, and Down stays there although USER20 follows in the source.
  host.keys.Extended(kScanUp).Extended(kScanPgDn).Extended(kScanDown).Key(27);
  (void)browser.Run();
  EXPECT_EQ(browser.Current()->key, "USER19");
  EXPECT_EQ(RowText(7).substr(0, 7), " USER10");
  EXPECT_EQ(RowText(16).substr(0, 7), " USER19");
  EXPECT_EQ(RowText(17), std::string(27, ' '));
  EXPECT_EQ(host.Attr(17, 47), 0x70);
  EXPECT_EQ(BarRow(), 16);

  // Bounds between entries, the upper one a prefix of keys it excludes.
  browser.SetKeyRange("USER055", "USER1");
  host.keys.Extended(kScanEnd).Key(27);
  (void)browser.Run();
  // USER055 sorts between USER05 and USER06, and USER10 sorts after its prefix USER1, so four
  // entries remain, USER06 to USER09 on rows 7 to 10.
  EXPECT_EQ(RowText(7).substr(0, 7), " USER06");
  EXPECT_EQ(browser.Current()->key, "USER09");
  EXPECT_EQ(RowText(11), std::string(27, ' '));
}

TEST_F(RecordBrowserTest, EmptyRangeReportsNoRowsAndStillTakesCommands) {
  RecordBrowser browser = Make();
  browser.AddCommand(Folded(kScanF1), 201);
  browser.SetKeyRange("X", "Y");
  host.keys.Extended(kScanDown).Extended(kScanEnd).Extended(kScanF1);
  EXPECT_EQ(browser.Run(), 201);
  EXPECT_EQ(browser.Error(), BrowserError::kNoRows);
  EXPECT_FALSE(browser.Current());
  EXPECT_EQ(BarRow(), 0);
  EXPECT_EQ(RowText(7), std::string(27, ' '));
  EXPECT_EQ(ThumbRow(), 0);
  EXPECT_TRUE(moves.empty());

  // Enter returns kBrowseSelect even with nothing to select, so a caller has to look at Error or
  // Current before using the buffer.
  host.keys.Key(13);
  EXPECT_EQ(browser.Run(), kBrowseSelect);
  EXPECT_EQ(browser.Error(), BrowserError::kNoRows);
  EXPECT_FALSE(browser.ReadCurrentRecord());

  // Rows that come back end the report.
  source.Add("XA", 50);
  browser.Reread();
  EXPECT_EQ(browser.Error(), BrowserError::kNone);
  EXPECT_EQ(browser.Current()->key, "XA");
}

TEST_F(RecordBrowserTest, AddedKeysReturnTheirCommands) {
  RecordBrowser browser = Make();
  const std::vector<std::pair<uint8_t, uint16_t>> table = {
      {Folded(kScanF1), 201}, {Folded(kScanF8), 208}, {Folded(kScanIns), 220},
      {Folded(kScanDel), 221}, {Folded(46), 240},  // Alt-C
      {Folded(kScanPgDn), 230},                     // an added key wins over moving
  };
  for (const auto& [key, command] : table) browser.AddCommand(key, command);
  for (const auto& [key, command] : table) {
    SCOPED_TRACE(command);
    // An unassigned letter and an unassigned extended key come first and must neither end Run nor
    // move the bar. Extended takes the plain scan code, so the 128 is taken off again.
    host.keys.Key('q').Extended(kScanLeft).Extended(static_cast<uint8_t>(key - 128));
    EXPECT_EQ(browser.Run(), command);
    EXPECT_EQ(browser.Current()->key, "USER00");
  }
  host.keys.Key(13);
  EXPECT_EQ(browser.Run(), kBrowseSelect);
  EXPECT_STREQ(buffer, "rec USER00");  // select reads the record
}

TEST_F(RecordBrowserTest, RowsFromRecordsAndTheNoRecordRow) {
  // Record numbers are one above the key's number: 3 is USER02 on row 9, and 5 is USER04 on row
  // 11.
  source.unreadable = {3};
  source.locked = {5};
  RecordBrowser browser = Make(/*keys_only=*/false);
  host.keys.Key(27);
  (void)browser.Run();
  EXPECT_EQ(RowText(7), "rec USER00" + std::string(17, ' '));
  EXPECT_EQ(RowText(9), "**   **   **   **   **   **");
  EXPECT_EQ(RowText(11), "**   **   **   **   **   **");

  browser.SetNoRecordText("-");
  browser.Reread();
  EXPECT_EQ(RowText(9), std::string(27, '-'));

  // Keys alone: no record is read, so nothing is unreadable.
  browser.SetKeysOnly(true);
  browser.Reread();
  EXPECT_EQ(RowText(9).substr(0, 7), " USER02");
}

TEST_F(RecordBrowserTest, SelectOfAGoneOrLockedRecordShowsWhyAndGoesOn) {
  RecordingDisplay display;
  // The screen is given a pointer to this local, so the test sets it back to null before display
  // goes out of scope.
  TheScreen().SetDisplay(&display);
  source.locked = {2};
  RecordBrowser browser = Make();
  host.keys.Extended(kScanDown).Extended(kScanDown).Key(27);
  (void)browser.Run();
  // The entry under the bar goes behind the list's back.
  source.Remove("USER02", 3);
  moves.clear();
  // The first Enter cannot read record 3, shows the message and moves the bar to the entry after
  // the removed one, which is reported as one move. The second Enter selects it.
  host.keys.Key(13).Key(13);
  EXPECT_EQ(browser.Run(), kBrowseSelect);  // the second Enter, on USER03
  EXPECT_TRUE(display.EverShowed("Selected record no longer exists", 14));
  EXPECT_EQ(browser.Current()->key, "USER03");
  EXPECT_EQ(moves, std::vector<std::string>{"USER03"});
  EXPECT_STREQ(buffer, "rec USER03");

  // With USER02 gone, Up leads from USER03 to USER01, whose record 2 is locked. Run goes on after
  // the message, so Escape is needed to end it.
  host.keys.Extended(kScanUp).Key(13).Key(27);
  EXPECT_EQ(browser.Run(), kBrowseQuit);
  EXPECT_TRUE(display.EverShowed("Lock error while reading selected record", 14));
  EXPECT_EQ(browser.Current()->key, "USER01");
  EXPECT_EQ(RowText(14).substr(0, 7), " USER08");  // the message is gone again
  TheScreen().SetDisplay(nullptr);
}

TEST_F(RecordBrowserTest, MoveProcedureRunsWhenTheBarReachesAnotherEntry) {
  RecordBrowser browser = Make();
  host.keys.Extended(kScanDown).Extended(kScanUp).Extended(kScanUp).Extended(kScanHome);
  host.keys.Extended(kScanEnd).Extended(kScanDown).Key(27);
  (void)browser.Run();
  // The first entry shown counts as a move. The second Up and Home find the bar already on USER00,
  // and the last Down finds it on USER39, so they add nothing.
  EXPECT_EQ(moves, (std::vector<std::string>{"USER00", "USER01", "USER00", "USER39"}));
  host.keys.Key(27);
  (void)browser.Run();  // nothing moved
  browser.Reread();
  EXPECT_EQ(moves.size(), 4u);
}

TEST_F(RecordBrowserTest, NetworkRefreshEvery90TicksWhenTheSourceChanged) {
  RecordBrowser browser = Make();
  browser.SetNetworkRefresh(true);
  host.keys.Extended(kScanDown).Key(27);
  (void)browser.Run();
  ASSERT_EQ(browser.Current()->key, "USER01");

  // Another station adds an entry: unseen until the source says so.
  source.Add("USER005", 77);
  host.keys.Pause(6000).Key(27);
  (void)browser.Run();
  EXPECT_EQ(RowText(8).substr(0, 7), " USER01");
  const int calls = source.changed_calls;
  EXPECT_EQ(calls, 1);

  source.changed = true;
  // The wait is counted across calls of Run: 3000 is too short since the last look, and the 1500
  // further down, shorter still by itself, completes it.
  host.keys.Pause(3000).Key(27);  // under 90 ticks since the last look
  (void)browser.Run();
  EXPECT_EQ(source.changed_calls, calls);
  EXPECT_EQ(RowText(8).substr(0, 8), " USER01 ");

  host.keys.Pause(1500).Key(27);  // now past 90 ticks
  (void)browser.Run();
  EXPECT_EQ(source.changed_calls, calls + 1);
  // USER005 sorts between USER00 and USER01. With the bar held on USER01 at row 8, the new entry
  // takes row 7 and USER00 scrolls off the top.
  EXPECT_EQ(RowText(7).substr(0, 8), " USER005");  // the bar keeps its row
  EXPECT_EQ(browser.Current()->key, "USER01");
  EXPECT_EQ(BarRow(), 8);

  // The entry under the bar goes: the bar takes the next one.
  source.Remove("USER01", 2);
  source.changed = true;
  moves.clear();
  host.keys.Pause(5000).Key(27);
  (void)browser.Run();
  EXPECT_EQ(browser.Current()->key, "USER02");
  EXPECT_EQ(moves, std::vector<std::string>{"USER02"});
}

TEST_F(RecordBrowserTest, NoRefreshWithoutTheOption) {
  RecordBrowser browser = Make();
  source.changed = true;
  host.keys.Pause(10000).Key(27);
  (void)browser.Run();
  // The change is pending, so a count of 0 shows that the source was not even asked.
  EXPECT_EQ(source.changed_calls, 0);
}

TEST_F(RecordBrowserTest, PlaceBarOnAnEntryOrTheNextAfterIt) {
  RecordBrowser browser = Make();
  host.keys.Key(27);
  (void)browser.Run();
  browser.PlaceBar(UserKey(25), 26);
  EXPECT_EQ(browser.Current()->key, "USER25");
  source.Remove(UserKey(30), 31);
  browser.PlaceBar(UserKey(30), 31);
  EXPECT_EQ(browser.Current()->key, "USER31");
  EXPECT_EQ(RowText(BarRow()).substr(0, 7), " USER31");
  browser.PlaceBar("USER391", 0);  // past the end: the last entry
  EXPECT_EQ(browser.Current()->key, "USER39");
  browser.PlaceBar("", 0);
  EXPECT_EQ(browser.Current()->key, "USER00");
  EXPECT_EQ(moves.back(), "USER00");
}

TEST_F(RecordBrowserTest, SourceFailureIsReportedWithItsCode) {
  RecordingDisplay display;
  TheScreen().SetDisplay(&display);
  RecordBrowser browser = Make();
  host.keys.Key(27);
  (void)browser.Run();
  source.fail_steps = true;
  // The next page needs steps through the source, which now fail. No Escape is queued: Run ends by
  // itself with the same kBrowseQuit that Escape gives, so Error has to tell the two apart.
  host.keys.Extended(kScanPgDn);
  EXPECT_EQ(browser.Run(), kBrowseQuit);
  EXPECT_EQ(browser.Error(), BrowserError::kSourceFailed);
  EXPECT_EQ(browser.SourceError(), 10070);
  EXPECT_TRUE(display.EverShowed("Fatal error accessing data or index file", 14));
  TheScreen().SetDisplay(nullptr);

  // The next call starts without the old report.
  source.fail_steps = false;
  host.keys.Key(27);
  EXPECT_EQ(browser.Run(), kBrowseQuit);
  EXPECT_EQ(browser.Error(), BrowserError::kNone);
}

TEST_F(RecordBrowserTest, CreateRefusesWhatCannotWork) {
  // The frame needs a cell on each side: left 1 would put it in column 0, right 80 in column 81,
  // and top 2 with a heading, whose frame starts two rows above, on row 0. A buffer one byte short
  // of a record is refused too.
  EXPECT_FALSE(RecordBrowser::Create(source, {1, 7, 73, 21}, kColours, buffer, sizeof buffer));
  EXPECT_FALSE(RecordBrowser::Create(source, {47, 2, 73, 21, true}, kColours, buffer, sizeof buffer));
  EXPECT_FALSE(RecordBrowser::Create(source, {47, 7, 80, 24}, kColours, buffer, sizeof buffer));
  EXPECT_FALSE(RecordBrowser::Create(source, kWindow, kColours, buffer, FakeSource::kRecordLength - 1));
  EXPECT_TRUE(RecordBrowser::Create(source, {2, 3, 79, 24, true}, kColours, buffer, sizeof buffer));
}

TEST_F(RecordBrowserTest, EraseRestoresWhatTheListCovered) {
  TheScreen().FastFill(80, 'x', 10, 1, 0x07);
  RecordBrowser browser = Make();
  host.keys.Key(27);
  (void)browser.Run();
  browser.SetTitle(" Title ", 0x30);
  browser.Draw();
  // The title is centred on the frame's 29 columns: seven characters leave 22, half of that is 11,
  // and 46 + 11 = 57.
  EXPECT_EQ(host.Text(5, 57, 7), " Title ");
  EXPECT_EQ(host.Attr(5, 57), 0x30);
  browser.Erase();
  EXPECT_EQ(host.Row(10), std::string(80, 'x'));
  EXPECT_EQ(host.Row(5), std::string(80, ' '));
}

}  // namespace
}  // namespace kit
