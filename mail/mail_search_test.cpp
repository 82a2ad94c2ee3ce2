// Tests of the data string search driven by keys: its window, which
// messages open in the editor and in which order, the passes over current
// and old mail, Esc typed ahead, a hit saved, and a hit that another
// station removed before the save.
#include "mail/mail_search.h"

#include <gtest/gtest.h>

#include "kit/record_browser.h"
#include "mail/main_menu.h"
#include "mail/message_testing.h"
#include "platform/keyboard.h"
#include "support/key_input.h"

namespace mail {
namespace {

using Frame = testing::FrameRecorder::Frame;
using testing::HookedKeyboard;

class MailSearchTest : public testing::MessageTest {
 protected:
  // Stores the messages and counts them as the menu would.
  void Count() { CountMailboxMail(jones); }
  // Leaves the editor on a hit unchanged; the pause keeps the next key from
  // being taken as typed ahead (the last hit needs none).
  void LeaveHit(bool last = false) {
    host.keys.Key(support::kKeyEsc);
    if (!last) host.keys.Pause(1);
  }
  void LeaveHits(size_t n) {
    for (size_t i = 0; i < n; ++i) LeaveHit(i + 1 == n);
  }
  // The topics of the messages opened in the editor, in order.
  std::vector<std::string> Opened() const {
    std::vector<std::string> topics;
    std::string last;
    for (const Frame& frame : recorder.frames) {
      const std::string row = Row(frame, 24);
      const size_t at = row.find(" Topic: ");
      const std::string topic =
          at == std::string::npos ? "" : row.substr(at + 8, row.find(' ', at + 8) - at - 8);
      if (!topic.empty() && topic != last) topics.push_back(topic);
      last = topic;
    }
    return topics;
  }
};

TEST_F(MailSearchTest, CaseHeaderFieldsAndTextOfATable) {
  StoreFull(jones, kCurrentMail, "A", "nothing here");
  StoreFull(jones, kCurrentMail, "B", "please Call back");            // text, mixed case
  StoreFull(jones, kCurrentMail, "CALLS", "in the topic and text: call");  // opened once
  StoreFull(jones, kOldMail, "D", "old text", 33736, "14:05", "CALLER");  // taken-by
  StoreFull(jones, kOldMail, "E", "no");
  StoreFull(MakeMailboxKey("ADAMS", "010000"), kCurrentMail, "F", "call");  // another mailbox
  Count();
  host.keys.Text("call\r");
  LeaveHits(3);
  Run([] { SearchMailbox(); });
  EXPECT_EQ(Opened(), (std::vector<std::string>{"B", "CALLS", "D"}));
  // The search window as it asked.
  const Frame* asked = FrameWith("[ Data String Search ]", 22);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->Text(23, 18, 21), "Enter String to Find:");
  EXPECT_EQ(asked->Attr(23, 18), 0x1E);
  EXPECT_EQ(asked->Attr(22, 15), 0x17);
  EXPECT_EQ(asked->Attr(25, 17), 0x07) << "no shadow: the screen below";
  EXPECT_EQ(asked->Attr(23, 39), 0x70);
  EXPECT_NE(recorder.Find("CALL", 23, 39), nullptr) << "typed in upper case";
  const Frame* busy = FrameWith("Searching...", 25);
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->Text(25, 3, 12), "Searching...");
  EXPECT_EQ(busy->Attr(25, 3), 0xF0);
  EXPECT_EQ(busy->Attr(25, 1), 0x70);
  // The mailbox key and the time are searched too: every message here.
  host.keys.Text("jones\r");
  LeaveHits(5);
  Run([] { SearchMailbox(); });
  EXPECT_EQ(Opened(), (std::vector<std::string>{"A", "B", "CALLS", "D", "E"}));
  host.keys.Text("14:05\r");
  LeaveHits(5);
  Run([] { SearchMailbox(); });
  EXPECT_EQ(Opened().size(), 5u);
}

TEST_F(MailSearchTest, TheLengthWordIsSearchedAsRead) {
  // 462 text bytes: a record of 638 bytes, 027Eh, whose low byte is "~".
  StoreFull(jones, kCurrentMail, "LONG", std::string(461, 'x'));
  StoreFull(jones, kCurrentMail, "SHORT", std::string(460, 'x'));
  Count();
  host.keys.Text("~\r");
  LeaveHits(1);
  Run([] { SearchMailbox(); });
  EXPECT_EQ(Opened(), std::vector<std::string>{"LONG"});
}

TEST_F(MailSearchTest, ThePassesFollowTheCounts) {
  const struct {
    const char* name;
    int current, old;
    std::vector<std::string> opened;
  } cases[] = {
      {"old only", 0, 3, {"O0", "O1", "O2"}},
      {"current only", 2, 0, {"C0", "C1"}},
      {"both", 1, 1, {"C0", "O0"}},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string box = NewMailbox("BOX" + std::to_string(++i));
    for (int n = 0; n < c.current; ++n) StoreFull(box, kCurrentMail, "C" + std::to_string(n), "hit");
    for (int n = 0; n < c.old; ++n) StoreFull(box, kOldMail, "O" + std::to_string(n), "hit");
    CountMailboxMail(box);
    host.keys.Text("hit\r");
    LeaveHits(c.opened.size());
    Run([] { SearchMailbox(); });
    EXPECT_EQ(Opened(), c.opened);
  }
  // No mail at all: nothing is asked.
  NewMailbox("EMPTY");
  CountMailboxMail(MakeMailboxKey("EMPTY", "010000"));
  Run([] { SearchMailbox(); });
  EXPECT_EQ(FrameWith("Searching...", 25), nullptr);
}

TEST_F(MailSearchTest, EscOrAnEmptyStringSearchesNothing) {
  StoreFull(jones, kCurrentMail, "A", "text");
  Count();
  for (const char* keys : {"text\x1B", "\r"}) {
    host.keys.Text(keys);
    Run([] { SearchMailbox(); });
    EXPECT_EQ(FrameWith("Searching...", 25), nullptr);
  }
}

TEST_F(MailSearchTest, EscTypedAheadEndsThePassButNotTheSearch) {
  StoreFull(jones, kCurrentMail, "C0", "hit");
  StoreFull(jones, kCurrentMail, "C1", "hit");
  StoreFull(jones, kOldMail, "O0", "hit");
  StoreFull(jones, kOldMail, "O1", "hit");
  Count();
  // The editor's Esc on the first hit, then an Esc typed ahead.
  host.keys.Text("hit\r").Key(support::kKeyEsc).Key(support::kKeyEsc);
  LeaveHits(2);  // O0, O1
  Run([] { SearchMailbox(); });
  EXPECT_EQ(Opened(), (std::vector<std::string>{"C0", "O0", "O1"}));
}

TEST_F(MailSearchTest, AHitSavedInTheEditorIsWrittenBackAndTheSearchGoesOn) {
  const int32_t first = StoreFull(jones, kCurrentMail, "C0", "hit");
  StoreFull(jones, kCurrentMail, "C1", "hit");
  Count();
  host.keys.Text("hit\r").Extended(platform::kScanEnd).Text(" and more")
      .Extended(platform::kScanF1).Pause(1);
  LeaveHits(1);
  Run([] { SearchMailbox(); });
  EXPECT_EQ(Opened(), (std::vector<std::string>{"C0", "C1"}));
  const MessageRecord message = Stored(first);
  EXPECT_EQ(Text(message), "hit and more");
  EXPECT_EQ(message.TextLength, 13);
  EXPECT_EQ(StoredBytes(first).size(), 176u + 13);
}

TEST_F(MailSearchTest, AHitRemovedMeanwhileIsNotWrittenBack) {
  const int32_t first = StoreFull(jones, kCurrentMail, "C0", "hit");
  Count();
  std::string there;
  host.keys.Text("hit\r").Text("x").Extended(platform::kScanF1).Pause(1).Key(' ');
  // While the hit is in the editor another station removes it.
  HookedKeyboard keyboard(host.keys, 5, [&] {
    RemoveCurrent(first, jones);
    there = StoredBytes(first);
  });
  platform::SetKeyboard(&keyboard);
  Run([] { SearchMailbox(); });
  platform::SetKeyboard(&host.keys);
  EXPECT_EQ(StoredBytes(first), there);
  const Frame* error = FrameWith(kit::kTextRecordGone, 3);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(Row(*error, 2).find("E L E C T R O N I C"), std::string::npos);
}

}  // namespace
}  // namespace mail
