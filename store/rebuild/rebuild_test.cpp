// The rebuild of fixed and variable file blocks: copy and index phases, the
// message file, interrupted and failed rebuilds, the copy to another drive.
#include "store/rebuild/rebuild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/heap.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/processes.h"
#include "platform/testing/test_host.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::FaultyFiles;
using platform::testing::FileCall;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
using store_testing::FormatChecker;
using store_testing::MakeKeys;
using store_testing::StoreTest;

// The mail program's two file blocks.
constexpr int32_t kUserLength = 122;
constexpr int32_t kSection = 512;
const KeyDescriptions kUserKeys = MakeKeys({{25, false}});
const KeyDescriptions kMessageKeys = MakeKeys({{25, true}, {25, true}, {25, true}});

std::string PString(const std::string& text) { return std::string(1, char(text.size())) + text; }
std::string FromPString(const void* at) {
  const auto* p = static_cast<const char*>(at);
  return std::string(p + 1, static_cast<uint8_t>(p[0]));
}
std::string MailboxKey(const std::string& name, const std::string& address) {
  std::string key = name;
  key.resize(19, ' ');
  return key + address;
}

// A user record: status 0, the mailbox key at 4, the address at 30.
std::string User(const std::string& name, const std::string& address) {
  std::string r(kUserLength, '\0');
  const std::string key = PString(MailboxKey(name, address));
  r.replace(4, key.size(), key);
  r.replace(30, address.size() + 1, PString(address));
  r[100] = '\r';  // a control character the dump must keep
  return r;
}
std::string UserKey(const void* record, int16_t key) {
  return key == 1 ? FromPString(static_cast<const char*>(record) + 4) : "";
}

// A message record: status 0, the mail state at 4, the mailbox key at 5,
// the text length at 174, the text from 176 ended by 26.
std::string Message(char state, const std::string& key, size_t text_length, char fill = 'x') {
  std::string r(176 + text_length, fill);
  r.replace(0, 176, 176, '\0');
  r[4] = state;
  const std::string k = PString(key);
  r.replace(5, k.size(), k);
  r[174] = char(text_length & 0xFF);
  r[175] = char(text_length >> 8);
  r.back() = 26;
  return r;
}
std::string MessageKey(const void* record, int16_t key) {
  const auto* p = static_cast<const char*>(record);
  if ((key == 1 && p[4] == 'N') || (key == 2 && p[4] == 'O')) return FromPString(p + 5);
  return "";
}

int32_t I32(const std::string& bytes, size_t at) {
  return GetLeI32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}
// Section fields of a message file's bytes.
void SetLink(std::string& data, size_t slot, size_t to) {
  PutLe32(reinterpret_cast<uint8_t*>(&data[(slot + 1) * kSection - 4]), static_cast<uint32_t>(to));
}
void SetCount(std::string& data, size_t slot, uint16_t count) {
  PutLe16(reinterpret_cast<uint8_t*>(&data[(slot + 1) * kSection - 6]), count);
}

class RebuildTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    TheRebuildSettings() = RebuildSettings{};
  }
  void TearDown() override {
    TheRebuildSettings() = RebuildSettings{};
    StoreTest::TearDown();
  }

  // A user file holding records (and their keys when with_keys).
  void MakeUsers(const std::vector<std::string>& users, bool with_keys = true) {
    CreateFileBlock(Path("U"), kUserLength, 1, kUserKeys);
    ASSERT_TRUE(StoreOk());
    FileBlock fb = Open("U");
    for (const std::string& user : users) {
      int32_t r = 0;
      AddRecord(fb, r, user.data());
      ASSERT_TRUE(StoreOk()) << StoreError();
      if (with_keys) AddKey(fb, 1, r, UserKey(user.data(), 1));
      ASSERT_TRUE(StoreOk()) << StoreError();
    }
    CloseFileBlock(fb);
  }
  void RebuildUsers(const std::string& name = "U") {
    RebuildFileBlock(Path(name), kUserLength, 1, kUserKeys, UserKey);
  }
  // A message file holding records; returns their record numbers.
  std::vector<int32_t> MakeMessages(const std::vector<std::string>& messages) {
    CreateFileBlock(Path("M"), kSection, 3, kMessageKeys);
    EXPECT_TRUE(StoreOk());
    FileBlock fb = Open("M", false);
    EXPECT_TRUE(AllocVariableBuffer(fb));
    std::vector<int32_t> numbers;
    for (const std::string& m : messages) {
      int32_t r = 0;
      AddVariableRecord(fb, r, m.data(), static_cast<uint16_t>(m.size()));
      EXPECT_TRUE(StoreOk()) << StoreError();
      numbers.push_back(r);
    }
    CloseFileBlock(fb);
    return numbers;
  }
  void RebuildMessages() {
    RebuildVariableFileBlock(Path("M"), kSection, 3, kMessageKeys, MessageKey);
  }
  // The live records of a fixed file, from its data file, in slot order.
  std::vector<std::string> FixedRecords(const std::string& name, int32_t length) {
    const std::string data = ReadFileBytes(Path(name + ".DAT"));
    std::vector<std::string> records;
    for (size_t at = length; at + length <= data.size(); at += length) {
      if (I32(data, at) == 0) records.push_back(data.substr(at, length));
    }
    return records;
  }
  // Every entry of a key as (key, record number), in key order.
  std::vector<std::pair<std::string, int32_t>> Entries(FileBlock fb, int16_t key) {
    std::vector<std::pair<std::string, int32_t>> entries;
    ClearKey(fb, key);
    for (;;) {
      int32_t r = 0;
      std::string k;
      NextKey(fb, key, r, k);
      if (!StoreOk()) break;
      entries.emplace_back(k, r);
    }
    EXPECT_EQ(StoreError(), kNoLargerKey);
    return entries;
  }
  std::string Record(FileBlock fb, int32_t r) {
    std::string out(3376, '\0');
    uint16_t length = 0;
    GetVariableRecord(fb, r, out.data(), length, 3376);
    EXPECT_TRUE(StoreOk()) << StoreError();
    out.resize(length);
    return out;
  }
  void ExpectSound(const std::string& name, bool variable) {
    const auto check = FormatChecker(Path(name), variable).Run();
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.leaked_sections, 0);
  }
  StoreCode OpenCode(const std::string& name) {
    FileBlock fb;
    OpenFileBlock(fb, Path(name), false, false, true, false);
    const StoreCode code = StoreError();
    if (StoreOk()) CloseFileBlock(fb);
    return code;
  }
  bool Exists(const std::string& file) { return FileExists(Path(file)); }
};

const std::vector<std::string> kFiveUsers = {User("ADAMS", "010000"), User("BAKER", "010000"),
                                             User("CLARK", "010000"), User("DAVIS", "020000"),
                                             User("EVANS", "010000")};

TEST_F(RebuildTest, DeletedUserLeavesDenseRecordsInOldOrder) {
  MakeUsers(kFiveUsers);
  FileBlock fb = Open("U");
  DeleteKey(fb, 1, 3, UserKey(kFiveUsers[2].data(), 1));
  DeleteRecord(fb, 3);
  ASSERT_TRUE(StoreOk());
  CloseFileBlock(fb);

  RebuildUsers();
  ASSERT_TRUE(StoreOk()) << StoreError();
  const std::string data = ReadFileBytes(Path("U.DAT"));
  EXPECT_EQ(I32(data, 0), -1);  // free chain empty
  EXPECT_EQ(I32(data, 4), 0);
  EXPECT_EQ(I32(data, 8), 4);
  EXPECT_EQ(FixedRecords("U", kUserLength),
            (std::vector<std::string>{kFiveUsers[0], kFiveUsers[1], kFiveUsers[3], kFiveUsers[4]}));
  EXPECT_FALSE(Exists("U.SAV"));
  EXPECT_FALSE(Exists("U.MSG"));
  ExpectSound("U", false);

  fb = Open("U");
  const auto entries = Entries(fb, 1);
  ASSERT_EQ(entries.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].second, i + 1);
    EXPECT_EQ(entries[i].first, UserKey(FixedRecords("U", kUserLength)[i].data(), 1));
  }
  CloseFileBlock(fb);
}

TEST_F(RebuildTest, SecondUserWithAnEqualKeyGoesToTheMessageFile) {
  const std::string twin = User("BAKER", "010000");
  std::string second = twin;
  second[110] = 'Z';  // same key, other bytes: the dump shows which one went
  MakeUsers({User("ADAMS", "010000"), twin, User("CLARK", "010000"), second}, false);
  WriteFileBytes(Path("U.MSG"), "an older message file");

  RebuildUsers();
  ASSERT_TRUE(StoreOk()) << StoreError();
  const std::string key = MailboxKey("BAKER", "010000");
  EXPECT_EQ(ReadFileBytes(Path("U.MSG")),
            "Key " + key + "\r\nwith Number 1 duplicate!\r\nDump follows\r\n" + second + "\r\n");
  FileBlock fb = Open("U");
  EXPECT_EQ(UsedRecords(fb), 3);
  EXPECT_EQ(Entries(fb, 1), (std::vector<std::pair<std::string, int32_t>>{
                                {MailboxKey("ADAMS", "010000"), 1}, {key, 2},
                                {MailboxKey("CLARK", "010000"), 3}}));
  CloseFileBlock(fb);
  ExpectSound("U", false);
}

// A duplicate under a later key loses its entries under the keys before and
// gets none under the keys after (its slot is free by then).
TEST_F(RebuildTest, DuplicateUnderALaterKeyLeavesNoEntryAnywhere) {
  constexpr int32_t kLength = 40;
  const KeyDescriptions keys = MakeKeys({{5, true}, {5, false}, {5, true}});
  auto record = [](const std::string& a, const std::string& b) {
    std::string r(kLength, '\0');
    r.replace(4, 5, a);
    r.replace(9, 5, b);
    return r;
  };
  auto builder = [](const void* p, int16_t key) {
    const auto* r = static_cast<const char*>(p);
    return key == 2 ? std::string(r + 9, 5) : std::string(r + 4, 5);
  };
  CreateFileBlock(Path("F"), kLength, 3, keys);
  FileBlock fb = Open("F");
  for (const auto& r : {record("AAAAA", "11111"), record("BBBBB", "11111"), record("CCCCC", "22222")}) {
    int32_t n = 0;
    AddRecord(fb, n, r.data());
  }
  CloseFileBlock(fb);

  RebuildFileBlock(Path("F"), kLength, 3, keys, builder);
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(ReadFileBytes(Path("F.MSG")), "Key 11111\r\nwith Number 2 duplicate!\r\nDump follows\r\n" +
                                              record("BBBBB", "11111") + "\r\n");
  fb = Open("F");
  EXPECT_EQ(UsedRecords(fb), 2);
  for (int16_t key = 1; key <= 3; ++key) {
    for (const auto& [k, r] : Entries(fb, key)) EXPECT_NE(r, 2) << "key " << key << " " << k;
    EXPECT_EQ(UsedKeys(fb, key), 2) << key;
  }
  CloseFileBlock(fb);
  ExpectSound("F", false);
}

TEST_F(RebuildTest, MessagesBrokenOrRemovedAreNotCopied) {
  const std::string current = Message('N', MailboxKey("ADAMS", "010000"), 40);
  const std::string old = Message('O', MailboxKey("BAKER", "010000"), 1200, 'o');
  const std::string broken = Message('N', MailboxKey("CLARK", "010000"), 900, 'b');
  std::string removed = Message('N', MailboxKey("DAVIS", "010000"), 30);
  const std::string unkeyed = Message('X', MailboxKey("EVANS", "010000"), 20);
  const auto numbers = MakeMessages({current, old, broken, removed, unkeyed});
  // The removed message: status FFFFFFFF rewritten in place.
  FileBlock fb = Open("M", false);
  ASSERT_TRUE(AllocVariableBuffer(fb));
  removed.replace(0, 4, 4, '\xFF');
  PutVariableRecord(fb, numbers[3], removed.data(), static_cast<uint16_t>(removed.size()));
  ASSERT_TRUE(StoreOk());
  CloseFileBlock(fb);
  // The broken message's chain points past the end of the file.
  std::string data = ReadFileBytes(Path("M.DAT"));
  SetLink(data, numbers[2], 9999);
  WriteFileBytes(Path("M.DAT"), data);
  const std::string broken_section = data.substr(size_t(numbers[2]) * kSection, kSection);

  RebuildMessages();
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(ReadFileBytes(Path("M.MSG")),
            "Data not readable\r\nDump follows\r\n" + broken_section + "\r\n");
  ExpectSound("M", true);
  fb = Open("M");
  const auto key1 = Entries(fb, 1);
  const auto key2 = Entries(fb, 2);
  ASSERT_EQ(key1.size(), 1u);
  ASSERT_EQ(key2.size(), 1u);
  EXPECT_TRUE(Entries(fb, 3).empty());
  EXPECT_EQ(Record(fb, key1[0].second), current);
  EXPECT_EQ(Record(fb, key2[0].second), old);
  // Three records are left: current (1 section), old (3), unkeyed (1).
  EXPECT_EQ(UsedRecords(fb), 5);
  CloseFileBlock(fb);
}

// Chains that cannot be read whole end in the message file, and the scan
// goes on: none of them loops or copies bytes of another record.
TEST_F(RebuildTest, DamagedChainsAreDumped) {
  using Patch = void (*)(std::string& data, size_t first, size_t c1, size_t c2, size_t other);
  const std::pair<const char*, Patch> cases[] = {
      {"links to itself", [](std::string& d, size_t f, size_t, size_t, size_t) { SetLink(d, f, f); }},
      {"links to another record",
       [](std::string& d, size_t, size_t c1, size_t, size_t o) { SetLink(d, c1, o); }},
      {"cycle beyond 65520 bytes",
       [](std::string& d, size_t, size_t c1, size_t c2, size_t) { SetLink(d, c2, c1); }},
      {"cycle of empty sections",
       [](std::string& d, size_t, size_t c1, size_t c2, size_t) {
         SetLink(d, c2, c1);
         SetCount(d, c1, 0);
         SetCount(d, c2, 0);
       }},
      {"empty record",
       [](std::string& d, size_t f, size_t, size_t, size_t) {
         SetLink(d, f, 0);
         SetCount(d, f, 0);
       }},
  };
  const std::string victim = Message('N', "V", 1000);  // three sections
  const std::string other = Message('N', "W", 20);
  for (const auto& [what, patch] : cases) {
    const auto numbers = MakeMessages({victim, other});
    std::string data = ReadFileBytes(Path("M.DAT"));
    const size_t first = numbers[0];
    const size_t c1 = I32(data, first * kSection + kSection - 4);
    const size_t c2 = I32(data, c1 * kSection + kSection - 4);
    patch(data, first, c1, c2, numbers[1]);
    WriteFileBytes(Path("M.DAT"), data);

    RebuildMessages();
    ASSERT_TRUE(StoreOk()) << what << " " << StoreError();
    EXPECT_EQ(ReadFileBytes(Path("M.MSG")),
              "Data not readable\r\nDump follows\r\n" + data.substr(first * kSection, kSection) +
                  "\r\n")
        << what;
    FileBlock fb = Open("M");
    EXPECT_EQ(UsedRecords(fb), 1) << what;
    EXPECT_EQ(Record(fb, 1), other) << what;
    CloseFileBlock(fb);
  }
}

TEST_F(RebuildTest, EmptyKeysAreEnteredOnlyWithTheSwitchOn) {
  struct Case {
    bool add_empty_keys;
    int32_t entries[3];
  };
  for (const Case c : {Case{false, {1, 1, 0}}, Case{true, {3, 3, 3}}}) {
    MakeMessages({Message('N', "A", 10), Message('O', "B", 600), Message('X', "C", 10)});
    TheRebuildSettings().add_empty_keys = c.add_empty_keys;
    RebuildMessages();
    ASSERT_TRUE(StoreOk()) << StoreError();
    FileBlock fb = Open("M");
    for (int16_t key = 1; key <= 3; ++key) {
      EXPECT_EQ(UsedKeys(fb, key), c.entries[key - 1]) << c.add_empty_keys << " key " << key;
    }
    CloseFileBlock(fb);
  }
}

TEST_F(RebuildTest, ProgressSeesEveryPhaseAndItsAbortGives10460) {
  MakeUsers(kFiveUsers);
  std::vector<std::vector<int32_t>> calls;
  TheRebuildSettings().progress = [&](int16_t key, int32_t read, int32_t written, const void* r,
                                      uint16_t length) {
    EXPECT_EQ(length, kUserLength);
    EXPECT_EQ(GetLe32(static_cast<const uint8_t*>(r)), 0u);
    calls.push_back({key, read, written});
    return true;
  };
  RebuildUsers();
  ASSERT_TRUE(StoreOk());
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[4], (std::vector<int32_t>{0, 5, 5}));
  EXPECT_EQ(calls[9], (std::vector<int32_t>{1, 5, 5}));

  // An abort in the copy phase keeps the save file; one in the index phase
  // comes after it is gone. Either way the file block is refused until a
  // rebuild completes.
  for (const int16_t abort_key : {0, 1}) {
    TheRebuildSettings().progress = [&](int16_t key, int32_t read, int32_t, const void*, uint16_t) {
      return !(key == abort_key && read == 2);
    };
    RebuildUsers();
    EXPECT_EQ(StoreError(), kRebuildAborted);
    EXPECT_EQ(Exists("U.SAV"), abort_key == 0);
    EXPECT_EQ(OpenCode("U"), kFileDefect);
    TheRebuildSettings().progress = nullptr;
    RebuildUsers();
    ASSERT_TRUE(StoreOk()) << StoreError();
    EXPECT_EQ(FixedRecords("U", kUserLength), kFiveUsers);
    EXPECT_EQ(OpenCode("U"), kStoreOk);
  }
}

// The index phase reports every slot of the new file, continuation
// sections too, with the number of records read so far for the key.
TEST_F(RebuildTest, ProgressOfTheIndexPhaseSeesEverySlot) {
  MakeMessages({Message('N', "A", 10), Message('N', "B", 1000)});  // slots 1; 2, 3, 4
  std::vector<int32_t> reads;
  TheRebuildSettings().progress = [&](int16_t key, int32_t read, int32_t, const void*, uint16_t) {
    if (key == 1) reads.push_back(read);
    return true;
  };
  RebuildMessages();
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(reads, (std::vector<int32_t>{1, 1, 1, 2}));
}

// A rebuild killed part-way (a child process that ends abruptly) leaves a
// data file that is refused with 10010; the next rebuild completes it, from
// the save file while there is one.
TEST_F(RebuildTest, KilledRebuildIsCompletedByTheNext) {
  constexpr int kKilled = 9;
  for (const int16_t kill_key : {0, 1}) {
    MakeUsers(kFiveUsers);
    TheRebuildSettings().progress = [&](int16_t key, int32_t read, int32_t, const void*, uint16_t) {
      if (key == kill_key && read == 3) std::_Exit(kKilled);
      return true;
    };
    EXPECT_EXIT(RebuildUsers(), ::testing::ExitedWithCode(kKilled), "");
    TheRebuildSettings().progress = nullptr;
    EXPECT_EQ(Exists("U.SAV"), kill_key == 0);
    EXPECT_EQ(OpenCode("U"), kFileDefect);
    RebuildUsers();
    ASSERT_TRUE(StoreOk()) << StoreError();
    EXPECT_FALSE(Exists("U.SAV"));
    EXPECT_EQ(FixedRecords("U", kUserLength), kFiveUsers);
    ExpectSound("U", false);
  }
}

// A rebuild of 35 users killed at each of its writes in turn: the next open
// never finds an empty file block (nor one it opens at all) but a defect
// that leads to the rebuild question, and the next rebuild brings back
// every user.
TEST_F(RebuildTest, KilledAtAnyWriteNeverOpensEmpty) {
  std::vector<std::string> users;
  for (int i = 0; i < 35; ++i) users.push_back(User("USER" + std::to_string(i), "010000"));
  int kill_at = 1;
  for (;; ++kill_at) {
    SCOPED_TRACE(kill_at);
    MakeUsers(users);
    ChildProcess child([&] {
      FaultyFiles killing(files);
      killing.KillAtNth(FileCall::kWrite, kill_at);
      platform::SetFiles(&killing);
      RebuildUsers();
      return StoreOk() ? 0 : 1;
    });
    const int result = child.Wait(20000);
    if (result == 0) break;  // the rebuild made fewer writes
    ASSERT_EQ(result, platform::testing::kKilledBySignal);
    const StoreCode code = OpenCode("U");
    EXPECT_TRUE(code == kFileDefect || code == kReadError) << code;
    RebuildUsers();
    ASSERT_TRUE(StoreOk()) << StoreError();
    EXPECT_EQ(FixedRecords("U", kUserLength), users);
    ExpectSound("U", false);
  }
  EXPECT_GT(kill_at, 35);
}

TEST_F(RebuildTest, SaveFileLeftAfterTheRenameIsTheSource) {
  MakeUsers(kFiveUsers);
  ASSERT_TRUE(platform::Files().Rename(Path("U.DAT"), Path("U.SAV")).ok());
  // Not a missing file block, which the mail program would create empty.
  EXPECT_EQ(OpenCode("U"), kFileDefect);
  RebuildUsers();
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(FixedRecords("U", kUserLength), kFiveUsers);
  EXPECT_FALSE(Exists("U.SAV"));
}

TEST_F(RebuildTest, RefusalsBeforeAnyFileIsTouched) {
  MakeUsers(kFiveUsers);
  const std::string before = ReadFileBytes(Path("U.DAT"));
  RebuildFileBlock(Path("U"), 65536, 1, kUserKeys, UserKey);
  EXPECT_EQ(StoreError(), kSectionTooLong);
  RebuildVariableFileBlock(Path("U"), 65521, 1, kUserKeys, UserKey);
  EXPECT_EQ(StoreError(), kSectionTooLong);
  RebuildFileBlock(Path("U"), 20, 1, kUserKeys, UserKey);
  EXPECT_EQ(StoreError(), kBadRecordLength);
  // While the file block is open the rebuild is refused as the create is.
  FileBlock fb = Open("U");
  CreateFileBlock(Path("U"), kUserLength, 1, kUserKeys);
  const StoreCode create_code = StoreError();
  EXPECT_NE(create_code, kStoreOk);
  RebuildUsers();
  EXPECT_EQ(StoreError(), create_code);
  CloseFileBlock(fb);
  EXPECT_EQ(ReadFileBytes(Path("U.DAT")), before);
  EXPECT_FALSE(Exists("U.SAV"));

  RebuildUsers("NONE");
  EXPECT_EQ(StoreError(), kDataFileNotFound);
}

class RebuildFaultTest : public RebuildTest {
 protected:
  void SetUp() override {
    RebuildTest::SetUp();
    platform::SetFiles(&faulty);
  }
  FaultyFiles faulty{files};
};

// A full disk in the copy phase: a clear code, the save file kept whole,
// the data file refused; the next rebuild completes.
TEST_F(RebuildFaultTest, FullDiskDuringTheCopyKeepsTheSaveFile) {
  MakeUsers(kFiveUsers);
  const std::string original = ReadFileBytes(Path("U.DAT"));
  int32_t copied = 0;
  TheRebuildSettings().progress = [&](int16_t key, int32_t, int32_t written, const void*,
                                      uint16_t) {
    if (key == 0 && written == 2) faulty.ShortNth(FileCall::kWrite, 1, 10);
    if (key == 0) copied = written;
    return true;
  };
  RebuildUsers();
  EXPECT_EQ(StoreError(), kWriteError);
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(ReadFileBytes(Path("U.SAV")), original);
  EXPECT_EQ(OpenCode("U"), kFileDefect);

  faulty.ClearFaults();
  TheRebuildSettings().progress = nullptr;
  RebuildUsers();
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(FixedRecords("U", kUserLength), kFiveUsers);
}

// The same in the copy of a message file, whose writes are gathered: the
// failure shows when they go out, with the same code.
TEST_F(RebuildFaultTest, FullDiskDuringTheMessageCopyKeepsTheSaveFile) {
  std::vector<std::string> messages;
  for (int i = 0; i < 200; ++i) {
    messages.push_back(Message('N', MailboxKey("USER" + std::to_string(i), "010000"),
                               40 + (i * 131) % 1500));
  }
  MakeMessages(messages);
  const std::string original = ReadFileBytes(Path("M.DAT"));
  TheRebuildSettings().progress = [&](int16_t key, int32_t, int32_t written, const void*,
                                      uint16_t) {
    if (key == 0 && written == 2) faulty.ShortNth(FileCall::kWrite, 1, 10);
    return true;
  };
  RebuildMessages();
  EXPECT_EQ(StoreError(), kWriteError);
  EXPECT_EQ(ReadFileBytes(Path("M.SAV")), original);
  EXPECT_EQ(OpenCode("M"), kFileDefect);

  faulty.ClearFaults();
  TheRebuildSettings().progress = nullptr;
  RebuildMessages();
  ASSERT_TRUE(StoreOk()) << StoreError();
  ExpectSound("M", true);
  FileBlock fb = Open("M");
  EXPECT_EQ(Entries(fb, 1).size(), messages.size());
  CloseFileBlock(fb);
}

// The index pages are written when the new file block is closed: a close
// that fails there still leaves no file block open, and the data file is
// refused until a rebuild completes.
TEST_F(RebuildFaultTest, FullDiskClosingTheNewFileBlock) {
  MakeUsers(kFiveUsers);
  TheRebuildSettings().progress = [&](int16_t key, int32_t read, int32_t, const void*, uint16_t) {
    if (key == 1 && read == 5) faulty.ShortNth(FileCall::kWrite, 1, 0);
    return true;
  };
  RebuildUsers();
  EXPECT_EQ(StoreError(), kWriteError);
  EXPECT_EQ(OpenCode("U"), kFileDefect);  // not 10140: nothing holds the file block
  TheRebuildSettings().progress = nullptr;
  RebuildUsers();
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(FixedRecords("U", kUserLength), kFiveUsers);
  ExitStore();
  EXPECT_TRUE(StoreOk());
}

// A full disk when the new file block's dialog file is created: the status
// is that of the short write, not of the open that found no dialog file.
TEST_F(RebuildFaultTest, FullDiskShowsItsOwnDosStatus) {
  MakeUsers(kFiveUsers);
  // The data file's header and last byte of slot 0, the index's page 0,
  // then the dialog file's lock byte.
  faulty.ShortNth(FileCall::kWrite, 4, 0);
  RebuildUsers();
  EXPECT_EQ(StoreError(), kWriteError);
  EXPECT_EQ(StoreDosError(), 0);
  EXPECT_EQ(StoreDosFunction(), platform::kFnWrite);
  faulty.ClearFaults();
  RebuildUsers();
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(FixedRecords("U", kUserLength), kFiveUsers);
}

TEST_F(RebuildFaultTest, FullDiskWritingTheMessageFile) {
  MakeUsers({User("ADAMS", "010000"), User("ADAMS", "010000")}, false);
  TheRebuildSettings().progress = [&](int16_t key, int32_t read, int32_t, const void*, uint16_t) {
    if (key == 1 && read == 1) faulty.ShortNth(FileCall::kWrite, 1, 0);  // the first line
    return true;
  };
  RebuildUsers();
  EXPECT_EQ(StoreError(), 9601);
  EXPECT_EQ(OpenCode("U"), kFileDefect);
}

// With a save part on another drive the data file is copied: in blocks of
// 2048-byte units, 10420 without memory for one, and a failed copy leaves
// the data file as it was and no save file behind.
TEST_F(RebuildFaultTest, CopyToAnotherDrive) {
  const std::string name = Path("U") + ";" + Path("U") + ";" + Path("ELSEWHERE");
  platform::Heap& heap = platform::TheHeap();
  MakeUsers(kFiveUsers);
  const std::string original = ReadFileBytes(Path("U.DAT"));

  faulty.FailNth(FileCall::kRename, 1, platform::kDosNotSameDevice);
  const uint32_t spare = heap.FreeBytes() - 2000;
  ASSERT_TRUE(heap.Take(spare));
  RebuildFileBlock(name, kUserLength, 1, kUserKeys, UserKey);
  heap.Give(spare);
  EXPECT_EQ(StoreError(), kPositionInvalid);
  EXPECT_EQ(ReadFileBytes(Path("U.DAT")), original);

  faulty.FailNth(FileCall::kRename, 1, platform::kDosNotSameDevice);
  faulty.ShortNth(FileCall::kWrite, 1, 100);
  RebuildFileBlock(name, kUserLength, 1, kUserKeys, UserKey);
  EXPECT_EQ(StoreError(), kWriteError);
  EXPECT_EQ(ReadFileBytes(Path("U.DAT")), original);
  EXPECT_FALSE(Exists("ELSEWHERE.SAV"));

  faulty.FailNth(FileCall::kRename, 1, platform::kDosNotSameDevice);
  RebuildFileBlock(name, kUserLength, 1, kUserKeys, UserKey);
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_FALSE(Exists("ELSEWHERE.SAV"));
  EXPECT_EQ(FixedRecords("U", kUserLength), kFiveUsers);
  ExpectSound("U", false);
}

// Thousands of messages of many lengths, some removed: every live one is
// found again under exactly the key its state asks for, and the files pass
// the format checker.
TEST_F(RebuildTest, LargeMessageFileByWalkingEveryKey) {
  constexpr int kMessages = 5000;
  std::vector<std::string> messages;
  for (int i = 0; i < kMessages; ++i) {
    const char state = i % 3 == 0 ? 'O' : 'N';
    std::string m = Message(state, MailboxKey("USER" + std::to_string(i % 97), "010000"),
                            8 + (i * 37) % 1500, char('a' + i % 26));
    m[180] = char(i);  // told apart
    m[181] = char(i >> 8);
    if (i % 10 == 7) m.replace(0, 4, 4, '\xFF');
    messages.push_back(m);
  }
  MakeMessages(messages);
  RebuildMessages();
  ASSERT_TRUE(StoreOk()) << StoreError();
  ExpectSound("M", true);

  std::multiset<std::string> expected[2], found[2];
  for (const std::string& m : messages) {
    if (m[0] == 0) expected[m[4] == 'O' ? 1 : 0].insert(m);
  }
  FileBlock fb = Open("M");
  ASSERT_TRUE(AllocVariableBuffer(fb));
  for (int16_t key = 1; key <= 2; ++key) {
    for (const auto& [k, r] : Entries(fb, key)) {
      const std::string m = Record(fb, r);
      EXPECT_EQ(MessageKey(m.data(), key), k);
      found[key - 1].insert(m);
    }
  }
  EXPECT_TRUE(Entries(fb, 3).empty());
  FreeVariableBuffer();
  CloseFileBlock(fb);
  EXPECT_EQ(found[0], expected[0]);
  EXPECT_EQ(found[1], expected[1]);
}

// The save file goes only once the new data and index files are on disk.
TEST_F(RebuildTest, NewFilesAreFlushedBeforeTheSaveFileGoes) {
  struct WatchDelete : FaultyFiles {
    using FaultyFiles::FaultyFiles;
    platform::DosStatus Delete(const std::string& path) override {
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".SAV") == 0) {
        unsynced = UnsyncedChanges(data) + UnsyncedChanges(index);
      }
      return FaultyFiles::Delete(path);
    }
    std::string data, index;
    size_t unsynced = 99;
  };
  MakeUsers(kFiveUsers);
  WatchDelete watch(files);
  watch.data = Path("U.DAT");
  watch.index = Path("U.IDX");
  platform::SetFiles(&watch);
  RebuildUsers();
  platform::SetFiles(&files);
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(watch.unsynced, 0u);
}

}  // namespace
