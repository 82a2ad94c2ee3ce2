// Several stations as real processes (network type 2, one WORKSTATION
// each) on one data directory: writers at the same time, readers beside a
// writer, a writer killed in the middle of writing out a locked unit, and an
// open refused while another station holds the file block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/processes.h"
#include "platform/testing/test_host.h"
#include "store/storage_errors.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::KillThisProcess;
using platform::testing::PollFor;
using platform::testing::TempDir;
using store_testing::FormatChecker;
using store_testing::MakeKeys;
using store_testing::NoSyncFiles;

constexpr int32_t kRecordLength = 64;
constexpr uint32_t kTimeoutMs = 20000;
constexpr int64_t kDialogSize = 54;  // up to 6 keys: one byte per station, 50 stations

// Child exit codes that tell what failed.
enum : int { kDone = 0, kNoStore = 10, kNoOpen, kNoLock, kOpFailed, kUnlockFailed,
             kHalfChange, kNotRefreshed, kKeyChangedWrong, kTimedOut, kLockNotRefused,
             kNoClient };

// Ends a write at the n-th call from now with SIGKILL, before it reaches
// the file: a station dying in the middle of its work.
class KillingFiles : public NoSyncFiles {
 public:
  platform::DosStatus Write(platform::FileHandle handle, const void* buffer, uint32_t count,
                            uint32_t* done) override {
    CountDown();
    return NoSyncFiles::Write(handle, buffer, count, done);
  }
  platform::DosStatus WriteAt(platform::FileHandle handle, int64_t offset, const void* buffer,
                              uint32_t count, uint32_t* done) override {
    CountDown();
    return NoSyncFiles::WriteAt(handle, offset, buffer, count, done);
  }
  int kill_at = 0;

 private:
  void CountDown() {
    if (kill_at > 0 && --kill_at == 0) KillThisProcess();
  }
};

bool Exists(const std::string& path) { return std::ifstream(path).good(); }
void Touch(const std::string& path) { std::ofstream(path) << "x"; }
void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<uint8_t> Record(const std::string& name) {
  std::vector<uint8_t> record(kRecordLength, 0);
  std::copy(name.begin(), name.end(), record.begin() + 4);
  return record;
}

// Every entry of key 1, in key order.
std::vector<std::string> ScanKey(FileBlock fb) {
  std::vector<std::string> keys;
  ClearKey(fb, 1);
  std::string key;
  int32_t record = 0;
  for (;;) {
    NextKey(fb, 1, record, key);
    if (!StoreOk()) break;
    keys.push_back(key);
  }
  return keys;
}

// A child's own program-wide state: host files without flushes, the real
// clock for the lock waits, station number s.
KillingFiles& StartStation(int station) {
  // On a network share each station is a host of its own: its own client.
  if (!platform::testing::EnterStationClient(station)) std::_Exit(kNoClient);
  static KillingFiles files;
  static platform::testing::FakeEnvironment environment;
  platform::SetFiles(&files);
  platform::SetClock(nullptr);
  environment.variables["WORKSTATION"] = std::to_string(station);
  platform::SetEnvironment(&environment);
  ResetStoreForTests();
  InitStore(2, kBufferLimitFlag);
  return files;
}

// OpenFileBlock repeated while another station holds the file block, as
// the mail program does.
bool OpenRepeated(FileBlock& fb, const std::string& base, bool save_mode) {
  for (int i = 0; i < 2000; ++i) {
    OpenFileBlock(fb, base, false, false, save_mode, true);
    if (StoreOk()) return true;
    if (StoreError() != kLockPreventsOpen) return false;
    platform::TheClock().Delay(10);
  }
  return false;
}

// LockFileBlock repeated while another station holds a lock.
bool LockRepeated(FileBlock fb) {
  for (int i = 0; i < 400; ++i) {
    LockFileBlock(fb);
    if (StoreOk()) return true;
    if (StoreError() != kLockFailed) return false;
  }
  return false;
}

class StationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFiles(&files);
    ResetStoreForTests();
    ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
  }
  void TearDown() override {
    ResetStoreForTests();
    platform::SetFiles(nullptr);
  }
  void Create(std::initializer_list<KeyDescription> keys) {
    CreateFileBlock(Base(), kRecordLength, static_cast<int16_t>(keys.size()), MakeKeys(keys));
    ASSERT_TRUE(StoreOk()) << StoreError();
  }
  std::string Base() const { return dir.File("NET"); }
  std::string File(const std::string& name) const { return dir.File(name); }
  // The file block as a single-user program sees it afterwards.
  std::vector<std::string> KeysAfterwards(int32_t* records) {
    EXPECT_EQ(FormatChecker(Base(), false, kDialogSize).Run().error, "");
    FileBlock fb;
    OpenFileBlock(fb, Base(), false, false, true, false);
    EXPECT_TRUE(StoreOk()) << StoreError();
    std::vector<std::string> keys = ScanKey(fb);
    *records = UsedRecords(fb);
    CloseFileBlock(fb);
    return keys;
  }

  NoSyncFiles files;
  TempDir dir;
};

// A station's rounds: each adds a record with two keys and every third
// also deletes one added two rounds before, all under one write lock; what
// it committed goes to its log. Then station 1 makes one more change and
// every station checks that it sees it.
int Writer(const std::string& dir, const std::string& base, int station, int rounds) {
  StartStation(station);
  if (!StoreOk()) return kNoStore;
  FileBlock fb;
  if (!OpenRepeated(fb, base, station % 2 == 1)) return kNoOpen;
  const std::string tag = "S" + std::to_string(station);
  const std::string log = dir + "log" + std::to_string(station);
  std::vector<std::pair<std::string, int32_t>> added;
  for (int i = 0; i < rounds; ++i) {
    if (!LockRepeated(fb)) return kNoLock;
    const std::string name = tag + "-" + std::to_string(100 + i);
    int32_t record = 0;
    const std::vector<uint8_t> bytes = Record(name);
    AddRecord(fb, record, bytes.data());
    if (StoreOk()) AddKey(fb, 1, record, name);
    if (StoreOk()) AddKey(fb, 2, record, tag);
    if (!StoreOk()) return kOpFailed;
    added.emplace_back(name, record);
    std::string removed;
    if (i % 3 == 2) {
      const auto [old_name, old_record] = added[added.size() - 3];
      DeleteKey(fb, 1, old_record, old_name);
      if (StoreOk()) DeleteKey(fb, 2, old_record, tag);
      if (StoreOk()) DeleteRecord(fb, old_record);
      if (!StoreOk()) return kOpFailed;
      removed = old_name;
    }
    UnlockFileBlock(fb);
    if (!StoreOk()) return kUnlockFailed;
    AppendLine(log, "+" + name);
    if (!removed.empty()) AppendLine(log, "-" + removed);
  }
  Touch(dir + "done" + std::to_string(station));
  if (!PollFor([&] { return Exists(dir + "phase2"); }, kTimeoutMs)) return kTimedOut;
  if (station == 1) {
    if (!LockRepeated(fb)) return kNoLock;
    int32_t record = 0;
    const std::vector<uint8_t> bytes = Record("LAST");
    AddRecord(fb, record, bytes.data());
    if (StoreOk()) AddKey(fb, 1, record, "LAST");
    if (!StoreOk()) return kOpFailed;
    UnlockFileBlock(fb);
    if (!StoreOk()) return kUnlockFailed;
    AppendLine(log, "+LAST");
    if (KeyChanged(fb, 1)) return kKeyChangedWrong;
    Touch(dir + "last");
  } else {
    if (!PollFor([&] { return Exists(dir + "last"); }, kTimeoutMs)) return kTimedOut;
    if (!KeyChanged(fb, 1)) return kKeyChangedWrong;
  }
  // The cached pages must not hide what the others committed.
  std::ofstream scan(dir + "scan" + std::to_string(station));
  for (const std::string& key : ScanKey(fb)) scan << key << "\n";
  scan.close();
  if (KeyChanged(fb, 1)) return kKeyChangedWrong;
  CloseFileBlock(fb);
  ExitStore();
  return StoreOk() ? kDone : kUnlockFailed;
}

TEST_F(StationsTest, WritersAtTheSameTimeLoseNothing) {
  Create({{12, false}, {4, true}});
  constexpr int kStations = 4;
  constexpr int kRounds = 24;
  std::vector<std::unique_ptr<ChildProcess>> stations;
  for (int s = 1; s <= kStations; ++s) {
    stations.push_back(std::make_unique<ChildProcess>(
        [&, s] { return Writer(dir.path(), Base(), s, kRounds); }));
  }
  const bool all_done = PollFor([&] {
    for (int s = 1; s <= kStations; ++s) {
      if (!Exists(File("done" + std::to_string(s)))) return false;
    }
    return true;
  }, kTimeoutMs);
  if (!all_done) {
    // Say which station stopped and how (its exit code, or still running).
    for (int s = 1; s <= kStations; ++s) {
      if (!Exists(File("done" + std::to_string(s)))) {
        ADD_FAILURE() << "station " << s << " not done: " << stations[s - 1]->Wait(0);
      }
    }
    FAIL();
  }
  Touch(File("phase2"));
  for (int s = 0; s < kStations; ++s) EXPECT_EQ(stations[s]->Wait(kTimeoutMs), kDone) << s + 1;

  std::set<std::string> expected;
  for (int s = 1; s <= kStations; ++s) {
    for (const std::string& line : Lines(File("log" + std::to_string(s)))) {
      if (line[0] == '+') expected.insert(line.substr(1));
      else expected.erase(line.substr(1));
    }
  }
  const std::vector<std::string> want(expected.begin(), expected.end());
  ASSERT_EQ(want.size(), size_t{kStations * kRounds - kStations * (kRounds / 3) + 1});
  for (int s = 1; s <= kStations; ++s) {
    EXPECT_EQ(Lines(File("scan" + std::to_string(s))), want) << "station " << s;
  }
  int32_t records = 0;
  EXPECT_EQ(KeysAfterwards(&records), want);
  EXPECT_EQ(records, static_cast<int32_t>(want.size()));
}

// One writer adds and removes pairs of keys; readers under read locks
// must always see whole pairs.
TEST_F(StationsTest, ReadersNeverSeeHalfAChange) {
  Create({{12, false}});
  constexpr int kPairs = 30;
  ChildProcess writer([&] {
    StartStation(1);
    FileBlock fb;
    if (!OpenRepeated(fb, Base(), true)) return int{kNoOpen};
    std::vector<std::pair<std::string, int32_t>> added;
    for (int i = 0; i < kPairs; ++i) {
      if (!LockRepeated(fb)) return int{kNoLock};
      for (const char* half : {"-A", "-B"}) {
        const std::string name = "P" + std::to_string(100 + i) + half;
        int32_t record = 0;
        AddRecord(fb, record, Record(name).data());
        if (StoreOk()) AddKey(fb, 1, record, name);
        if (!StoreOk()) return int{kOpFailed};
        added.emplace_back(name, record);
      }
      if (i % 4 == 3) {
        for (int j = 0; j < 2; ++j) {
          const auto [name, record] = added[added.size() - 6 + j];
          DeleteKey(fb, 1, record, name);
          if (StoreOk()) DeleteRecord(fb, record);
          if (!StoreOk()) return int{kOpFailed};
        }
      }
      UnlockFileBlock(fb);
      if (!StoreOk()) return int{kUnlockFailed};
    }
    Touch(dir.File("writer-done"));
    CloseFileBlock(fb);
    return int{kDone};
  });
  auto reader = [&](int station) {
    StartStation(station);
    FileBlock fb;
    if (!OpenRepeated(fb, Base(), true)) return int{kNoOpen};
    int reads = 0;
    while (reads < 5 || !Exists(dir.File("writer-done"))) {
      if (reads > 5000) return int{kTimedOut};
      ReadLockFileBlock(fb);
      if (!StoreOk()) {
        if (StoreError() != kReadLockFailed) return int{kNoLock};
        continue;
      }
      const std::vector<std::string> keys = ScanKey(fb);
      std::set<std::string> seen(keys.begin(), keys.end());
      for (const std::string& key : keys) {
        std::string other = key;
        other.back() = key.back() == 'A' ? 'B' : 'A';
        if (!seen.count(other)) return int{kHalfChange};
      }
      if (UsedKeys(fb, 1) != static_cast<int32_t>(keys.size()) ||
          UsedRecords(fb) != static_cast<int32_t>(keys.size())) {
        return int{kHalfChange};
      }
      UnlockFileBlock(fb);
      if (!StoreOk()) return int{kUnlockFailed};
      ++reads;
      // Readers that never pause together would keep the writer out: the
      // write lock needs every station area free at one moment.
      platform::TheClock().Delay(3);
    }
    CloseFileBlock(fb);
    return int{kDone};
  };
  ChildProcess reader2([&] { return reader(2); });
  ChildProcess reader3([&] { return reader(3); });
  EXPECT_EQ(writer.Wait(kTimeoutMs), kDone);
  EXPECT_EQ(reader2.Wait(kTimeoutMs), kDone);
  EXPECT_EQ(reader3.Wait(kTimeoutMs), kDone);
  int32_t records = 0;
  EXPECT_EQ(KeysAfterwards(&records).size(), size_t{(kPairs - kPairs / 4) * 2});
}

// A station dies holding the write lock in the middle of a journalled
// operation; the next lock (a waiting station) or the next open repairs.
TEST_F(StationsTest, StationKilledInTheMiddleOfAnOperation) {
  struct Case {
    int kill_at;       // write of the doomed unit's write-out that never happens
    bool waiter;       // another station waits for the lock; else an open follows
  };
  // The writes of the unlock: the journal, the five records (one write),
  // the index page, the data header, the key header. Whatever the point,
  // the whole unit is undone.
  const Case cases[] = {{2, true}, {3, true}, {4, true}, {2, false}, {3, false}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kill at " << c.kill_at << (c.waiter ? " waiter" : " open"));
    TempDir run;
    const std::string base = run.File("NET");
    CreateFileBlock(base, kRecordLength, 1, MakeKeys({{12, false}}));
    ASSERT_TRUE(StoreOk());
    std::vector<std::string> base_keys;
    for (int i = 0; i < 10; ++i) base_keys.push_back("BASE-" + std::to_string(10 + i));

    std::unique_ptr<ChildProcess> waiter;
    if (c.waiter) {
      waiter = std::make_unique<ChildProcess>([&] {
        StartStation(2);
        FileBlock fb;
        OpenFileBlock(fb, base, false, false, true, true);
        if (!StoreOk()) return int{kNoOpen};
        Touch(run.File("opened"));
        if (!PollFor([&] { return Exists(run.File("locked")); }, kTimeoutMs)) return int{kTimedOut};
        LockFileBlock(fb);
        if (StoreError() != kLockFailed) return int{kLockNotRefused};
        Touch(run.File("waiting"));
        if (!LockRepeated(fb)) return int{kNoLock};
        if (ScanKey(fb) != base_keys) return int{kNotRefreshed};
        int32_t record = 0;
        AddRecord(fb, record, Record("AFTER").data());
        if (StoreOk()) AddKey(fb, 1, record, "AFTER");
        if (!StoreOk()) return int{kOpFailed};
        UnlockFileBlock(fb);
        if (!StoreOk()) return int{kUnlockFailed};
        CloseFileBlock(fb);
        return int{kDone};
      });
      ASSERT_TRUE(PollFor([&] { return Exists(run.File("opened")); }, kTimeoutMs));
    }
    ChildProcess victim([&] {
      KillingFiles& files = StartStation(1);
      FileBlock fb;
      OpenFileBlock(fb, base, false, false, true, true);
      if (!StoreOk()) return int{kNoOpen};
      if (!LockRepeated(fb)) return int{kNoLock};
      for (const std::string& name : base_keys) {
        int32_t record = 0;
        AddRecord(fb, record, Record(name).data());
        if (StoreOk()) AddKey(fb, 1, record, name);
        if (!StoreOk()) return int{kOpFailed};
      }
      UnlockFileBlock(fb);
      if (!LockRepeated(fb)) return int{kNoLock};
      Touch(run.File("locked"));
      if (c.waiter && !PollFor([&] { return Exists(run.File("waiting")); }, kTimeoutMs)) {
        return int{kTimedOut};
      }
      files.kill_at = c.kill_at;
      for (int i = 0; i < 5; ++i) {
        const std::string name = "DOOMED-" + std::to_string(i);
        int32_t record = 0;
        AddRecord(fb, record, Record(name).data());
        AddKey(fb, 1, record, name);
      }
      UnlockFileBlock(fb);
      return int{kOpFailed};  // never reached
    });
    EXPECT_EQ(victim.Wait(kTimeoutMs), platform::testing::kKilledBySignal);
    std::vector<std::string> want = base_keys;
    if (c.waiter) {
      EXPECT_EQ(waiter->Wait(kTimeoutMs), kDone);
      want.insert(want.begin(), "AFTER");
    } else {
      // This process as station 2: its open repairs.
      ResetStoreForTests();
      platform::testing::FakeEnvironment environment;
      environment.variables["WORKSTATION"] = "2";
      platform::SetEnvironment(&environment);
      ASSERT_EQ(InitStore(2, kBufferLimitFlag), 8);
      FileBlock fb;
      OpenFileBlock(fb, base, false, false, true, true);
      ASSERT_TRUE(StoreOk()) << StoreError();
      EXPECT_EQ(ScanKey(fb), base_keys);
      CloseFileBlock(fb);
      ExitStore();
      platform::SetEnvironment(nullptr);
      ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
    }
    EXPECT_EQ(FormatChecker(base, false, kDialogSize).Run().error, "");
    FileBlock fb;
    OpenFileBlock(fb, base, false, false, true, false);
    ASSERT_TRUE(StoreOk()) << StoreError();
    EXPECT_EQ(ScanKey(fb), want);
    EXPECT_EQ(UsedRecords(fb), 10 + (c.waiter ? 1 : 0));
    CloseFileBlock(fb);
  }
}

// While another station holds the write lock, an open reports 10355 and
// files_ok waits 100 ms and asks for the repeat without a window.
TEST_F(StationsTest, OpenWaitsWhileAnotherStationHoldsTheFileBlock) {
  Create({{12, false}});
  ChildProcess holder([&] {
    StartStation(1);
    FileBlock fb;
    OpenFileBlock(fb, Base(), false, false, true, true);
    if (!StoreOk()) return int{kNoOpen};
    LockFileBlock(fb);
    if (!StoreOk()) return int{kNoLock};
    Touch(dir.File("locked"));
    if (!PollFor([&] { return Exists(dir.File("release")); }, kTimeoutMs)) return int{kTimedOut};
    UnlockFileBlock(fb);
    CloseFileBlock(fb);
    return StoreOk() ? int{kDone} : int{kUnlockFailed};
  });
  ASSERT_TRUE(PollFor([&] { return Exists(dir.File("locked")); }, kTimeoutMs));
  ExitStore();
  platform::testing::TestHost host;
  host.environment.variables["WORKSTATION"] = "2";
  ASSERT_EQ(InitStore(2, kBufferLimitFlag), 8);
  FileBlock fb;
  OpenFileBlock(fb, Base(), false, false, true, true);
  EXPECT_EQ(StoreError(), kLockPreventsOpen);
  const uint64_t before = host.clock.Milliseconds();
  EXPECT_FALSE(files_ok(fb));
  EXPECT_EQ(host.clock.Milliseconds() - before, 100u);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(host.Row(row), std::string(80, ' ')) << row;
  Touch(dir.File("release"));
  EXPECT_TRUE(PollFor([&] {
    OpenFileBlock(fb, Base(), false, false, true, true);
    return files_ok(fb);
  }, kTimeoutMs));
  EXPECT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(holder.Wait(kTimeoutMs), kDone);
  CloseFileBlock(fb);
  ExitStore();
}

}  // namespace
