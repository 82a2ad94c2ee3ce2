// The mail list beside another workstation (network type 2, a real second
// process on the same data directory): mail taken there shows in the open
// list within one poll, and a message that station removed or moved after
// this one read it is not written back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/record_browser.h"
#include "mail/mail_files.h"
#include "mail/mail_list.h"
#include "mail/mail_search.h"
#include "mail/main_menu.h"
#include "mail/message_testing.h"
#include "platform/clock.h"
#include "platform/testing/processes.h"
#include "support/key_input.h"

namespace mail {
namespace {

using platform::testing::ChildProcess;
using testing::HookedKeyboard;

constexpr uint32_t kTimeoutMs = 20000;
enum : int { kDone = 0, kNoStore = 10, kNoOpen, kFailed };

class MailStationsTest : public testing::MessageTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    host.environment.variables["WORKSTATION"] = "1";
    ResetStoreForTests();
    ASSERT_EQ(InitStore(2, kBufferLimitFlag), 8);
    ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
    Locked([&] { StoreUser("JONES", "010000"); });
    SelectMailbox(jones);
  }
  // Stores made by the test itself need the write locks in network use.
  void Locked(const std::function<void()>& stores) {
    const FileBlock users = TheMailState().UserFile;
    LockFileBlock(users);
    LockFileBlock(messages());
    stores();
    UnlockFileBlock(messages());
    UnlockFileBlock(users);
  }
  // Station 2 in a process of its own: opens the message file block and
  // makes one change under its lock, as the mail program there would.
  static int OtherStation(const std::function<void(FileBlock)>& change) {
    platform::SetClock(nullptr);  // lock and open waits in real time
    ResetStoreForTests();
    platform::testing::FakeEnvironment environment;
    environment.variables["WORKSTATION"] = "2";
    platform::SetEnvironment(&environment);
    if (InitStore(2, kBufferLimitFlag) <= 0) return kNoStore;
    FileBlock file;
    do {
      OpenFileBlock(file, MessageFileName(), false, false, true, true);
    } while (StoreError() == kLockPreventsOpen);
    if (!StoreOk() || !AllocVariableBuffer(file)) return kNoOpen;
    do {
      LockFileBlock(file);
    } while (StoreError() == kLockFailed);
    if (!StoreOk()) return kFailed;
    change(file);
    const bool changed = StoreOk();
    UnlockFileBlock(file);
    CloseFileBlock(file);
    return changed && StoreOk() ? kDone : kFailed;
  }
  // Runs the other station's change to its end, in real time.
  static void AtTheOtherStation(const std::function<void(FileBlock)>& change) {
    ChildProcess station([&] { return OtherStation(change); });
    ASSERT_EQ(station.Wait(kTimeoutMs), kDone);
  }
};

TEST_F(MailStationsTest, MailTakenAtTheOtherStationShowsWithinOnePoll) {
  Locked([&] { StoreFull(jones, kCurrentMail, "FIRST", "one"); });
  const std::string box = jones;
  // The list is up; at the first key the other station takes a message.
  host.keys.Key('x').Pause(6000).Key(support::kKeyEsc);
  HookedKeyboard keyboard(host.keys, 1, [&] {
    AtTheOtherStation([&](FileBlock file) {
      MessageRecord message{};
      message.MailState = kCurrentMail;
      message.MailboxKey = box;
      message.Topic = "FROM STATION 2";
      message.MessageText[0] = kTextEnd;
      message.TextLength = 1;
      int32_t record = 0;
      AddVariableRecord(file, record, &message, kMessageHeaderLength + 1);
      if (StoreOk()) AddKey(file, kCurrentMailKey, record, box);
    });
  });
  platform::SetKeyboard(&keyboard);
  Run([] { ReadMail(kCurrentMailList); });
  platform::SetKeyboard(&host.keys);
  const testing::FrameRecorder::Frame* shown = FrameWith("FROM STATION 2", 9);
  ASSERT_NE(shown, nullptr) << "the new message never showed";
  // Within one poll of 90 ticks (4945 ms) after the key.
  const testing::FrameRecorder::Frame* before = FrameWith("FIRST", 8);
  ASSERT_NE(before, nullptr);
  EXPECT_LE(shown->at_ms - before->at_ms, 5000u);
}

TEST_F(MailStationsTest, AMessageRemovedOrMovedThereIsNotWrittenBackHere) {
  const struct {
    const char* name;
    const char* answers;  // Del's questions here: remove, or move
    bool remove_there;
  } cases[] = {
      {"removed there, moved here", "YY", true},
      {"moved there, removed here", "YN", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string box;
    int32_t record = 0, second = 0;
    Locked([&] {
      box = NewMailbox("BOX" + std::to_string(++i));
      record = StoreFull(box, kCurrentMail, "FIRST", "one");
      second = StoreFull(box, kCurrentMail, "SECOND", "two");
    });
    std::string there;
    host.keys.Extended(platform::kScanDel).Text(c.answers).Key(support::kKeyEsc);
    // Before the first answer the other station changes the message.
    HookedKeyboard keyboard(host.keys, 3, [&] {
      AtTheOtherStation([&](FileBlock file) {
        MessageRecord message{};
        uint16_t length = 0;
        GetVariableRecord(file, record, &message, length, sizeof message);
        if (c.remove_there) {
          message.RecordStatus = kRemovedRecord;
        } else {
          message.MailState = kOldMail;
        }
        if (StoreOk()) PutVariableRecord(file, record, &message, length);
        if (StoreOk()) DeleteKey(file, kCurrentMailKey, record, box);
        if (StoreOk() && !c.remove_there) AddKey(file, kOldMailKey, record, box);
      });
      there = StoredBytes(record);
    });
    platform::SetKeyboard(&keyboard);
    Run([] { ReadMail(kCurrentMailList); });
    platform::SetKeyboard(&host.keys);
    EXPECT_EQ(StoredBytes(record), there) << "written back over the other station's change";
    EXPECT_EQ(RecordsOf(kCurrentMailKey, box), std::vector<int32_t>{second});
    EXPECT_EQ(RecordsOf(kOldMailKey, box),
              c.remove_there ? std::vector<int32_t>{} : std::vector<int32_t>{record});
    EXPECT_NE(FrameWith(kit::kTextRecordGone, 15), nullptr);
  }
}

// A hit saved while the other station changed the index: the lock's
// refresh drops this station's place in the index, and the search goes on
// from the entry it was on.
TEST_F(MailStationsTest, TheSearchGoesOnAfterASaveWhileTheOtherStationChangedTheIndex) {
  int32_t first = 0;
  Locked([&] {
    first = StoreFull(jones, kCurrentMail, "C0", "hit");
    StoreFull(jones, kCurrentMail, "C1", "hit");
    StoreFull(jones, kCurrentMail, "C2", "hit");
  });
  CountMailboxMail(jones);
  // The list was open before (its source turns the index's resume off).
  host.keys.Key(support::kKeyEsc);
  host.keys.Text("hit\r").Text("x").Extended(platform::kScanF1).Pause(1);
  host.keys.Key(support::kKeyEsc).Pause(1);  // C1
  host.keys.Key(support::kKeyEsc);            // C2
  // In the first hit's editor, before F1, the other station takes a
  // message for another mailbox.
  HookedKeyboard keyboard(host.keys, 7, [&] {
    AtTheOtherStation([&](FileBlock file) {
      MessageRecord message{};
      message.MailState = kCurrentMail;
      message.MailboxKey = MakeMailboxKey("ADAMS", "010000");
      message.MessageText[0] = kTextEnd;
      message.TextLength = 1;
      int32_t record = 0;
      AddVariableRecord(file, record, &message, kMessageHeaderLength + 1);
      if (StoreOk()) AddKey(file, kCurrentMailKey, record, message.MailboxKey.view());
    });
  });
  platform::SetKeyboard(&keyboard);
  Run([] {
    ReadMail(kCurrentMailList);
    SearchMailbox();
  });
  platform::SetKeyboard(&host.keys);
  EXPECT_EQ(Text(Stored(first)), "xhit");
  for (const char* topic : {" Topic: C1 ", " Topic: C2 "}) {
    EXPECT_NE(FrameWith(topic, 24), nullptr) << topic << " opened";
  }
}

}  // namespace
}  // namespace mail
