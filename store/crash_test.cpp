// Crash safety: every write point of the modifying operations is made the
// last one before a power loss; reopening must find the file block as
// before or as after the operation, with every invariant holding.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::DosStatus;
using platform::FileHandle;
using platform::testing::FaultyFiles;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
using store_testing::FormatChecker;
using store_testing::MakeKeys;
using store_testing::NoSyncFiles;

// Lets the first `limit` writes, truncations and commits through; every
// later one fails, as on a machine that has lost its power.
class StopAfter : public platform::HostFiles {
 public:
  explicit StopAfter(platform::FileService& inner) : inner_(inner) {}
  uint64_t limit = UINT64_MAX;
  uint64_t points = 0;
  bool stopped() const { return points > limit; }

  DosStatus Create(const std::string& p, FileHandle* h) override { return inner_.Create(p, h); }
  DosStatus Open(const std::string& p, platform::Access a, bool d, FileHandle* h) override {
    return inner_.Open(p, a, d, h);
  }
  DosStatus Close(FileHandle h) override { return inner_.Close(h); }
  DosStatus Read(FileHandle h, void* b, uint32_t c, uint32_t* d) override {
    return inner_.Read(h, b, c, d);
  }
  DosStatus Seek(FileHandle h, int64_t o) override { return inner_.Seek(h, o); }
  DosStatus FileSize(FileHandle h, int64_t* s) override { return inner_.FileSize(h, s); }
  DosStatus Lock(FileHandle h, uint32_t o, uint32_t l, bool s) override {
    return inner_.Lock(h, o, l, s);
  }
  DosStatus Unlock(FileHandle h, uint32_t o, uint32_t l) override { return inner_.Unlock(h, o, l); }
  DosStatus Write(FileHandle h, const void* b, uint32_t c, uint32_t* d) override {
    *d = 0;
    if (Stop()) return Lost(platform::kFnWrite);
    return inner_.Write(h, b, c, d);
  }
  DosStatus ReadAt(FileHandle h, int64_t o, void* b, uint32_t c, uint32_t* d) override {
    return inner_.ReadAt(h, o, b, c, d);
  }
  DosStatus WriteAt(FileHandle h, int64_t o, const void* b, uint32_t c, uint32_t* d) override {
    *d = 0;
    if (Stop()) return Lost(platform::kFnWrite);
    return inner_.WriteAt(h, o, b, c, d);
  }
  DosStatus Truncate(FileHandle h) override {
    if (Stop()) return Lost(platform::kFnWrite);
    return inner_.Truncate(h);
  }
  DosStatus Commit(FileHandle h) override {
    if (Stop()) return Lost(platform::kFnCommit);
    return inner_.Commit(h);
  }

 private:
  bool Stop() { return ++points > limit; }
  static DosStatus Lost(uint16_t function) {
    return DosStatus{platform::kDosGeneralFailure, function};
  }
  platform::FileService& inner_;
};

// What a file block holds, as its user sees it.
struct Contents {
  std::map<int32_t, std::string> records;  // in use: slot (or first section) -> bytes
  std::vector<int32_t> free_chain;         // fixed records only
  std::vector<std::vector<std::pair<std::string, int32_t>>> keys;
  bool operator==(const Contents&) const = default;
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFiles(&host);
    ResetStoreForTests();
  }
  void TearDown() override {
    ResetStoreForTests();
    platform::SetFiles(nullptr);
  }
  std::string Base() const { return dir.File("C"); }

  FileBlock OpenIt() {
    EXPECT_GT(InitStore(0, kBufferLimitFlag), 0);
    FileBlock fb;
    OpenFileBlock(fb, Base(), false, false, true, false);
    EXPECT_TRUE(StoreOk()) << StoreError();
    if (variable) {
      EXPECT_TRUE(AllocVariableBuffer(fb));
    }
    return fb;
  }

  Contents Read() {
    Contents c;
    FileBlock fb = OpenIt();
    const int keys = static_cast<int>(ReadFileBytes(Base() + ".DAT")[16]);
    for (int16_t k = 1; k <= keys; ++k) {
      c.keys.emplace_back();
      ClearKey(fb, k);
      int32_t r = 0;
      std::string key;
      for (NextKey(fb, k, r, key); StoreOk(); NextKey(fb, k, r, key)) c.keys.back().emplace_back(key, r);
    }
    CloseFileBlock(fb);
    EXPECT_TRUE(StoreOk());
    ResetStoreForTests();
    const std::string data = ReadFileBytes(Base() + ".DAT");
    const int32_t length = GetLeI32(reinterpret_cast<const uint8_t*>(&data[12]));
    const int32_t n = GetLeI32(reinterpret_cast<const uint8_t*>(&data[8]));
    std::set<int32_t> free;
    for (int32_t link = GetLeI32(reinterpret_cast<const uint8_t*>(&data[0]));
         link > 0 && free.insert(link).second;
         link = GetLeI32(reinterpret_cast<const uint8_t*>(&data[size_t(link) * length]))) {
      if (!variable) c.free_chain.push_back(link);
    }
    for (int32_t r = 1; r <= n; ++r) {
      const std::string slot = data.substr(size_t(r) * length, length);
      if (free.count(r)) continue;
      if (!variable) {
        c.records[r] = slot;
      } else if (GetLeI32(reinterpret_cast<const uint8_t*>(slot.data())) == 0) {
        std::string bytes = slot.substr(0, GetLe16(reinterpret_cast<const uint8_t*>(&slot[length - 6])));
        for (int32_t s = GetLeI32(reinterpret_cast<const uint8_t*>(&slot[length - 4])); s != 0;) {
          const std::string section = data.substr(size_t(s) * length, length);
          bytes += section.substr(1, GetLe16(reinterpret_cast<const uint8_t*>(&section[length - 6])));
          s = GetLeI32(reinterpret_cast<const uint8_t*>(&section[length - 4]));
        }
        c.records[r] = bytes;
      }
    }
    return c;
  }

  // Builds the starting state, then crashes op at each write point in turn.
  void CrashEveryPoint(const std::string& what, const std::function<void(FileBlock)>& prepare,
                       const std::function<void(FileBlock)>& op) {
    SCOPED_TRACE(what);
    ResetStoreForTests();
    ASSERT_GT(InitStore(0, kBufferLimitFlag), 0);
    CreateFileBlock(Base(), record_length, static_cast<int16_t>(keys.size()), MakeKeysOf());
    ResetStoreForTests();
    FileBlock fb = OpenIt();
    prepare(fb);
    CloseFileBlock(fb);
    ResetStoreForTests();
    const std::string data = ReadFileBytes(Base() + ".DAT");
    const std::string index = keys.empty() ? "" : ReadFileBytes(Base() + ".IDX");
    const Contents before = Read();
    fb = OpenIt();
    op(fb);
    ASSERT_TRUE(StoreOk()) << StoreError();
    CloseFileBlock(fb);
    ResetStoreForTests();
    const Contents after = Read();
    ASSERT_NE(before, after);

    for (uint64_t limit = 0;; ++limit) {
      SCOPED_TRACE("write point " + std::to_string(limit));
      WriteFileBytes(Base() + ".DAT", data);
      if (!keys.empty()) WriteFileBytes(Base() + ".IDX", index);
      WriteFileBytes(Base() + ".DIA", std::string(1, '\0'));
      FaultyFiles faulty(host);
      StopAfter stop(faulty);
      platform::SetFiles(&stop);
      fb = OpenIt();
      stop.points = 0;
      stop.limit = limit;
      op(fb);
      const bool done = !stop.stopped();
      ResetStoreForTests();
      faulty.PowerLoss();
      platform::SetFiles(&host);
      if (done) break;
      ++write_points;
      const Contents now = Read();
      EXPECT_TRUE(now == before || now == after);
      const auto check = FormatChecker(Base(), variable).Run();
      EXPECT_EQ(check.error, "");
      if (!variable) {
        EXPECT_EQ(check.leaked_sections, 0);
      }
      if (HasFailure()) return;
    }
  }

  KeyDescriptions MakeKeysOf() const {
    KeyDescriptions d{};
    for (size_t i = 0; i < keys.size(); ++i) d[i] = keys[i];
    return d;
  }

  static int write_points;
  NoSyncFiles host;
  platform::testing::TempDir dir;
  int32_t record_length = 40;
  std::vector<KeyDescription> keys;
  bool variable = false;
};
int CrashTest::write_points = 0;

std::vector<uint8_t> Record(uint8_t fill, size_t n = 40) {
  std::vector<uint8_t> r(n, fill);
  r[0] = r[1] = r[2] = r[3] = 0;
  return r;
}

TEST_F(CrashTest, RecordsAndKeys) {
  keys = {{10, true}};
  auto add = [](FileBlock fb, int count) {
    for (int i = 0; i < count; ++i) {
      int32_t r = 0;
      AddRecord(fb, r, Record(static_cast<uint8_t>('a' + i % 26)).data());
    }
  };
  CrashEveryPoint("AddRecord appending", [&](FileBlock fb) { add(fb, 3); },
                  [&](FileBlock fb) { add(fb, 1); });
  CrashEveryPoint("AddRecord reusing", [&](FileBlock fb) { add(fb, 3); DeleteRecord(fb, 2); },
                  [&](FileBlock fb) { add(fb, 1); });
  CrashEveryPoint("DeleteRecord", [&](FileBlock fb) { add(fb, 3); DeleteRecord(fb, 1); },
                  [&](FileBlock fb) { DeleteRecord(fb, 3); });
  auto keys_up_to = [](FileBlock fb, int count) {
    for (int i = 1; i <= count; ++i) AddKey(fb, 1, i, "K" + std::to_string(1000 + i));
  };
  CrashEveryPoint("AddKey first", [&](FileBlock) {}, [&](FileBlock fb) { keys_up_to(fb, 1); });
  CrashEveryPoint("AddKey splitting the root", [&](FileBlock fb) { keys_up_to(fb, 62); },
                  [&](FileBlock fb) { AddKey(fb, 1, 99, "K1031X"); });
  CrashEveryPoint("DeleteKey merging into the root", [&](FileBlock fb) { keys_up_to(fb, 63); },
                  [&](FileBlock fb) { DeleteKey(fb, 1, 5, "K1005"); });
  CrashEveryPoint("AddKey reusing a freed page",
                  [&](FileBlock fb) {
                    keys_up_to(fb, 63);
                    DeleteKey(fb, 1, 5, "K1005");
                  },
                  [&](FileBlock fb) { AddKey(fb, 1, 5, "K1005"); });
  std::printf("crash write points tried (records and keys): %d\n", write_points);
}

TEST_F(CrashTest, VariableRecords) {
  record_length = 512;
  variable = true;
  auto add = [](FileBlock fb, size_t n) {
    int32_t r = 0;
    const auto m = Record('m', n);
    AddVariableRecord(fb, r, m.data(), static_cast<uint16_t>(n));
  };
  CrashEveryPoint("AddVariableRecord", [&](FileBlock fb) { add(fb, 600); add(fb, 3376); DeleteVariableRecord(fb, 1); },
                  [&](FileBlock fb) { add(fb, 3376); });
  CrashEveryPoint("PutVariableRecord shorter", [&](FileBlock fb) { add(fb, 3376); },
                  [&](FileBlock fb) {
                    const auto m = Record('s', 100);
                    PutVariableRecord(fb, 7, m.data(), 100);
                  });
  CrashEveryPoint("PutVariableRecord longer", [&](FileBlock fb) { add(fb, 100); },
                  [&](FileBlock fb) {
                    const auto m = Record('l', 2000);
                    PutVariableRecord(fb, 1, m.data(), 2000);
                  });
  CrashEveryPoint("DeleteVariableRecord", [&](FileBlock fb) { add(fb, 3376); add(fb, 10); },
                  [&](FileBlock fb) { DeleteVariableRecord(fb, 7); });
  std::printf("crash write points tried (all): %d\n", write_points);
}

}  // namespace
