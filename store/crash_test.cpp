// Crash safety: every write point of the modifying operations is made the
// last one before a power loss; reopening must find the file block as
// before or as after the operation, with every invariant holding.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/program.h"
#include "platform/program_internal.h"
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
  // The wrapped service is held by reference, so it must outlive this object; calls that change
  // nothing on disk pass straight through to it.
  explicit StopAfter(platform::FileService& inner) : inner_(inner) {}
  uint64_t limit = UINT64_MAX;
  uint64_t points = 0;
  // True once a call has been refused. An operation with exactly limit points leaves this false,
  // since the count must exceed the limit.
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
    // A refused write reports zero bytes done and nothing of it reaches the wrapped files, so a
    // crash here falls between two calls and does not split one.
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
  // The count rises before the comparison: limit 0 refuses the first point, limit 2 lets points 1
  // and 2 through and refuses the third. Refused calls count as well, so everything after the
  // first refusal is refused too.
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

// The fixture holds the shape of the file block (record_length, keys, variable) as fields. A test
// must set them before it calls BuildStart or CrashEveryPoint, because creating, opening and
// checking all read them.
class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFiles(&host);
    ResetStoreForTests();
  }
  void TearDown() override {
    ResetStoreForTests();
    // The store is reset while host is still installed; the pointer is then taken back because
    // host is a member and ends with the fixture.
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

  // Gathers the contents in two ways: the keys through the store's own calls, the records and the
  // free chain from the raw bytes of the data file. The open comes first, so after a crash the
  // bytes examined are those that reopening has left.
  Contents Read() {
    Contents c;
    FileBlock fb = OpenIt();
    const int keys = static_cast<int>(ReadFileBytes(Base() + ".DAT")[16]);
    for (int16_t k = 1; k <= keys; ++k) {
      c.keys.emplace_back();
      ClearKey(fb, k);
      int32_t r = 0;
      std::string key;
      // The walk ends at the first code other than kStoreOk. Entries are kept in the order NextKey
      // gives them, so two contents with the same entries in another order compare as different.
      for (NextKey(fb, k, r, key); StoreOk(); NextKey(fb, k, r, key)) c.keys.back().emplace_back(key, r);
    }
    CloseFileBlock(fb);
    EXPECT_TRUE(StoreOk());
    // The file block is closed and the store reset before the data file is read directly, so that
    // nothing is still held back in an open block.
    ResetStoreForTests();
    const std::string data = ReadFileBytes(Base() + ".DAT");
    // The header has the first free slot at byte 0, the number of records at 8, the record length
    // at 12 and the number of keys at 16. Slot r starts at r * length, so the header has the place
    // of slot 0 and records count from 1.
    const int32_t length = GetLeI32(reinterpret_cast<const uint8_t*>(&data[12]));
    const int32_t n = GetLeI32(reinterpret_cast<const uint8_t*>(&data[8]));
    std::set<int32_t> free;
    // Each free slot holds the number of the next one in its first four bytes. The walk ends at a
    // link that is not positive or at a slot met before, so a chain that runs in a circle cannot
    // hang the test.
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
        // A section whose first four bytes are zero starts a variable record. Its last six bytes
        // are the count of data bytes used (two) and the number of the next section (four), which
        // leaves 506 data bytes of a 512-byte section.
        std::string bytes = slot.substr(0, GetLe16(reinterpret_cast<const uint8_t*>(&slot[length - 6])));
        for (int32_t s = GetLeI32(reinterpret_cast<const uint8_t*>(&slot[length - 4])); s != 0;) {
          const std::string section = data.substr(size_t(s) * length, length);
          // In a following section the first byte is not data, so it is skipped, and 505 of 512
          // bytes remain. A link of 0 ends the record.
          bytes += section.substr(1, GetLe16(reinterpret_cast<const uint8_t*>(&section[length - 6])));
          s = GetLeI32(reinterpret_cast<const uint8_t*>(&section[length - 4]));
        }
        c.records[r] = bytes;
      }
    }
    return c;
  }

  // True when now is before or after, each record named in rewritten being
  // allowed either its old or its new bytes (records overwritten in place
  // are not journalled).
  bool BeforeOrAfter(Contents now, const Contents& before, const Contents& after) const {
    // Rewritten records are judged one by one, so 7 may have its new bytes while 14 still has its
    // old ones. A record with a mixture of old and new bytes fails, and one missing from a state
    // must be missing now to match that state.
    for (int32_t r : rewritten) {
      const auto b = before.records.find(r);
      const auto a = after.records.find(r);
      const auto n = now.records.find(r);
      const bool was = n != now.records.end();
      const bool as_before = b != before.records.end() ? was && n->second == b->second : !was;
      const bool as_after = a != after.records.end() ? was && n->second == a->second : !was;
      if (!as_before && !as_after) return false;
      now.records.erase(r);
    }
    Contents b = before, a = after;
    for (int32_t r : rewritten) {
      b.records.erase(r);
      a.records.erase(r);
    }
    // With the rewritten records set aside, all the rest (other records, free chain, keys) must
    // agree with one and the same state; old keys with a new free chain would fail.
    return now == b || now == a;
  }

  // Creates the file block and runs prepare on it; the store is reset
  // afterwards.
  void BuildStart(const std::function<void(FileBlock)>& prepare) {
    ResetStoreForTests();
    ASSERT_GT(InitStore(0, kBufferLimitFlag), 0);
    CreateFileBlock(Base(), record_length, static_cast<int16_t>(keys.size()), MakeKeysOf());
    ResetStoreForTests();
    FileBlock fb = OpenIt();
    prepare(fb);
    CloseFileBlock(fb);
    ResetStoreForTests();
  }

  // Builds the starting state, then crashes op at each write point in turn.
  void CrashEveryPoint(const std::string& what, const std::function<void(FileBlock)>& prepare,
                       const std::function<void(FileBlock)>& op) {
    SCOPED_TRACE(what);
    BuildStart(prepare);
    FileBlock fb;
    // The bytes are saved while the file block is closed, as every crash run starts again from
    // this copy.
    const std::string data = ReadFileBytes(Base() + ".DAT");
    const std::string index = keys.empty() ? "" : ReadFileBytes(Base() + ".IDX");
    const Contents before = Read();
    fb = OpenIt();
    op(fb);
    ASSERT_TRUE(StoreOk()) << StoreError();
    CloseFileBlock(fb);
    ResetStoreForTests();
    const Contents after = Read();
    // If op changed nothing, before and after would be equal and the crash runs could prove
    // nothing.
    ASSERT_NE(before, after);

    // Each round lets one more point through. An operation with 5 points crashes at limits 0 to 4;
    // at limit 5 it runs to its end, and that ends the loop without the number of points being
    // known beforehand.
    for (uint64_t limit = 0;; ++limit) {
      SCOPED_TRACE("write point " + std::to_string(limit));
      WriteFileBytes(Base() + ".DAT", data);
      if (!keys.empty()) WriteFileBytes(Base() + ".IDX", index);
      // The crash of the previous round may have left a journal, which belongs to other data; it
      // is put back to a single zero byte together with the files.
      WriteFileBytes(Base() + ".DIA", std::string(1, '\0'));
      FaultyFiles faulty(host);
      // StopAfter lies on top of FaultyFiles, so the power loss below deals with just those calls
      // that were let through.
      StopAfter stop(faulty);
      platform::SetFiles(&stop);
      fb = OpenIt();
      // Opening ran without a limit. The count starts again here so that the points tried are
      // those of op and not those of the open.
      stop.points = 0;
      stop.limit = limit;
      op(fb);
      // Taken before the reset, so file calls made by the reset cannot be mistaken for points of
      // op. The file block is deliberately not closed, since a crashed program would not close it.
      const bool done = !stop.stopped();
      ResetStoreForTests();
      faulty.PowerLoss();
      // stop and faulty are locals of this round, so host must be installed again before they go,
      // also on the way out through break.
      platform::SetFiles(&host);
      if (done) break;
      ++write_points;
      const Contents now = Read();
      EXPECT_TRUE(BeforeOrAfter(now, before, after));
      const auto check = FormatChecker(Base(), variable).Run();
      EXPECT_EQ(check.error, "");
      if (!variable || no_leaks) {
        EXPECT_EQ(check.leaked_sections, 0);
      }
      // Ends at the first bad point, so that one defect does not repeat its message for every
      // later limit.
      if (HasFailure()) return;
    }
  }

  KeyDescriptions MakeKeysOf() const {
    KeyDescriptions d{};
    for (size_t i = 0; i < keys.size(); ++i) d[i] = keys[i];
    return d;
  }

  // Static because each test gets a fixture of its own; the count thus runs on through all tests
  // of the process, and the figures printed are running totals.
  static int write_points;
  NoSyncFiles host;
  platform::testing::TempDir dir;
  int32_t record_length = 40;
  std::vector<KeyDescription> keys;
  bool variable = false;
  bool no_leaks = false;           // no section may be left unreachable
  std::set<int32_t> rewritten;     // records the change overwrites in place
};
int CrashTest::write_points = 0;

// The first four bytes are zero because Read takes a variable slot for the start of a record only
// then. n must be at least 4.
std::vector<uint8_t> Record(uint8_t fill, size_t n = 40) {
  std::vector<uint8_t> r(n, fill);
  r[0] = r[1] = r[2] = r[3] = 0;
  return r;
}

TEST_F(CrashTest, RecordsAndKeys) {
  keys = {{10, true}};
  // The results of the calls are not checked here, since the same function also runs with failing
  // files. CrashEveryPoint checks the store code after its run without a fault.
  auto add = [](FileBlock fb, int count) {
    for (int i = 0; i < count; ++i) {
      int32_t r = 0;
      AddRecord(fb, r, Record(static_cast<uint8_t>('a' + i % 26)).data());
    }
  };
  CrashEveryPoint("AddRecord appending", [&](FileBlock fb) { add(fb, 3); },
                  [&](FileBlock fb) { add(fb, 1); });
  // Deleting record 2 puts its slot on the free chain, so the added record takes slot 2 instead of
  // extending the file.
  CrashEveryPoint("AddRecord reusing", [&](FileBlock fb) { add(fb, 3); DeleteRecord(fb, 2); },
                  [&](FileBlock fb) { add(fb, 1); });
  CrashEveryPoint("DeleteRecord", [&](FileBlock fb) { add(fb, 3); DeleteRecord(fb, 1); },
                  [&](FileBlock fb) { DeleteRecord(fb, 3); });
  // The entries name record numbers without any records being added; these cases concern the index
  // alone. Starting from 1000 keeps the keys equally long, so they sort in the order of i.
  auto keys_up_to = [](FileBlock fb, int count) {
    for (int i = 1; i <= count; ++i) AddKey(fb, 1, i, "K" + std::to_string(1000 + i));
  };
  CrashEveryPoint("AddKey first", [&](FileBlock) {}, [&](FileBlock fb) { keys_up_to(fb, 1); });
  // A page holds at most 62 entries, so the root is full. K1031X sorts between K1031 and K1032, in
  // the middle of the page, and forces the split.
  CrashEveryPoint("AddKey splitting the root", [&](FileBlock fb) { keys_up_to(fb, 62); },
                  [&](FileBlock fb) { AddKey(fb, 1, 99, "K1031X"); });
  // 63 entries are one too many for a single page. After one is deleted the remaining 62 fit the
  // root again, and the pages below it become free.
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
  // 3376 bytes need 506 in the first section and 2870 more at 505 each, which makes 7 sections.
  // The record is addressed as 7 because its number is that of its first section, here the last of
  // the slots 1 to 7.
  CrashEveryPoint("PutVariableRecord shorter", [&](FileBlock fb) { add(fb, 3376); },
                  [&](FileBlock fb) {
                    const auto m = Record('s', 100);
                    PutVariableRecord(fb, 7, m.data(), 100);
                  });
  // 100 bytes fit one section, so the record is number 1. 2000 bytes need 4 (506 + 3 * 505 =
  // 2021), so the record has to gain three sections.
  CrashEveryPoint("PutVariableRecord longer", [&](FileBlock fb) { add(fb, 100); },
                  [&](FileBlock fb) {
                    const auto m = Record('l', 2000);
                    PutVariableRecord(fb, 1, m.data(), 2000);
                  });
  CrashEveryPoint("DeleteVariableRecord", [&](FileBlock fb) { add(fb, 3376); add(fb, 10); },
                  [&](FileBlock fb) { DeleteVariableRecord(fb, 7); });
  std::printf("crash write points tried (all): %d\n", write_points);
}

// The changes the mail program makes under one lock: each is undone or kept
// whole by a crash at any of its write, truncate and commit points.
class UnitCrashTest : public CrashTest {
 protected:
  // Runs change between LockFileBlock and UnlockFileBlock.
  static std::function<void(FileBlock)> Locked(const std::function<void(FileBlock)>& change) {
    // change is captured by copy because the returned function outlives the argument, which is
    // often a temporary.
    return [change](FileBlock fb) {
      LockFileBlock(fb);
      change(fb);
      UnlockFileBlock(fb);
    };
  }

  // Builds the starting state with prepare, runs change once without a
  // fault for the result wanted, then once for the n-th call of the kind
  // failing (n in 1..faults), armed where change calls its arm. Each run
  // must count one failed call (repeated by change) and end as wanted.
  void FailEachCall(const std::function<void(FileBlock)>& prepare, platform::testing::FileCall call,
                    uint64_t faults,
                    const std::function<void(FileBlock, const std::function<void()>&)>& change) {
    BuildStart(prepare);
    const std::string data = ReadFileBytes(Base() + ".DAT");
    const std::string index = ReadFileBytes(Base() + ".IDX");
    FileBlock fb = OpenIt();
    // The first run gets an arm that does nothing, so it goes through the same steps as the later
    // ones and gives the contents they must reach.
    change(fb, [] {});
    CloseFileBlock(fb);
    ResetStoreForTests();
    const Contents want = Read();
    for (uint64_t nth = 1; nth <= faults; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth) + " after the arming fails");
      WriteFileBytes(Base() + ".DAT", data);
      WriteFileBytes(Base() + ".IDX", index);
      WriteFileBytes(Base() + ".DIA", std::string(1, '\0'));
      FaultyFiles faulty(host);
      platform::SetFiles(&faulty);
      fb = OpenIt();
      failures = 0;
      // Counting starts when change calls its arm, not at the open, so nth means the same call in
      // spite of whatever the earlier steps read or wrote.
      change(fb, [&] { faulty.FailNth(call, nth, platform::kDosGeneralFailure); });
      // 0 would mean that the n-th call was never reached, and faults is set too high; more than 1
      // would mean that a repeated call failed again.
      EXPECT_EQ(failures, 1);
      CloseFileBlock(fb);
      ResetStoreForTests();
      platform::SetFiles(&host);
      // Any trace of the failed attempt, such as an entry made twice, would show up as a
      // difference from the run without a fault.
      EXPECT_EQ(Read(), want);
      const auto check = FormatChecker(Base(), variable).Run();
      EXPECT_EQ(check.error, "");
      EXPECT_EQ(check.leaked_sections, 0);
    }
  }
  int failures = 0;  // calls that failed and were repeated
};

std::vector<uint8_t> Message(uint8_t fill, size_t n) { return Record(fill, n); }

int32_t AddMessage(FileBlock fb, uint8_t fill, size_t n) {
  int32_t r = 0;
  const auto m = Message(fill, n);
  AddVariableRecord(fb, r, m.data(), static_cast<uint16_t>(n));
  return r;
}

TEST_F(UnitCrashTest, MessageTaken) {
  record_length = 512;
  variable = true;
  no_leaks = true;
  keys = {{25, true}, {25, true}, {25, true}};
  // The record and its key go into one unit: a crash must not leave a message without its key or a
  // key without its message.
  const auto take = Locked([](FileBlock fb) {
    const int32_t r = AddMessage(fb, 't', 3376);
    AddKey(fb, 1, r, "SMITH");
  });
  CrashEveryPoint("appended", [&](FileBlock fb) { AddKey(fb, 1, AddMessage(fb, 'a', 100), "JONES"); },
                  take);
  // The deleted message leaves seven free sections, as many as the new one of equal length needs.
  CrashEveryPoint("sections reused from the free chain",
                  [&](FileBlock fb) {
                    AddKey(fb, 1, AddMessage(fb, 'a', 100), "JONES");
                    DeleteVariableRecord(fb, AddMessage(fb, 'b', 3376));
                  },
                  take);
  // The keys BOX10 to BOX71 fill the root with 62 entries, and SMITH is the 63rd.
  CrashEveryPoint("splitting the root",
                  [&](FileBlock fb) {
                    for (int i = 0; i < 62; ++i) {
                      AddKey(fb, 1, AddMessage(fb, 'a', 20), "BOX" + std::to_string(10 + i));
                    }
                  },
                  take);
}

TEST_F(UnitCrashTest, Users) {
  record_length = 122;
  keys = {{25, false}};
  const auto user = [](FileBlock fb, const std::string& name) {
    int32_t r = 0;
    AddRecord(fb, r, Record(static_cast<uint8_t>(name[0]), 122).data());
    AddKey(fb, 1, r, name);
  };
  const auto three = [&](FileBlock fb) {
    for (const char* name : {"ADAMS", "BAKER", "CLARK"}) user(fb, name);
  };
  CrashEveryPoint("user added", three, Locked([&](FileBlock fb) { user(fb, "DAVIS"); }));
  // The three users are records 1 to 3 in the order added, so BAKER is record 2. Its bytes may be
  // old or new after a crash, but both key changes must be there or neither.
  rewritten = {2};
  CrashEveryPoint("user renamed", three, Locked([](FileBlock fb) {
                    PutRecord(fb, 2, Record('R', 122).data(), false);
                    DeleteKey(fb, 1, 2, "BAKER");
                    AddKey(fb, 1, 2, "ROGERS");
                  }));
  // Deleting overwrites no record in place, so the allowance made for the rename must not carry
  // over.
  rewritten.clear();
  CrashEveryPoint("user deleted", three, Locked([](FileBlock fb) {
                    DeleteKey(fb, 1, 2, "BAKER");
                    std::vector<uint8_t> buffer(122);
                    GetRecord(fb, 2, buffer.data());
                    DeleteRecord(fb, 2);
                  }));
}

TEST_F(UnitCrashTest, MailOfAMailbox) {
  record_length = 512;
  variable = true;
  no_leaks = true;
  keys = {{25, true}, {25, true}, {25, true}};
  // Two messages of BAKER (records 7 and 14) and one of CLARK.
  const auto mailbox = [](FileBlock fb) {
    AddKey(fb, 1, AddMessage(fb, 'a', 3376), "BAKER");
    AddKey(fb, 1, AddMessage(fb, 'b', 3376), "BAKER");
    AddKey(fb, 1, AddMessage(fb, 'c', 600), "CLARK");
  };
  // Reads a message, changes its first bytes and writes it back whole.
  const auto rewrite = [](FileBlock fb, int32_t r, uint8_t mark, bool removed) {
    // The buffer has the size of the largest message in mailbox; the same size is passed as the
    // limit of the read.
    std::vector<uint8_t> buffer(3376);
    uint16_t length = 0;
    GetVariableRecord(fb, r, buffer.data(), length, 3376);
    std::fill(buffer.begin() + 4, buffer.begin() + 40, mark);
    // With 0xFF in place of the four zeros, Read no longer counts the slot as a record, so the
    // message is absent from the contents after the change.
    if (removed) std::fill(buffer.begin(), buffer.begin() + 4, 0xFF);
    PutVariableRecord(fb, r, buffer.data(), length);
  };
  // The bytes of 7 and 14 are judged separately, but the keys are not: both messages must be under
  // BAKER or both under BROWN.
  rewritten = {7, 14};
  CrashEveryPoint("mail moved to a new name", mailbox, Locked([&](FileBlock fb) {
                    for (int32_t r : {7, 14}) {
                      rewrite(fb, r, 'N', false);
                      DeleteKey(fb, 1, r, "BAKER");
                      AddKey(fb, 1, r, "BROWN");
                    }
                  }));
  rewritten = {7};
  CrashEveryPoint("message moved to the history", mailbox, Locked([&](FileBlock fb) {
                    DeleteKey(fb, 1, 7, "BAKER");
                    rewrite(fb, 7, 'O', false);
                    AddKey(fb, 2, 7, "BAKER");
                  }));
  CrashEveryPoint("old message removed",
                  [&](FileBlock fb) {
                    mailbox(fb);
                    DeleteKey(fb, 1, 7, "BAKER");
                    AddKey(fb, 2, 7, "BAKER");
                  },
                  Locked([&](FileBlock fb) {
                    rewrite(fb, 7, 'X', true);
                    DeleteKey(fb, 2, 7, "BAKER");
                  }));
}

// A call that fails inside a unit is undone alone: repeated, as the mail
// program repeats it, it joins the unit, and the unit's earlier calls stay.
TEST_F(UnitCrashTest, AFailingCallIsUndoneAlone) {
  record_length = 512;
  variable = true;
  keys = {{25, true}, {25, true}, {25, true}};
  FailEachCall(
      [](FileBlock fb) {
        for (int i = 0; i < 80; ++i) {
          AddKey(fb, 1, AddMessage(fb, 'a', 20), "BOX" + std::to_string(10 + i));
        }
        DeleteVariableRecord(fb, AddMessage(fb, 'b', 3376));
      },
      platform::testing::FileCall::kRead, 2,  // the root, then the leaf
      [&](FileBlock fb, const std::function<void()>& arm) {
        LockFileBlock(fb);
        const int32_t r = AddMessage(fb, 't', 3376);
        // Armed after the message is added, so the reads counted are those of AddKey. With 80
        // entries the index is more than one page, and BOX105X, which sorts between BOX10 and
        // BOX11, has to go through the root to a leaf.
        arm();
        // The bound keeps a call that goes on failing from hanging the test; the check after the
        // loop then reports it.
        for (int tries = 0; tries < 20; ++tries) {
          AddKey(fb, 1, r, "BOX105X");
          if (StoreOk()) break;
          EXPECT_EQ(StoreError(), kAccessNotPossible);
          ++failures;
        }
        EXPECT_TRUE(StoreOk());
        // A further call in the same unit shows that the unit is still usable after the failed
        // one.
        AddKey(fb, 2, r, "BOX105X");
        UnlockFileBlock(fb);
        EXPECT_TRUE(StoreOk()) << StoreError();
      });
}

// A program that ends while a unit is locked (Esc in the error window in
// the middle of a change) leaves the file block as before the unit.
TEST_F(UnitCrashTest, ProgramEndDropsALockedUnit) {
  keys = {{10, false}};
  BuildStart([](FileBlock) {});
  const Contents before = Read();
  FileBlock fb = OpenIt();
  LockFileBlock(fb);
  int32_t r = 0;
  AddRecord(fb, r, Record('a').data());
  // Makes EndProgram throw instead of ending the process, so the test can go on and look at the
  // files. It is switched back at once, before anything else runs.
  platform::SetEndThrows(true);
  EXPECT_THROW(platform::EndProgram(0), platform::ProgramEnded);
  platform::SetEndThrows(false);
  ResetStoreForTests();
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(FormatChecker(Base(), false).Run().error, "");
}

// A unit larger than the pool of 8 buffers writes pages back early; a
// write that fails there fails the call that needed the buffer, which is
// undone alone and then repeated.
TEST_F(UnitCrashTest, AFailingEarlyWriteBackIsUndoneAlone) {
  record_length = 64;
  keys = {{25, true}, {25, true}, {25, true}};
  // 7919 and 1000 have no common factor, so i from 0 to 299 gives 300 different keys of equal
  // length in scattered order: i = 1 gives K100919, i = 2 gives K100838. Neighbouring calls thus
  // touch different pages.
  const auto name = [](int i) { return "K" + std::to_string(100000 + i * 7919 % 1000); };
  FailEachCall(
      [&](FileBlock fb) {
        for (int i = 0; i < 300; ++i) {
          for (int16_t k = 1; k <= 3; ++k) AddKey(fb, k, i + 1, name(i));
        }
      },
      platform::testing::FileCall::kWrite, 4,
      [&](FileBlock fb, const std::function<void()>& arm) {
        LockFileBlock(fb);
        for (int i = 0; i < 30; ++i) {
          // By now 60 entries are in the unit, spread over three keys, so that buffers have to be
          // given up and the writes to fail come during the AddKey calls.
          if (i == 20) arm();
          for (int16_t k = 1; k <= 3; ++k) {
            for (int tries = 0; tries < 5; ++tries) {
              // i * 10 + 5 stays below 300, so each name is already in the index with another
              // record number: name(5) is K100595, entered for record 6 and now also for 1000. The
              // keys must therefore accept duplicates.
              AddKey(fb, k, 1000 + i, name(i * 10 + 5));
              if (StoreOk()) break;
              ++failures;
            }
            ASSERT_TRUE(StoreOk()) << StoreError();
          }
        }
        UnlockFileBlock(fb);
        ASSERT_TRUE(StoreOk()) << StoreError();
      });
}

}  // namespace
