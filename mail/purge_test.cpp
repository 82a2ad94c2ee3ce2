// Tests of the purge: removed mail dropped with every other message kept
// on its keys, the refusal beside another station, and a purge killed at
// any write that the next start recovers without losing a message.
#include "mail/purge.h"

#include <gtest/gtest.h>

#include <map>

#include "mail/mail_testing.h"
#include "mail/main_menu.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/processes.h"
#include "store/coordination/network.h"
#include "store/test_fixture.h"
#include "support/key_input.h"

namespace mail {
namespace {

using platform::testing::ChildProcess;
using platform::testing::FaultyFiles;
using platform::testing::FileCall;
using testing::MailTest;
using Entries = std::vector<std::pair<std::string, int32_t>>;

class PurgeTest : public MailTest {
 protected:
  void SetUp() override {
    platform::SetFiles(&files);
    MailTest::SetUp();
    platform::SetShell(nullptr);
    ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
    StoreUser("JONES", "010000");
    StoreUser("SMITH", "010000");
    // Five messages; the second and the fourth removed as the mail list
    // removes them (marked, key dropped); the fifth moved to old mail.
    const std::pair<const std::string*, uint8_t> messages[] = {
        {&jones, kCurrentMail}, {&jones, kCurrentMail}, {&smith, kCurrentMail},
        {&smith, kCurrentMail}, {&jones, kOldMail}};
    int n = 0;
    for (const auto& [mailbox, state] : messages) {
      StoreMessage(*mailbox, state, "message " + std::to_string(++n));
    }
    Remove(2, jones);
    Remove(4, smith);
  }
  void TearDown() override {
    MailTest::TearDown();
    platform::SetFiles(nullptr);
  }

  static void Remove(int32_t record, const std::string& mailbox) {
    const FileBlock file = TheMailState().MessageFile;
    MessageRecord message{};
    uint16_t length = 0;
    GetVariableRecord(file, record, &message, length, sizeof message);
    message.RecordStatus = kRemovedRecord;
    PutVariableRecord(file, record, &message, length);
    DeleteKey(file, kCurrentMailKey, record, mailbox);
    ASSERT_TRUE(StoreOk()) << StoreError();
  }

  // Every live message by its topic: (key number, mailbox) of its entry.
  std::map<std::string, std::pair<int16_t, std::string>> Messages() {
    std::map<std::string, std::pair<int16_t, std::string>> found;
    const FileBlock file = TheMailState().MessageFile;
    for (int16_t key = kCurrentMailKey; key <= kMessageKeys; ++key) {
      for (const auto& [mailbox, record] : Entries(file, key)) {
        MessageRecord message{};
        uint16_t length = 0;
        GetVariableRecord(file, record, &message, length, sizeof message);
        EXPECT_TRUE(StoreOk()) << StoreError();
        EXPECT_EQ(message.RecordStatus, kLiveRecord);
        found[message.Topic.str()] = {key, mailbox};
      }
    }
    return found;
  }

  const std::map<std::string, std::pair<int16_t, std::string>> kept = {
      {"TOPIC message 1", {kCurrentMailKey, MakeMailboxKey("JONES", "010000")}},
      {"TOPIC message 3", {kCurrentMailKey, MakeMailboxKey("SMITH", "010000")}},
      {"TOPIC message 5", {kOldMailKey, MakeMailboxKey("JONES", "010000")}},
  };
  store_testing::NoSyncFiles files;
  const std::string jones = MakeMailboxKey("JONES", "010000");
  const std::string smith = MakeMailboxKey("SMITH", "010000");
};

TEST_F(PurgeTest, F8AfterTheMasterPasswordDropsRemovedMailAndKeepsTheRest) {
  TheConfiguration().MasterPassword = "SECRET";
  SaveConfiguration();
  const FileBlock before = TheMailState().MessageFile;
  const int32_t current = UsedKeys(before, kCurrentMailKey);
  const int32_t old = UsedKeys(before, kOldMailKey);
  host.keys.Extended(platform::kScanF8).Text("WRONG\r");  // refused: nothing purged
  host.keys.Extended(platform::kScanF8).Text("secret\r");
  host.keys.Key(support::kKeyEsc);
  ASSERT_EQ(host.RunToEnd([] { MainMenu(); }), std::nullopt);
  EXPECT_TRUE(host.keys.empty());

  const FileBlock file = TheMailState().MessageFile;
  ASSERT_FALSE(file.IsNil());
  EXPECT_EQ(UsedRecords(file), 3);
  EXPECT_EQ(Messages(), kept);
  // Dense record numbers: the three messages fill slots 1 to 3.
  std::vector<int32_t> records;
  for (int16_t key = kCurrentMailKey; key <= kOldMailKey; ++key) {
    for (const auto& entry : Entries(file, key)) records.push_back(entry.second);
  }
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(UsedKeys(file, kCurrentMailKey), current);
  EXPECT_EQ(UsedKeys(file, kOldMailKey), old);
  EXPECT_EQ(UsedKeys(TheMailState().UserFile, kUserKey), 2);

  const testing::FrameRecorder::Frame* banner = nullptr;
  for (const auto& frame : recorder.frames) {
    if (frame.Text(1, 1, 80).find("PURGING MAIL FILES") != std::string::npos) {
      banner = &frame;
      break;
    }
  }
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->Text(3, 1, 80), std::string(80, ' ')) << "a cleared screen";
  const auto* standing = recorder.Find("Stand-By.....", 15, 3);
  ASSERT_NE(standing, nullptr);
  EXPECT_EQ(standing->Attr(15, 3), 0x01);
  EXPECT_EQ(standing->Text(10, 2, 19), "Records read ----> ") << "the rebuild showed progress";
  // Stood for 2 seconds, then the menu came back.
  const testing::FrameRecorder::Frame* after = nullptr;
  for (const auto& frame : recorder.frames) {
    if (&frame > standing && frame.Text(6, 10, 16) == "[ MENU OPTIONS ]") {
      after = &frame;
      break;
    }
  }
  ASSERT_NE(after, nullptr);
  EXPECT_GE(after->at_ms - standing->at_ms, 2000u);

  ControlMessageFile(kCloseFile);
  const store_testing::FormatCheck check = store_testing::FormatChecker(dir.File("QX7800"), true).Run();
  EXPECT_EQ(check.error, "");
  EXPECT_EQ(check.leaked_sections, 0);
}

TEST_F(PurgeTest, RefusedWhileAnotherStationHasTheMessageFileOpen) {
  // This program as station 1 of a network.
  ControlMessageFile(kCloseFile);
  ControlUserFile(kCloseFile);
  ResetStoreForTests();
  host.environment.variables["WORKSTATION"] = "1";
  ASSERT_EQ(InitStore(2, kBufferLimitFlag), 8);
  ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  // What every open of the file block at another station holds.
  platform::FileHandle other = platform::kNoHandle;
  ASSERT_TRUE(platform::Files()
                  .Open(dir.File("QX7800.DIA"), platform::Access::kReadWrite, true, &other)
                  .ok());
  ASSERT_TRUE(platform::Files().Lock(other, kInUseLockOffset, 1, true).ok());
  host.keys.Key(' ');  // the system error window
  ASSERT_EQ(host.RunToEnd([] { PurgeMailFiles(); }), std::nullopt);
  EXPECT_TRUE(host.keys.empty());
  ASSERT_TRUE(platform::Files().Close(other).ok());

  const auto* error = recorder.Find("Caution, the following error has occurred.....", 5, 15);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->Text(10, 13, 55).find("Files [" + dir.File("QX7800") + "]"),
            std::string::npos);
  EXPECT_NE(recorder.Find("Stand-By.....", 15, 3), nullptr);
  // Nothing changed: the file block is open again with the removed mail.
  const FileBlock file = TheMailState().MessageFile;
  ASSERT_FALSE(file.IsNil());
  EXPECT_EQ(UsedRecords(file), 5);
  EXPECT_EQ(Messages(), kept);
}

// The purge killed at each write, rename, creation and deletion in turn:
// the next start either opens the message file as it was or as purged, or
// asks for the rebuild, which brings back every message.
TEST_F(PurgeTest, KilledAtAnyPointLosesNoMessage) {
  ControlMessageFile(kCloseFile);
  ControlUserFile(kCloseFile);
  const std::string saved = platform::testing::ReadFileBytes(dir.File("QX7800.DAT"));
  const std::string saved_index = platform::testing::ReadFileBytes(dir.File("QX7800.IDX"));
  int runs = 0;
  for (FileCall call : {FileCall::kWrite, FileCall::kRename, FileCall::kCreate,
                        FileCall::kDelete, FileCall::kCommit}) {
    for (uint64_t at = 1;; ++at) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + " at " +
                   std::to_string(at));
      platform::testing::WriteFileBytes(dir.File("QX7800.DAT"), saved);
      platform::testing::WriteFileBytes(dir.File("QX7800.IDX"), saved_index);
      ChildProcess child([&] {
        FaultyFiles killing(files);
        platform::SetFiles(&killing);
        ControlMessageFile(kOpenFile);
        if (TheMailState().MessageFile.IsNil()) return 2;
        killing.KillAtNth(call, at);
        PurgeMailFiles();
        return 0;
      });
      const int result = child.Wait(20000);
      ++runs;
      if (result == 0) break;  // the purge made fewer calls of this kind
      ASSERT_EQ(result, platform::testing::kKilledBySignal);

      ResetStoreForTests();
      ResetMailState();
      ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
      host.keys.Clear();
      host.keys.Key('Y');  // the rebuild question, when it comes
      ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
      host.keys.Clear();
      EXPECT_EQ(Messages(), kept);
      // Removed mail is the mail program's mark, not a state of the store:
      // the format holds once the purge has dropped it.
      const bool purged = UsedRecords(TheMailState().MessageFile) == 3;
      ControlMessageFile(kCloseFile);
      ControlUserFile(kCloseFile);
      if (purged) {
        EXPECT_EQ(store_testing::FormatChecker(dir.File("QX7800"), true).Run().error, "");
      }
      EXPECT_FALSE(platform::FileExists(dir.File("QX7800.SAV")));
    }
  }
  EXPECT_GT(runs, 20);
}

}  // namespace
}  // namespace mail
