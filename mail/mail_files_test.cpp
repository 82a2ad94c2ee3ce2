// Tests of opening, creating, closing and rebuilding the mail file set.
#include "mail/mail_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "mail/mail_testing.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/processes.h"
#include "store/rebuild/rebuild.h"
#include "store/test_fixture.h"
#include "support/key_input.h"

namespace mail {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
using testing::MailTest;

class MailFilesTest : public MailTest {};

TEST_F(MailFilesTest, FirstStartCreatesBothFileBlocksAndOpensThem) {
  ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  MailProgramState& state = TheMailState();
  for (const char* file : {"QX7800.DAT", "QX7800.IDX", "QX7800U.DAT", "QX7800U.IDX"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.File(file))) << file;
  }
  EXPECT_EQ(RecordLength(state.MessageFile), kMessageSectionLength);
  EXPECT_EQ(RecordLength(state.UserFile), kUserRecordLength);
  // Three message keys with duplicates, one user key without.
  EXPECT_EQ(UsedKeys(state.MessageFile, 3), 0);
  EXPECT_TRUE(StoreOk());
  (void)UsedKeys(state.MessageFile, 4);
  EXPECT_FALSE(StoreOk());
  StoreMessage("A", kCurrentMail, "one");
  StoreMessage("A", kCurrentMail, "two");
  StoreUser("SMITH", "010000");
  int32_t record = 0;
  AddRecord(state.UserFile, record, &state.User);
  AddKey(state.UserFile, kUserKey, record, MakeMailboxKey("SMITH", "010000"));
  EXPECT_EQ(StoreError(), kDuplicateKey);

  ASSERT_EQ(host.RunToEnd([&] {
              ControlMessageFile(kCloseFile);
              ControlUserFile(kCloseFile);
            }),
            std::nullopt);
  EXPECT_TRUE(state.MessageFile.IsNil());
  EXPECT_TRUE(state.UserFile.IsNil());
  // Opened again, the files keep what was stored; no error window was shown.
  ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  EXPECT_EQ(UsedKeys(state.MessageFile, kCurrentMailKey), 2);
  EXPECT_EQ(UsedKeys(state.UserFile, kUserKey), 1);
  EXPECT_EQ(recorder.Find("System Error", 4, 30), nullptr);
}

// The user file with its index deleted: the rebuild question comes up.
class RebuildQuestionTest : public MailTest {
 protected:
  void DamageUserIndex() {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename() != "QX7800.CFG") std::filesystem::remove(entry.path());
    }
    ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
    StoreUser("SMITH", "010000");
    StoreUser("JONES", "020000");
    ControlUserFile(kCloseFile);
    ASSERT_TRUE(std::filesystem::remove(dir.File("QX7800U.IDX")));
  }
  // Opens the user file with key queued for the rebuild question, written
  // from row 15 on; true when the question was asked.
  bool OpenUsersAnswering(uint8_t key) {
    recorder.frames.clear();
    platform::TheScreen().Window(1, 1, 80, 25);
    platform::TheScreen().GotoXY(1, 14);
    host.keys.Key(key);
    EXPECT_EQ(host.RunToEnd([&] { ControlUserFile(kOpenFile); }), std::nullopt);
    return recorder.Find("Do you wish to Rebuild  ? [Y/N]", 17, 1) != nullptr;
  }
};

TEST_F(RebuildQuestionTest, YesOrEnterRebuildsAnyOtherKeyLeavesTheFileBlockClosed) {
  struct Case {
    uint8_t key;
    bool rebuilds;
  };
  const Case cases[] = {{'Y', true}, {'y', true}, {support::kKeyEnter, true},
                        {'N', false}, {support::kKeyEsc, false}, {' ', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    DamageUserIndex();
    EXPECT_TRUE(OpenUsersAnswering(c.key));
    ASSERT_FALSE(recorder.frames.empty());
    const auto& asked = recorder.frames.front();
    EXPECT_EQ(asked.Text(15, 1, UserFileName().size() + 34),
              UserFileName() + " Index Files appear to be Corrupt!");
    EXPECT_EQ(asked.Text(16, 1, 35), "Rebuilding of files is recommended.");
    EXPECT_EQ(asked.Text(17, 1, 31), "Do you wish to Rebuild  ? [Y/N]");
    const FileBlock users = TheMailState().UserFile;
    EXPECT_EQ(users.IsNil(), !c.rebuilds);
    if (c.rebuilds) {
      // The progress display's last lines, and the keys as adding entered them.
      EXPECT_EQ(host.Text(8, 2, 22), "Working on key -->   1");
      EXPECT_EQ(host.Text(10, 2, 26), "Records read ---->       2");
      EXPECT_EQ(host.Text(12, 2, 26), "Records written ->       2");
      EXPECT_EQ(host.Attr(12, 2), 0x07);
      EXPECT_EQ(Entries(users, kUserKey),
                (std::vector<std::pair<std::string, int32_t>>{
                    {MakeMailboxKey("JONES", "020000"), 2},
                    {MakeMailboxKey("SMITH", "010000"), 1}}));
      ControlUserFile(kCloseFile);
    }
    ControlMessageFile(kCloseFile);
    ResetMailState();
  }
}

// Whatever defect the open finds, the rebuild question comes up, and the
// rebuild brings the users back.
TEST_F(RebuildQuestionTest, EveryDefectAtOpenLeadsToTheRebuild) {
  const auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(std::string& data, std::string& index)> damage;
  };
  const Case cases[] = {
      {"index without its last page", [](std::string&, std::string& i) { i.pop_back(); }},
      {"index cut inside its header", [](std::string&, std::string& i) { i.resize(12); }},
      {"garbled index header", [&](std::string&, std::string& i) { put32(i, 12, 7); }},
      {"garbled data header", [](std::string& d, std::string&) { d[16] = char(200); }},
      {"record length above the user record's",
       [&](std::string& d, std::string&) {
         put32(d, 8, 1);
         put32(d, 12, 183);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DamageUserIndex();
    RebuildFileBlock(UserFileName(), kUserRecordLength, kUserKeys,
                     KeyDescriptions{{{kMailKeyLength, false}}}, BuildUserKey);
    ASSERT_TRUE(StoreOk()) << StoreError();
    std::string data = ReadFileBytes(dir.File("QX7800U.DAT"));
    std::string index = ReadFileBytes(dir.File("QX7800U.IDX"));
    c.damage(data, index);
    WriteFileBytes(dir.File("QX7800U.DAT"), data);
    WriteFileBytes(dir.File("QX7800U.IDX"), index);
    EXPECT_TRUE(OpenUsersAnswering('Y'));
    EXPECT_EQ(recorder.Find("System Error", 4, 30), nullptr);
    const FileBlock users = TheMailState().UserFile;
    ASSERT_FALSE(users.IsNil());
    EXPECT_EQ(RecordLength(users), kUserRecordLength);
    EXPECT_EQ(Entries(users, kUserKey).size(), 2u);
    ControlUserFile(kCloseFile);
    ControlMessageFile(kCloseFile);
    ResetMailState();
  }
}

// The rebuild of a 35-user file killed at each of its writes in turn (a
// child process that dies at that write): the next start never opens an
// empty user file nor shows an error at every start, but offers the
// rebuild, and all 35 users come back.
TEST_F(RebuildQuestionTest, ARebuildKilledAtAnyWriteIsOfferedAgain) {
  store_testing::NoSyncFiles files;  // no flush to disk: the test makes many rebuilds
  platform::SetFiles(&files);
  struct Restore {
    ~Restore() { platform::SetFiles(nullptr); }
  } restore;
  ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  for (int i = 0; i < 35; ++i) StoreUser("USER" + std::to_string(i), "010000");
  ControlUserFile(kCloseFile);
  ControlMessageFile(kCloseFile);
  const std::string users = ReadFileBytes(dir.File("QX7800U.DAT"));
  int kill_at = 1;
  for (;; ++kill_at) {
    SCOPED_TRACE(kill_at);
    for (const char* extension : {".IDX", ".DIA", ".SAV", ".MSG"}) {
      std::filesystem::remove(dir.File(std::string("QX7800U") + extension));
    }
    WriteFileBytes(dir.File("QX7800U.DAT"), users);
    platform::testing::ChildProcess child([&] {
      platform::testing::FaultyFiles killing(files);
      killing.KillAtNth(platform::testing::FileCall::kWrite, kill_at);
      platform::SetFiles(&killing);
      return host.RunToEnd([&] { ControlUserFile(kRebuildFile); }) ? 1 : 0;
    });
    const int result = child.Wait(20000);
    if (result == 0) break;  // the rebuild and open made fewer writes
    ASSERT_EQ(result, platform::testing::kKilledBySignal);
    // Only a kill after the rebuild's last write leaves a file block that
    // opens as it is.
    const bool asked = OpenUsersAnswering('Y');
    EXPECT_TRUE(asked || host.keys.empty());
    if (!asked) host.keys.Clear();
    EXPECT_EQ(recorder.Find("System Error", 4, 30), nullptr);
    const FileBlock opened = TheMailState().UserFile;
    ASSERT_FALSE(opened.IsNil());
    EXPECT_EQ(UsedRecords(opened), 35);
    EXPECT_EQ(Entries(opened, kUserKey).size(), 35u);
    ControlUserFile(kCloseFile);
  }
  EXPECT_GT(kill_at, 35);
}

TEST_F(MailFilesTest, RebuildGivesEachMessageOneEntryByItsState) {
  ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  const std::string key = MakeMailboxKey("SMITH", "010000");
  StoreMessage(key, kCurrentMail, "new");
  StoreMessage(key, kOldMail, "old");
  const int32_t removed = StoreMessage(key, kCurrentMail, "removed");
  MessageRecord& message = TheMailState().Message;
  uint16_t length = 0;
  GetVariableRecord(TheMailState().MessageFile, removed, &message, length,
                    kMessageBufferLength);
  message.RecordStatus = kRemovedRecord;
  PutVariableRecord(TheMailState().MessageFile, removed, &message, length);
  DeleteKey(TheMailState().MessageFile, kCurrentMailKey, removed, key);
  ASSERT_TRUE(StoreOk());

  ASSERT_EQ(host.RunToEnd([&] { ControlMessageFile(kRebuildFile); }), std::nullopt);
  const FileBlock messages = TheMailState().MessageFile;
  ASSERT_FALSE(messages.IsNil());
  EXPECT_EQ(UsedRecords(messages), 2);
  EXPECT_EQ(Entries(messages, kCurrentMailKey),
            (std::vector<std::pair<std::string, int32_t>>{{key, 1}}));
  EXPECT_EQ(Entries(messages, kOldMailKey),
            (std::vector<std::pair<std::string, int32_t>>{{key, 2}}));
  EXPECT_EQ(UsedKeys(messages, 3), 0);
}

}  // namespace
}  // namespace mail
