// Tests of the mail list driven by keys: its window and rows, the key
// range of exactly one mailbox, moving and removing with the stored bytes
// checked, the list closing on its last message, and a change made by
// another station between the read and the write.
#include "mail/mail_list.h"

#include <gtest/gtest.h>

#include "kit/record_browser.h"
#include "mail/message_testing.h"
#include "mail/title.h"
#include "platform/keyboard.h"
#include "support/key_input.h"

namespace mail {
namespace {

using testing::HookedKeyboard;
using Frame = testing::FrameRecorder::Frame;

// Drives ReadMail with keys queued beforehand and checks what it showed and what it stored. A test
// stores messages, queues every key the list will read, and only then calls Run; Del and Esc
// merely queue a key. The queue must end the list itself, with a last Esc or by taking its last
// message away. Afterwards the recorder's frames tell what stood on the screen while the list was
// open, host.Text tells what is left there, and RecordsOf, Stored and StoredBytes show the indexes
// and records. Tests with a second station wrap the keyboard so that its change happens between
// two key bytes.
class MailListTest : public testing::MessageTest {
 protected:
  void Del() { host.keys.Extended(platform::kScanDel); }
  void Esc() { host.keys.Key(support::kKeyEsc); }
};

// Days 0 and 36524 are 1 January 1900 and 1 January 2000, and both show as 01/01/00 because the
// row has a two-digit year. The hours 00 and 12 check both sides of the 12-hour clock. A text that
// is no time keeps its own length, so "9:5" pulls the topic five columns to the left.
TEST_F(MailListTest, RowsOfTheTable) {
  const std::string long_topic(40, 'T');
  const struct {
    uint16_t day;
    const char* time;
    std::string topic;
    std::string row;
  } cases[] = {
      {33736, "14:05", "CALL BACK", "   05/14/92  02:05 pm   CALL BACK"},
      {0, "00:30", "", "   01/01/00  12:30 am   "},
      {36524, "12:00", "NOON", "   01/01/00  12:00 pm   NOON"},
      {46374, "11:59", "X", "   12/20/26  11:59 am   X"},
      {46374, "23:59", long_topic, "   12/20/26  11:59 pm   " + long_topic},
      {46374, "9:5", "BAD TIME", "   12/20/26  9:5   BAD TIME"},
  };
  for (const auto& c : cases) {
    MessageRecord message{};
    message.DateTaken = c.day;
    message.TimeTaken = c.time;
    message.Topic = c.topic;
    std::string row = c.row;
    // The table leaves out the trailing blanks. The 40-character topic needs none: 3 + 8 + 2 + 8 +
    // 3 + 40 is exactly 64.
    row.resize(64, ' ');
    EXPECT_EQ(FormatMessageRow(message), row);
  }
}

TEST_F(MailListTest, TheListWindowWithItsTitleHeadingRowsAndLegend) {
  StoreFull(jones, kCurrentMail, "CALL BACK", "first");
  StoreFull(jones, kCurrentMail, "LUNCH", "second", 33737, "09:15");
  StoreFull(jones, kOldMail, "OLD ONE", "old");
  Esc();
  Run([] { ReadMail(kCurrentMailList); });
  const Frame& frame = recorder.frames.back();
  const std::string title = " Current Messages for " + jones + " ";
  // The inside of the window is 68 columns wide from column 6, and the title is centred in it.
  // With a 25-character key the title takes 48 columns and starts at 6 + 20 / 2 = 16.
  const int title_column = 6 + (68 - static_cast<int>(title.size())) / 2;
  EXPECT_EQ(frame.Text(6, title_column, title.size()), title);
  EXPECT_EQ(frame.Attr(6, title_column), 0x30);
  EXPECT_EQ(frame.Attr(6, 5), 0x30);
  EXPECT_EQ(frame.Attr(23, 74), 0x30);
  std::string heading = " Message Date / Time         Topic / Subject";
  heading.resize(68, ' ');
  EXPECT_EQ(frame.Text(7, 6, 68), heading);
  EXPECT_EQ(frame.Attr(7, 6), HeadingColour());
  // Only the place of the row is checked here; its text is covered by RowsOfTheTable. Record 1 is
  // the first message stored, so it is the top row and has the bar (0x60), while the next row has
  // the window's colour (0x30).
  EXPECT_EQ(frame.Text(8, 6, 64), FormatMessageRow(Stored(1)));
  EXPECT_EQ(frame.Attr(8, 6), 0x60);
  EXPECT_EQ(frame.Text(9, 6, 33), "   05/15/92  09:15 am   LUNCH    ");
  EXPECT_EQ(frame.Attr(9, 6), 0x30);
  EXPECT_EQ(frame.Text(10, 6, 64), std::string(64, ' ')) << "old mail is not listed";
  EXPECT_EQ(frame.Text(25, 1, 65),
            " ESC Abort  RETURN Select  DELETE Remove Mail  F1 Add New Mail   ");
  // The legend shows its key names in 0x74 and their labels in 0x70: column 2 is the E of ESC,
  // column 6 the A of Abort and column 13 the R of RETURN. Column 80 shows that the label colour
  // runs to the edge of the screen.
  EXPECT_EQ(frame.Attr(25, 2), 0x74);
  EXPECT_EQ(frame.Attr(25, 6), 0x70);
  EXPECT_EQ(frame.Attr(25, 13), 0x74);
  EXPECT_EQ(frame.Attr(25, 80), 0x70);
  // The screen is back as it was.
  EXPECT_EQ(host.Text(6, title_column, 5), std::string(5, ' '));

  Esc();
  Run([] { ReadMail(kOldMailList); });
  EXPECT_NE(Row(recorder.frames.back(), 6).find(" Old Messages for " + jones + " "),
            std::string::npos);
  // Column 30 is where a row's topic begins: the row starts at column 6, and blanks, date and time
  // take 24 characters before it. The other tests find messages on the screen by this column too.
  EXPECT_EQ(recorder.frames.back().Text(8, 30, 7), "OLD ONE");
}

TEST_F(MailListTest, TheBarShowsOnAMonochromeScreen) {
  StoreFull(jones, kCurrentMail, "CALL BACK", "first");
  StoreFull(jones, kCurrentMail, "LUNCH", "second");
  // Mode 7 is the PC's monochrome text mode. It has to be set before Run, since the list draws
  // during that call.
  recorder.video_mode = 7;
  Esc();
  Run([] { ReadMail(kCurrentMailList); });
  const Frame& frame = recorder.frames.back();
  EXPECT_EQ(frame.Attr(6, 20), 0x07) << "the title";
  EXPECT_EQ(frame.Attr(9, 6), 0x30);
  // Monochrome shows a non-black background as reverse: the bar has none.
  EXPECT_EQ(frame.Attr(8, 6) & 0x70, 0) << "the bar differs from the rows";
}

// The mailbox does have a message, but of the other kind, so the list must go by the kind and not
// by the mailbox alone. No key is queued, because the call has to return without reading one.
TEST_F(MailListTest, NoMailOfTheKindReturnsAtOnce) {
  StoreFull(jones, kOldMail, "OLD ONE", "old");
  Run([] { ReadMail(kCurrentMailList); });
  EXPECT_TRUE(recorder.frames.empty());
}

// A mailbox whose key is the start of another's lists only its own mail.
TEST_F(MailListTest, TheListHoldsExactlyTheMailboxKey) {
  // Without an address the key is SMITH padded to 19 characters, which is also how the
  // 25-character key of the second mailbox begins. A search by prefix would therefore find both.
  const std::string smith = MakeMailboxKey("SMITH", "");
  const std::string smith_address = MakeMailboxKey("SMITH", "010000");
  StoreUser("SMITH", "");
  StoreFull(smith, kCurrentMail, "MINE", "mine");
  StoreFull(smith_address, kCurrentMail, "NOT MINE", "other");
  SelectMailbox(smith);
  // Down would reach the other mailbox's message under a prefix range;
  // Del then asks about the message under the bar.
  host.keys.Extended(platform::kScanDown);
  Del();
  // Y confirms and N declines the history, so the message is marked removed. It was the mailbox's
  // only one, so the list closes without an Esc. Had Down reached the second message, record 2
  // would carry the mark instead of record 1.
  host.keys.Text("YN");
  Run([] { ReadMail(kCurrentMailList); });
  EXPECT_EQ(recorder.frames.front().Text(9, 30, 8), std::string(8, ' '));
  EXPECT_EQ(RecordsOf(kCurrentMailKey, smith), std::vector<int32_t>{});
  EXPECT_EQ(RecordsOf(kCurrentMailKey, smith_address), std::vector<int32_t>{2});
  EXPECT_EQ(Stored(1).RecordStatus, kRemovedRecord);
  EXPECT_EQ(Stored(2).RecordStatus, 0u);
}

// Each row of the table answers the questions in another way. The keys x and q are no answers and
// must be passed over, small letters count like capitals, and Enter takes the Y offered. Old mail
// is asked only the first question, so its row has a single key.
TEST_F(MailListTest, DelMovesOrRemovesAndKeepsTheBytes) {
  using Records = std::vector<int32_t>;
  const struct {
    const char* name;
    int16_t kind;
    const char* keys;
    uint32_t status;
    uint8_t state;
    // These are places in the records array below, not record numbers, which differ from one case
    // to the next.
    Records current, old;  // 0 the first message, 1 the second
  } cases[] = {
      {"N keeps", kCurrentMailList, "xN", 0, kCurrentMail, {0, 1}, {}},
      {"Y Y moves", kCurrentMailList, "Yy", 0, kOldMail, {1}, {0}},
      {"Enter Enter moves", kCurrentMailList, "\r\r", 0, kOldMail, {1}, {0}},
      {"Y N removes", kCurrentMailList, "Yqn", kRemovedRecord, kCurrentMail, {1}, {}},
      {"old Y removes", kOldMailList, "y", kRemovedRecord, kOldMail, {}, {1}},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new mailbox for each case keeps the messages left by earlier cases out of the list and out
    // of the index checks.
    const std::string box = NewMailbox("BOX" + std::to_string(++i));
    const uint8_t state = c.kind == kCurrentMailList ? kCurrentMail : kOldMail;
    const std::string text(1000, 'w');  // three sections
    const int32_t records[] = {StoreFull(box, state, "FIRST", text),
                               StoreFull(box, state, "SECOND", "two")};
    const std::string before = StoredBytes(records[0]);
    Del();
    host.keys.Text(c.keys);
    Esc();
    Run([&] { ReadMail(c.kind); });
    const std::string after = StoredBytes(records[0]);
    ASSERT_EQ(after.size(), before.size()) << "the record keeps its length";
    // The first five bytes are RecordStatus (4) and MailState (1), the only ones a move or removal
    // may change. TextLength lies beyond them and is written again with the same value: 1177 bytes
    // read less the header of 176 gives 1001.
    EXPECT_EQ(after.substr(5), before.substr(5)) << "and everything after its state";
    const MessageRecord message = Stored(records[0]);
    EXPECT_EQ(message.RecordStatus, c.status);
    EXPECT_EQ(message.MailState, c.state);
    // The closing 26 counts as text, hence 1001 for 1000 letters.
    EXPECT_EQ(message.TextLength, text.size() + 1);
    Records current, old;
    for (int32_t n : c.current) current.push_back(records[n]);
    for (int32_t n : c.old) old.push_back(records[n]);
    EXPECT_EQ(RecordsOf(kCurrentMailKey, box), current);
    EXPECT_EQ(RecordsOf(kOldMailKey, box), old);
    // The question and its window as they asked.
    const Frame* asked = FrameWith("Are You Sure  [Y/N] (Y) ?", 13);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->Text(13, 8, 25), "Are You Sure  [Y/N] (Y) ?");
    EXPECT_EQ(asked->Attr(13, 8), 0x70);
    EXPECT_EQ(asked->Attr(12, 5), 0x74);
    EXPECT_EQ(asked->Attr(15, 7), 0x07);  // the shadow
    // The second question comes only for current mail and only after the first was accepted. Of
    // the current-mail rows just "xN" has N as its second key, and there it answers the first
    // question.
    if (c.kind == kCurrentMailList && c.keys[1] != 'N') {
      const Frame* second = FrameWith("Move to History? [Y/N] (Y)", 13);
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(second->Text(13, 7, 26), "Move to History? [Y/N] (Y)");
    }
  }
}

TEST_F(MailListTest, EnterOpensTheMessageAndF1RewritesItInPlace) {
  const int32_t first = StoreFull(jones, kCurrentMail, "FIRST", std::string(600, 'a'));
  const int32_t second = StoreFull(jones, kCurrentMail, "SECOND", "two");
  // Opened and left with Esc: nothing written.
  const std::string before = StoredBytes(first);
  // Enter opens the message, the first Esc leaves the editor and the second leaves the list.
  host.keys.Key('\r').Key(support::kKeyEsc).Key(support::kKeyEsc);
  Run([] { ReadMail(kCurrentMailList); });
  EXPECT_EQ(StoredBytes(first), before);
  EXPECT_NE(FrameWith(" Topic: FIRST ", 24), nullptr) << "the editor on the message";

  // The second message shortened, its topic changed with F5, saved.
  host.keys.Extended(platform::kScanDown).Key('\r').Key(support::kKeyCtrlY).Text("new text");
  // Ctrl-Y empties the line first, so that the typed topic replaces the old one instead of joining
  // it.
  host.keys.Extended(platform::kScanF5).Key(support::kKeyCtrlY).Text("new topic\r\r");
  host.keys.Extended(platform::kScanF1).Key(support::kKeyEsc);
  Run([] { ReadMail(kCurrentMailList); });
  const MessageRecord message = Stored(second);
  EXPECT_EQ(Text(message), "new text");
  EXPECT_EQ(message.Topic, "NEW TOPIC");
  EXPECT_EQ(message.TextLength, 9);
  // The record takes the length of its new text: "two" made 176 + 4 = 180 bytes, "new text" makes
  // 185. The record number and its place in the index stay the same.
  EXPECT_EQ(StoredBytes(second).size(), 176u + 9);
  EXPECT_EQ(RecordsOf(kCurrentMailKey, jones), (std::vector<int32_t>{first, second}));
  EXPECT_EQ(recorder.frames.back().Text(9, 30, 9), "NEW TOPIC") << "the rows read again";
  EXPECT_EQ(StoredBytes(first), before);
}

TEST_F(MailListTest, ASaveOfAMessageRemovedMeanwhileIsRefused) {
  const int32_t first = StoreFull(jones, kCurrentMail, "FIRST", "one");
  const int32_t second = StoreFull(jones, kCurrentMail, "SECOND", "two");
  std::string there;
  host.keys.Key('\r').Text("x").Extended(platform::kScanF1).Key(support::kKeyEsc);
  // Enter and x are the first two key bytes, and F1 begins with the third. The removal thus falls
  // after the message was opened and edited but before it is saved.
  HookedKeyboard keyboard(host.keys, 3, [&] {
    RemoveCurrent(first, jones);
    there = StoredBytes(first);
  });
  platform::SetKeyboard(&keyboard);
  Run([] { ReadMail(kCurrentMailList); });
  // The hooked keyboard is a local object, so the host's own must be back in place before the test
  // ends.
  platform::SetKeyboard(&host.keys);
  EXPECT_EQ(StoredBytes(first), there) << "not brought back";
  EXPECT_EQ(RecordsOf(kCurrentMailKey, jones), std::vector<int32_t>{second});
  EXPECT_NE(FrameWith(kit::kTextRecordGone, 15), nullptr);
  EXPECT_EQ(recorder.frames.back().Text(8, 30, 6), "SECOND");
}

TEST_F(MailListTest, F1TakesAMessageThatShowsAndAltCShowsTheCalendar) {
  StoreFull(jones, kCurrentMail, "FIRST", "one");
  host.keys.Extended(platform::kScanF1).Text("added\r\rnew").Extended(platform::kScanF1);
  host.keys.Extended(46).Key(support::kKeyEsc);  // Alt-C, then Esc in the calendar
  // The menu's other keys do nothing here.
  for (uint8_t scan : {platform::kScanF2, platform::kScanF4, platform::kScanF8, platform::kScanIns}) {
    host.keys.Extended(scan);
  }
  host.keys.Key(support::kKeyEsc);
  Run([] { ReadMail(kCurrentMailList); });
  ASSERT_EQ(RecordsOf(kCurrentMailKey, jones).size(), 2u);
  EXPECT_EQ(recorder.frames.back().Text(9, 30, 5), "ADDED");
  const Frame* calendar = FrameWith("Pop-up Calendar", 11);
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->Attr(11, 28), 0x50);
  // The calendar begins at column 28. The list's colour just left of it shows that the calendar
  // lies over the list and does not replace it.
  EXPECT_EQ(calendar->Attr(11, 27), 0x30) << "the list beside it";
}

TEST_F(MailListTest, TheListClosesWhenItsLastMessageGoes) {
  StoreFull(jones, kCurrentMail, "ONLY", "only");
  Del();
  host.keys.Text("YY");  // no Esc: the list ends by itself
  Run([] { ReadMail(kCurrentMailList); });
  // A move rewrites the same record, so the message is still number 1 in the index of old mail.
  EXPECT_EQ(RecordsOf(kOldMailKey, jones), (std::vector<int32_t>{1}));
  EXPECT_EQ(host.Text(8, 6, 64), std::string(64, ' ')) << "the screen restored";
}

// Another station changes the message after this one read it for Del and
// before it writes: nothing is written, the list says so and reads its
// rows again.
TEST_F(MailListTest, AMessageChangedMeanwhileIsNotWrittenBack) {
  const std::string other_box = MakeMailboxKey("ADAMS", "010000");
  // Each row alters one of the three fields that tie a message to this list: its status, its state
  // or its mailbox.
  const struct {
    const char* name;
    std::function<void(MessageRecord&)> change;
  } cases[] = {
      {"removed", [](MessageRecord& m) { m.RecordStatus = kRemovedRecord; }},
      {"moved", [](MessageRecord& m) { m.MailState = kOldMail; }},
      {"re-addressed", [&](MessageRecord& m) { m.MailboxKey = other_box; }},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string box = NewMailbox("BOX" + std::to_string(++i));
    const int32_t first = StoreFull(box, kCurrentMail, "FIRST", "one");
    const int32_t second = StoreFull(box, kCurrentMail, "SECOND", "two");
    std::string changed;
    Del();
    host.keys.Text("YN").Key(support::kKeyEsc);
    // Before the first answer (the third key byte) the other station's change.
    HookedKeyboard keyboard(host.keys, 3, [&] {
      MessageRecord message = Stored(first);
      c.change(message);
      // The record goes back with its true length, 176 + 4 = 180 bytes for "one", not the size of
      // the whole buffer.
      PutVariableRecord(messages(), first, &message, static_cast<uint16_t>(176 + message.TextLength));
      ASSERT_TRUE(StoreOk());
      // The other station takes the message out of the current index in every case but enters it
      // nowhere else. An entry under the old-mail key could then come only from this station,
      // which is why that index must stay empty.
      DeleteKey(messages(), kCurrentMailKey, first, box);
      ASSERT_TRUE(StoreOk());
      changed = StoredBytes(first);
    });
    platform::SetKeyboard(&keyboard);
    Run([] { ReadMail(kCurrentMailList); });
    platform::SetKeyboard(&host.keys);
    EXPECT_EQ(StoredBytes(first), changed) << "not written";
    EXPECT_EQ(RecordsOf(kCurrentMailKey, box), std::vector<int32_t>{second});
    EXPECT_EQ(RecordsOf(kOldMailKey, box), std::vector<int32_t>{});
    ASSERT_NE(FrameWith(kit::kTextRecordGone, 15), nullptr);
    // The rows read again: only the second message is left.
    const Frame& last = recorder.frames.back();
    EXPECT_EQ(last.Text(8, 30, 6), "SECOND");
    EXPECT_EQ(last.Text(9, 30, 5), "     ");
  }
}

}  // namespace
}  // namespace mail
