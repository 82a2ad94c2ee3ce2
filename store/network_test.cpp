// Network use within one process: the network types' start, the dialog
// file's coordination area, the lock regions as another station holding
// them (a second open file description of the dialog file), damaged dialog
// files and lock services that fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::Critical;
using platform::FileHandle;
using platform::ShellRegisters;
using platform::testing::FaultyFiles;
using platform::testing::FileCall;
using platform::testing::ReadFileBytes;
using platform::testing::ScriptedShell;
using platform::testing::TestHost;
using platform::testing::WriteFileBytes;
using store_testing::FormatChecker;
using store_testing::MakeKeys;
using store_testing::NoSyncFiles;

constexpr int kStation = 3;
constexpr int64_t kMessageDialogSize = 54;  // 3 keys, 50 stations

// The NetWare lock calls, answered with success and recorded; every other
// call goes to the scripted shell.
class LockShell : public platform::NetWareShell {
 public:
  explicit LockShell(ScriptedShell& script) : script_(script) {}
  void Call(uint8_t function, ShellRegisters& registers, const uint8_t* request,
            uint8_t* reply) override {
    if (function != 0xBC && function != 0xBE) return script_.Call(function, registers, request, reply);
    locks.push_back({function, registers});
    registers.ax = 0;
  }
  struct Lock {
    uint8_t function;
    ShellRegisters registers;
  };
  std::vector<Lock> locks;

 private:
  ScriptedShell& script_;
};

// Another station creates the dialog file, and writes its coordination
// area, in the moment between this station's open finding no dialog file
// and its create. refuse_create: a plain create of the file then fails, as
// on a GlusterFS client, which refuses (EEXIST) a create without O_EXCL of
// a file that appeared after its lookup.
class DialogCreatedMeanwhile : public NoSyncFiles {
 public:
  DialogCreatedMeanwhile(std::string dialog, std::string contents, bool refuse_create)
      : dialog_(std::move(dialog)), contents_(std::move(contents)), refuse_create_(refuse_create) {}
  platform::DosStatus Open(const std::string& path, platform::Access access, bool deny_none,
                           FileHandle* handle) override {
    const platform::DosStatus status = NoSyncFiles::Open(path, access, deny_none, handle);
    if (path == dialog_ && status.error == platform::kDosFileNotFound) {
      WriteFileBytes(path, contents_);
    }
    return status;
  }
  platform::DosStatus Create(const std::string& path, FileHandle* handle) override {
    if (refuse_create_ && GetAttributes(path, nullptr).ok()) {
      *handle = platform::kNoHandle;
      return {platform::kDosAccessDenied, platform::kFnCreate, Critical::kNone};
    }
    return NoSyncFiles::Create(path, handle);
  }

 private:
  std::string dialog_, contents_;
  bool refuse_create_;
};

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFiles(&faulty);
    ResetStoreForTests();
    host.environment.variables["WORKSTATION"] = std::to_string(kStation);
  }
  void TearDown() override {
    for (FileHandle h : others) (void)platform::Files().Close(h);
    ResetStoreForTests();
    platform::SetFiles(nullptr);
  }
  std::string Base() const { return dir.File("QXMSG"); }
  // The mail program's message file block: 512-byte sections, 3 keys.
  void CreateMessages() {
    ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
    CreateFileBlock(Base(), 512, 3, MakeKeys({{25, true}, {25, true}, {25, true}}));
    ASSERT_TRUE(StoreOk()) << StoreError();
    ExitStore();
  }
  void Start(uint8_t type = 2) {
    ASSERT_EQ(InitStore(type, kBufferLimitFlag), 8) << StoreError();
  }
  FileBlock OpenShared(bool save_mode = true) {
    FileBlock fb;
    OpenFileBlock(fb, Base(), false, false, save_mode, true);
    EXPECT_TRUE(StoreOk()) << StoreError();
    return fb;
  }
  // Another station's hold on a region of the dialog file.
  FileHandle HoldRegion(uint32_t offset, uint32_t length) {
    FileHandle h = platform::kNoHandle;
    EXPECT_TRUE(platform::Files().Open(Base() + ".DIA", platform::Access::kReadWrite, true, &h).ok());
    EXPECT_TRUE(platform::Files().Lock(h, offset, length, false).ok());
    others.push_back(h);
    return h;
  }
  std::string Dialog() const { return ReadFileBytes(Base() + ".DIA"); }
  uint8_t Area(const std::string& dialog, int station) const {
    return static_cast<uint8_t>(dialog[3 + station]);
  }

  TestHost host;
  NoSyncFiles files;
  FaultyFiles faulty{files};
  platform::testing::TempDir dir;
  std::vector<FileHandle> others;
};

TEST_F(NetworkTest, StationNumbersOfTypesTwoAndThree) {
  struct Case {
    uint8_t type;
    const char* workstation;
    const char* host_name;
    bool starts;
  };
  const Case cases[] = {
      {2, "7", "x", true},        {2, "50", "x", true},       {2, "0", "x", false},
      {2, "51", "x", false},      {2, "", "x", false},        {2, "seven", "x", false},
      {3, "", "PC12  ", true},    {3, "", "ws-04", true},     {3, "", "ws51", false},
      {3, "", "station", false},  {3, "", "ws0", false},      {5, "7", "PC1", false},
  };
  for (const Case& c : cases) {
    ResetStoreForTests();
    host.environment.variables["WORKSTATION"] = c.workstation;
    host.environment.host_name = c.host_name;
    const int32_t buffers = InitStore(c.type, kBufferLimitFlag);
    EXPECT_EQ(buffers, c.starts ? 8 : 0) << int(c.type) << " " << c.workstation << c.host_name;
    EXPECT_EQ(StoreError(), c.starts ? kStoreOk : kNetworkInitError);
    if (c.starts) {
      EXPECT_EQ(StoreNetType(), c.type);
    }
  }
}

TEST_F(NetworkTest, NetWareTypesNeedTheShell) {
  platform::SetShell(nullptr);  // the host: no shell answers
  for (uint8_t type : {1, 4}) {
    EXPECT_EQ(InitStore(type, kBufferLimitFlag), 0);
    EXPECT_EQ(StoreError(), kNetworkInitError);
  }
  platform::SetShell(&host.shell);
}

TEST_F(NetworkTest, NetWareStartsWithConnectionServerInfoAndErrorMode) {
  CreateMessages();
  ScriptedShell::Exchange connection{0xDC, std::nullopt, {}, {}, true};
  connection.registers_out.ax = 0xDC05;  // AL: connection 5
  host.shell.Expect(connection);
  std::vector<uint8_t> info(139, 0);
  info[50] = 0;  // maximum connections 20, big-endian at offset 52
  info[51] = 20;
  host.shell.Expect({0xE3, std::vector<uint8_t>{1, 0, 0x11}, info, {}, true});
  host.shell.Expect({0xDD, std::nullopt, {}, {}, false});
  LockShell shell(host.shell);
  platform::SetShell(&shell);
  Start(1);
  EXPECT_TRUE(host.shell.expected.empty());
  FileBlock fb = OpenShared();
  EXPECT_EQ(Dialog().size(), 3u + 21u);  // areas of stations 0..20
  // Byte 0 logged exclusively (AL 1) without a timeout, then cleared.
  ASSERT_EQ(shell.locks.size(), 2u);
  EXPECT_EQ(shell.locks[0].function, 0xBC);
  EXPECT_EQ(shell.locks[0].registers.ax, 0xBC01);
  EXPECT_EQ(shell.locks[0].registers.bp, 0);
  EXPECT_EQ(shell.locks[0].registers.dx, 0);
  EXPECT_EQ(shell.locks[0].registers.di, 1);
  EXPECT_EQ(shell.locks[1].function, 0xBE);
  shell.locks.clear();
  LockFileBlock(fb);
  ASSERT_TRUE(StoreOk()) << StoreError();
  // Byte 0, then all areas: offset 3, 21 bytes.
  ASSERT_GE(shell.locks.size(), 2u);
  EXPECT_EQ(shell.locks[1].registers.dx, 3);
  EXPECT_EQ(shell.locks[1].registers.di, 21);
  UnlockFileBlock(fb);
  EXPECT_TRUE(StoreOk());
  CloseFileBlock(fb);
  ExitStore();
  platform::SetShell(&host.shell);

  // Type 1 with a failing server information call: 50 stations; type 4
  // asks only for the connection.
  for (uint8_t type : {1, 4}) {
    ResetStoreForTests();
    host.shell.Expect(connection);
    if (type == 1) {
      host.shell.Expect({0xE3, std::nullopt, {}, ShellRegisters{0xE3FF}, true});
      host.shell.Expect({0xDD, std::nullopt, {}, {}, false});
    }
    platform::SetShell(&shell);
    Start(type);
    EXPECT_TRUE(host.shell.expected.empty());
    std::remove((Base() + ".DIA").c_str());
    fb = OpenShared();
    EXPECT_EQ(Dialog().size(), static_cast<size_t>(kMessageDialogSize)) << int(type);
    CloseFileBlock(fb);
    platform::SetShell(&host.shell);
  }
}

TEST_F(NetworkTest, CoordinationAreaAndNotifications) {
  CreateMessages();
  Start();
  FileBlock fb = OpenShared(false);
  std::string dialog = Dialog();
  ASSERT_EQ(dialog.size(), static_cast<size_t>(kMessageDialogSize));
  EXPECT_EQ(GetLe16(reinterpret_cast<const uint8_t*>(&dialog[1])), 2000);
  // A fresh dialog file tells every other station that everything changed.
  EXPECT_EQ(Area(dialog, kStation), 0);
  EXPECT_EQ(Area(dialog, 1), 0xFF);
  EXPECT_EQ(Area(dialog, 50), 0xFF);

  // Outside save mode a change of index 2 sets bits 2 and 4 elsewhere.
  std::string cleared = dialog;
  for (int s = 0; s <= 50; ++s) cleared[3 + s] = 0;
  WriteFileBytes(Base() + ".DIA", cleared);
  LockFileBlock(fb);
  ASSERT_TRUE(StoreOk()) << StoreError();
  AddKey(fb, 2, 1, "KEY");
  ASSERT_TRUE(StoreOk()) << StoreError();
  UnlockFileBlock(fb);
  ASSERT_TRUE(StoreOk()) << StoreError();
  dialog = Dialog();
  EXPECT_EQ(Area(dialog, 0), 0);
  EXPECT_EQ(Area(dialog, kStation), 0);
  for (int s : {1, 2, 4, 50}) EXPECT_EQ(Area(dialog, s), 0x14) << s;
  // A lock without a change notifies nobody.
  WriteFileBytes(Base() + ".DIA", cleared);
  LockFileBlock(fb);
  UnlockFileBlock(fb);
  EXPECT_EQ(Dialog(), cleared);

  // KeyChanged reads the own area; a read refreshes and clears it.
  std::string mine = cleared;
  mine[3 + kStation] = 0x12;  // index 1 and "something changed"
  WriteFileBytes(Base() + ".DIA", mine);
  EXPECT_TRUE(KeyChanged(fb, 1));
  EXPECT_FALSE(KeyChanged(fb, 2));
  EXPECT_EQ(UsedKeys(fb, 1), 0);
  EXPECT_TRUE(StoreOk());
  EXPECT_FALSE(KeyChanged(fb, 1));
  EXPECT_EQ(Area(Dialog(), kStation), 0);
  LockFileBlock(fb);
  EXPECT_FALSE(KeyChanged(fb, 2));  // never while a lock is held
  UnlockFileBlock(fb);
  CloseFileBlock(fb);
  EXPECT_TRUE(StoreOk());
  EXPECT_EQ(FormatChecker(Base(), false, kMessageDialogSize).Run().error, "");
}

TEST_F(NetworkTest, SaveModeNotifiesEverythingAndFlushesBeforeTheLockGoes) {
  CreateMessages();
  Start();
  FileBlock fb = OpenShared();
  AddKey(fb, 1, 1, "A");
  EXPECT_EQ(StoreError(), kMustBeLocked);
  LockFileBlock(fb);
  EXPECT_EQ(Dialog().size(), 1u);  // the journal's place while locked
  AddKey(fb, 1, 1, "A");
  EXPECT_EQ(Dialog().size(), 1u);
  const uint64_t commits = faulty.calls(FileCall::kCommit);
  UnlockFileBlock(fb);
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(faulty.calls(FileCall::kCommit), commits + 2);  // data and index
  const std::string dialog = Dialog();
  ASSERT_EQ(dialog.size(), static_cast<size_t>(kMessageDialogSize));
  EXPECT_EQ(Area(dialog, 1), 0xFF);
  EXPECT_EQ(Area(dialog, kStation), 0);
  // A read lock converts to the write lock and back.
  ReadLockFileBlock(fb);
  ASSERT_TRUE(StoreOk());
  LockFileBlock(fb);
  ASSERT_TRUE(StoreOk()) << StoreError();
  AddKey(fb, 1, 2, "B");
  ReadLockFileBlock(fb);
  ASSERT_TRUE(StoreOk()) << StoreError();
  AddKey(fb, 1, 3, "C");
  EXPECT_EQ(StoreError(), kMustBeLocked);
  EXPECT_EQ(UsedKeys(fb, 1), 2);
  UnlockFileBlock(fb);
  // Closing while locked releases the lock first.
  LockFileBlock(fb);
  CloseFileBlock(fb);
  EXPECT_TRUE(StoreOk());
  fb = OpenShared();
  EXPECT_EQ(UsedKeys(fb, 1), 2);
  CloseFileBlock(fb);
  EXPECT_EQ(FormatChecker(Base(), false, kMessageDialogSize).Run().error, "");
}

TEST_F(NetworkTest, RegionsHeldByAnotherStation) {
  CreateMessages();
  Start();
  FileBlock fb = OpenShared();
  CloseFileBlock(fb);
  struct Case {
    const char* name;
    uint32_t offset, length;
    StoreCode open, lock, read_lock, read;
    uint64_t lock_wait_ms;
  };
  const Case cases[] = {
      // An opener or repairer holds byte 0.
      {"byte 0", 0, 1, kLockPreventsOpen, kLockFailed, kStoreOk, kStoreOk, 100},
      // A reader holds its own area: writers wait, readers go on.
      {"other area", 3 + 1, 1, kStoreOk, kLockFailed, kStoreOk, kStoreOk, 41 * 50},
      // A writer holds every area.
      {"all areas", 3, 51, kStoreOk, kLockFailed, kReadLockFailed, kLockPreventsRead, 41 * 50},
      // The same station number runs elsewhere.
      {"station byte", 0x40000001 + kStation, 1, kOutOfStationNumbers, kStoreOk, kStoreOk,
       kStoreOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileHandle other = HoldRegion(c.offset, c.length);
    FileBlock held;
    OpenFileBlock(held, Base(), false, false, true, true);
    EXPECT_EQ(StoreError(), c.open);
    if (StoreOk()) {
      const uint64_t before = host.clock.Milliseconds();
      LockFileBlock(held);
      EXPECT_EQ(StoreError(), c.lock);
      if (c.lock != kStoreOk) {
        EXPECT_EQ(host.clock.Milliseconds() - before, c.lock_wait_ms);
      }
      UnlockFileBlock(held);
      ReadLockFileBlock(held);
      EXPECT_EQ(StoreError(), c.read_lock);
      UnlockFileBlock(held);
      EXPECT_EQ(UsedKeys(held, 1), 0);
      EXPECT_EQ(StoreError(), c.read);
      CloseFileBlock(held);
      EXPECT_TRUE(StoreOk());
    }
    (void)platform::Files().Close(other);
    others.pop_back();
  }
}

// Stations that open a new file block at the same time all find its dialog
// file missing: the first to create it keeps what it wrote there, and the
// others open that file.
TEST_F(NetworkTest, StationsThatFindTheDialogFileMissingAtOnce) {
  CreateMessages();
  // Station 1's fresh coordination area: every other station's area all-changed.
  std::string theirs = std::string("\0\xD0\x07", 3) + std::string(51, '\xFF');
  theirs[3 + 1] = 0;
  for (const bool refuse_create : {false, true}) {
    SCOPED_TRACE(refuse_create ? "plain create refused" : "plain create empties");
    std::remove((Base() + ".DIA").c_str());
    DialogCreatedMeanwhile meanwhile(Base() + ".DIA", theirs, refuse_create);
    platform::SetFiles(&meanwhile);
    Start();
    FileBlock fb = OpenShared();
    EXPECT_EQ(Dialog(), theirs);
    CloseFileBlock(fb);
    ExitStore();
    platform::SetFiles(&faulty);
  }
}

// In network use the files are opened deny-none (3D40h / 3D42h); the
// function word shows in the status of an open that fails.
TEST_F(NetworkTest, OpensShareTheFilesInNetworkUse) {
  CreateMessages();
  Start();
  struct Case {
    bool network, read_only;
    uint16_t function;
  };
  for (const Case& c : {Case{true, false, 0x3D42}, Case{true, true, 0x3D40},
                        Case{false, false, 0x3D02}, Case{false, true, 0x3D00}}) {
    SCOPED_TRACE(c.function);
    faulty.FailNth(FileCall::kOpen, 1, platform::kDosAccessDenied);
    FileBlock fb;
    OpenFileBlock(fb, Base(), c.read_only, c.read_only, !c.read_only, c.network);
    EXPECT_EQ(StoreError(), kAccessNotPossible);
    EXPECT_EQ(StoreDosError(), platform::kDosAccessDenied);
    EXPECT_EQ(StoreDosFunction(), c.function);
  }
}

// A conflict that the lock's next attempt overcame leaves no DOS error for
// a later failure of the same call to be reported with.
TEST_F(NetworkTest, AnOvercomeConflictLeavesNoDosError) {
  CreateMessages();
  Start();
  FileBlock fb = OpenShared();
  faulty.FailNth(FileCall::kLock, 1, platform::kDosLockViolation, Critical::kLockConflict);
  faulty.ShortNth(FileCall::kRead, 1, 0);  // the own station area
  LockFileBlock(fb);
  EXPECT_EQ(StoreError(), kReadError);
  EXPECT_EQ(StoreDosError(), 0);
  faulty.ClearFaults();
  CloseFileBlock(fb);
  EXPECT_TRUE(StoreOk()) << StoreError();
}

// An all-read-only open in network use never holds the write lock: every
// write operation is refused with 10398, reads need no lock.
TEST_F(NetworkTest, WritesOnAnAllReadOnlyOpenNeedTheLock) {
  CreateMessages();
  Start();
  FileBlock fb;
  OpenFileBlock(fb, Base(), true, true, false, true);
  ASSERT_TRUE(StoreOk()) << StoreError();
  std::vector<uint8_t> record(512, 0);
  int32_t n = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"AddRecord", [&] { AddRecord(fb, n, record.data()); }},
      {"PutRecord", [&] { PutRecord(fb, 1, record.data()); }},
      {"DeleteRecord", [&] { DeleteRecord(fb, 1); }},
      {"AddKey", [&] { AddKey(fb, 1, 1, "KEY"); }},
      {"DeleteKey", [&] { DeleteKey(fb, 1, 1, "KEY"); }},
  };
  for (const auto& [name, write] : writes) {
    write();
    EXPECT_EQ(StoreError(), kMustBeLocked) << name;
  }
  EXPECT_EQ(UsedKeys(fb, 1), 0);
  EXPECT_TRUE(StoreOk()) << StoreError();
  CloseFileBlock(fb);
}

TEST_F(NetworkTest, DamagedDialogFilesAreRepairedOrRefused) {
  CreateMessages();
  Start();
  FileBlock fb = OpenShared();
  LockFileBlock(fb);
  AddKey(fb, 1, 1, "A");
  UnlockFileBlock(fb);
  CloseFileBlock(fb);
  const std::string clean = Dialog();
  const std::string data = ReadFileBytes(Base() + ".DAT");
  const std::string index = ReadFileBytes(Base() + ".IDX");
  std::string thousand = clean;  // the coordination area's size, a 1000 word
  thousand[1] = static_cast<char>(1000 & 0xFF);
  thousand[2] = static_cast<char>(1000 >> 8);
  std::string page_outside(1, '\0');  // a page image of page 99
  page_outside += std::string("\x01\x00\x01\x00\x00\x00", 6) + std::string(25 + 9, 'k') +
                  std::string("\x63\x00\x00\x00\x00\x00\x00\x00", 8);
  struct Case {
    const char* name;
    std::string dialog;
    StoreCode code;
  };
  const Case cases[] = {
      {"lock byte only", std::string(1, '\0'), kStoreOk},
      // Its creator has not yet written the lock byte.
      {"empty", "", kStoreOk},
      {"clean", clean, kStoreOk},
      // Bytes that form no whole entry come from a journal write that never
      // completed: discarded.
      {"1000 where the marker belongs", thousand, kStoreOk},
      {"unknown tag", std::string("\0\xB8\x0B", 3), kStoreOk},
      {"zeros of a wrong size", std::string(10, '\0'), kStoreOk},
      {"end of journal only", std::string("\0\xD0\x07", 3), kStoreOk},
      {"page outside the file", page_outside, kStoreOk},
      {"coordination area one byte short", clean.substr(0, clean.size() - 1), kStoreOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Base() + ".DIA", c.dialog);
    WriteFileBytes(Base() + ".DAT", data);
    WriteFileBytes(Base() + ".IDX", index);
    OpenFileBlock(fb, Base(), false, false, true, true);
    EXPECT_EQ(StoreError(), c.code);
    if (!StoreOk()) continue;
    EXPECT_EQ(UsedKeys(fb, 1), 1);
    CloseFileBlock(fb);
    EXPECT_EQ(FormatChecker(Base(), false, kMessageDialogSize).Run().error, "");
  }
  // A repair needs every station area free.
  WriteFileBytes(Base() + ".DIA", std::string("\0\xD0\x07", 3));
  HoldRegion(3 + 1, 1);
  OpenFileBlock(fb, Base(), false, false, true, true);
  EXPECT_EQ(StoreError(), kLockPreventsOpen);
}

TEST_F(NetworkTest, LockServicesThatFail) {
  CreateMessages();
  Start();
  // No lock service on the file system: reported at the open.
  faulty.FailNth(FileCall::kLock, 1, platform::kDosInvalidAccess, Critical::kNoLockService);
  FileBlock fb;
  OpenFileBlock(fb, Base(), false, false, true, true);
  EXPECT_EQ(StoreError(), kNetworkInitError);
  faulty.ClearFaults();
  fb = OpenShared();
  // A failure that is no conflict keeps its code and is not retried.
  const uint64_t locks = faulty.calls(FileCall::kLock);
  faulty.FailNth(FileCall::kLock, 1, platform::kDosGeneralFailure);
  LockFileBlock(fb);
  EXPECT_EQ(StoreError(), kAccessNotPossible);
  EXPECT_EQ(StoreDosError(), platform::kDosGeneralFailure);
  EXPECT_EQ(faulty.calls(FileCall::kLock), locks + 1);
  faulty.FailNth(FileCall::kLock, 1, platform::kDosGeneralFailure);
  EXPECT_EQ(UsedKeys(fb, 1), 0);
  EXPECT_EQ(StoreError(), kAccessNotPossible);
  // A conflict reported by the lock service is one.
  faulty.FailNth(FileCall::kLock, 1, platform::kDosLockViolation, Critical::kLockConflict);
  faulty.FailNth(FileCall::kLock, 2, platform::kDosLockViolation, Critical::kLockConflict);
  EXPECT_EQ(UsedKeys(fb, 1), 0);
  EXPECT_EQ(StoreError(), kLockPreventsRead);
  faulty.ClearFaults();
  // An unlock that fails keeps the implicit read lock's code.
  faulty.FailNth(FileCall::kUnlock, 3, platform::kDosGeneralFailure);
  EXPECT_EQ(UsedKeys(fb, 1), 0);
  EXPECT_EQ(StoreError(), kReadUnlockFailed);
  faulty.ClearFaults();
  CloseFileBlock(fb);
}

}  // namespace
