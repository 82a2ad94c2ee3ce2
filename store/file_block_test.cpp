// File blocks: initialisation, create and open rules, handles, file names,
// the index file's bytes and the key operations through the store.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"
#include "store/files/file_names.h"
#include "store/rebuild/rebuild.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
using store_testing::MakeKeys;
using store_testing::StoreTest;

// Exercises the store through its public calls and checks results in three places: the status
// after each call, the heap's free bytes, and the raw bytes of the files on disk. Expected index
// contents are built by hand from little-endian fields, so a change of layout shows up as a byte
// difference. Most cases create a file block, open it, provoke one refusal and then read
// StoreError before the next store call replaces it. Tests that damage a file put the good bytes
// back before the next step, so each refusal has a single cause.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  // Shifting the value as unsigned keeps negative numbers well defined: -1 becomes four FF bytes,
  // and 2115 (843h) becomes 43 08 00 00.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}
// Builds the 26 bytes at the start of a key's header: five 4-byte fields at 0, 4, 8, 12 and 16,
// the dups byte at 20, a zero byte at 21 and entries at 22. The open test relies on size being at
// offset 12.
std::string KeyHeader(int32_t free, int32_t nfree, int32_t pages, int32_t size, int32_t root,
                      bool dups, int32_t entries) {
  return Le32(free) + Le32(nfree) + Le32(pages) + Le32(size) + Le32(root) +
         std::string(1, dups ? 1 : 0) + std::string(1, 0) + Le32(entries);
}

// The steps share one program-wide store, so their order matters: each InitStore that succeeds
// needs its ExitStore before the next one, or the result is kAlreadyInitialised.
TEST(StoreInit, StatusRulesAndTheMemoryRule) {
  ResetStoreForTests();
  FileBlock fb;
  CloseFileBlock(fb);
  EXPECT_EQ(StoreError(), kNotInitialised);
  EXPECT_EQ(InitStore(1, 0), 0);
  EXPECT_EQ(StoreError(), kNetworkInitError);
  platform::Heap& heap = platform::TheHeap();
  const uint32_t free_before = heap.FreeBytes();
  EXPECT_EQ(InitStore(0, kBufferLimitFlag), 8);
  // Each buffer costs 2472 bytes of heap, so eight take 19776. The same figure serves below to
  // work out how much memory to leave free.
  EXPECT_EQ(heap.FreeBytes(), free_before - 8 * 2472);
  EXPECT_EQ(InitStore(0, 0), 0);
  EXPECT_EQ(StoreError(), kAlreadyInitialised);
  ExitStore();
  EXPECT_TRUE(StoreOk());
  EXPECT_EQ(heap.FreeBytes(), free_before);
  // Leaving all but seven buffers' worth: too few.
  EXPECT_EQ(InitStore(0, static_cast<int32_t>(free_before - 7 * 2472 - 100)), 0);
  EXPECT_EQ(StoreError(), kPageBufferTooSmall);
  EXPECT_EQ(heap.FreeBytes(), free_before);
  // The second argument is the memory to leave free. Leaving all but 20 * 2472 = 49440 bytes gives
  // exactly 20 buffers, with no remainder needed for anything else.
  const int32_t n = InitStore(0, static_cast<int32_t>(free_before - 20 * 2472));
  EXPECT_EQ(n, 20);
  ExitStore();
  ResetStoreForTests();
}

class FileBlockTest : public StoreTest {};

TEST_F(FileBlockTest, CreateChecksItsArguments) {
  struct Case {
    int32_t length;
    int16_t keys;
    uint8_t key_length;
    StoreCode code;
  };
  // Pairs on either side of each limit: record length 21 against 20, 100 keys against 101, key
  // length 30 against 31, and 0 as the other invalid key length.
  const Case cases[] = {Case{21, 1, 5, kStoreOk}, Case{20, 1, 5, kBadRecordLength},
                        Case{30, 100, 1, kStoreOk}, Case{30, 101, 1, kBadNumberOfKeys},
                        Case{30, 1, 30, kStoreOk}, Case{30, 1, 31, kKeyLengthInvalid},
                        Case{30, 1, 0, kKeyLengthInvalid}};
  for (const Case& c : cases) {
    KeyDescriptions keys{};
    for (auto& k : keys) k.key_length = c.key_length;
    // The pointer difference is the case's index, giving C0 to C6. It works only because c is a
    // reference into cases; a copy would have an unrelated address.
    const std::string name = Path("C" + std::to_string(&c - &cases[0]));
    CreateFileBlock(name, c.length, c.keys, keys);
    EXPECT_EQ(StoreError(), c.code) << c.length << " " << c.keys << " " << int(c.key_length);
    // A refused create must leave no data file behind, not just report its code.
    EXPECT_EQ(FileExists(name + ".DAT"), c.code == kStoreOk);
  }
}

// The largest record length needs no memory of its size; where the disk
// cannot take slot 0 the data file goes again.
TEST_F(FileBlockTest, TheLargestRecordLengthIsCreatedWithoutItsSizeInMemory) {
  CreateFileBlock(Path("BIG"), INT32_MAX, 0, KeyDescriptions{});
  ASSERT_TRUE(StoreOk()) << StoreError();
  FileBlock fb = Open("BIG");
  EXPECT_EQ(RecordLength(fb), INT32_MAX);
  EXPECT_EQ(UsedRecords(fb), 0);
  CloseFileBlock(fb);
  platform::testing::FaultyFiles full(files);
  platform::SetFiles(&full);
  // The second write moves 0 bytes without a DOS error, as a full disk does, so the expected code
  // is kWriteError and not one from the translation table.
  full.ShortNth(platform::testing::FileCall::kWrite, 2, 0);
  CreateFileBlock(Path("BIG"), INT32_MAX, 0, KeyDescriptions{});
  EXPECT_EQ(StoreError(), kWriteError);
  EXPECT_FALSE(FileExists(Path("BIG.DAT")));
  // full is a local object, so the fixture's file service must be back in place before it goes out
  // of scope. The checks above are EXPECTs, which do not return early and skip this line.
  platform::SetFiles(&files);
}

TEST_F(FileBlockTest, FreshIndexAndTheFirstPageOfKeyTwo) {
  Create("M", 512, {{25, true}, {25, true}, {25, true}});
  // Three keys with one 2114-byte header page each make 6342 bytes, zero except for the 26 header
  // bytes at 0, 2114 and 4228.
  std::string expected(6342, '\0');
  for (int k = 0; k < 3; ++k) expected.replace(k * 2114, 26, KeyHeader(-1, 0, 0, 2114, 0, true, 0));
  EXPECT_EQ(ReadFileBytes(Path("M.IDX")), expected);
  EXPECT_FALSE(FileExists(Path("M.DIA"))) << "no dialog file before the first open";

  FileBlock fb = Open("M");
  EXPECT_EQ(ReadFileBytes(Path("M.DIA")).size(), 1u);
  AddKey(fb, 2, 7, "HELLO");
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(ReadFileBytes(Path("M.DIA")).size(), 1u);
  // Key two's header is the second, at 2114. After one insertion its page count, root and entry
  // count are all 1, while the other two headers stay as they were.
  expected.replace(2114, 26, KeyHeader(-1, 0, 1, 2114, 1, true, 1));
  // The file grows by a page for each of the three keys, from 6342 to 12684 bytes. Key two's new
  // page is the second of them, at 6342 + 2114 = 8456.
  expected += std::string(6342, '\0');
  // The explicit length 2 keeps the zero byte, which would otherwise end the literal. The 7 is the
  // number given to AddKey, and the text follows its length byte, 5.
  const std::string page = std::string("\x01\x00", 2) + Le32(0) + Le32(7) + Le32(0) + "\x05HELLO";
  expected.replace(8456, page.size(), page);
  EXPECT_EQ(ReadFileBytes(Path("M.IDX")), expected);
  CloseFileBlock(fb);
}

TEST_F(FileBlockTest, OpenReportsWhatTheMailProgramActsOn) {
  FileBlock fb;
  OpenFileBlock(fb, Path("NONE"), false, false, true, false);
  EXPECT_EQ(StoreError(), kFileNotFound);
  // A missing file and a missing directory share one store code; only the DOS error, 2 or 3, tells
  // them apart.
  EXPECT_EQ(StoreDosError(), 2);
  EXPECT_TRUE(fb.IsNil());
  OpenFileBlock(fb, Path("nodir/NONE"), false, false, true, false);
  EXPECT_EQ(StoreError(), kFileNotFound);
  EXPECT_EQ(StoreDosError(), 3);

  Create("K", 40, {{10, false}});
  const std::string index = ReadFileBytes(Path("K.IDX"));
  std::remove(Path("K.IDX").c_str());
  OpenFileBlock(fb, Path("K"), false, false, true, false);
  EXPECT_EQ(StoreError(), kFileDefect);
  WriteFileBytes(Path("K.IDX"), index);

  std::string data = ReadFileBytes(Path("K.DAT"));
  // A nonzero byte 20 makes the open report a defect. The exit test below expects this same byte
  // to be 0 after a proper close.
  data[20] = 1;
  WriteFileBytes(Path("K.DAT"), data);
  OpenFileBlock(fb, Path("K"), false, false, true, false);
  EXPECT_EQ(StoreError(), kFileDefect);
  data[20] = 0;
  // Byte 16 holds the number of keys, 1 for this file block; 101 is one above what a create
  // accepts.
  data[16] = 101;
  WriteFileBytes(Path("K.DAT"), data);
  OpenFileBlock(fb, Path("K"), false, false, true, false);
  EXPECT_EQ(StoreError(), kTooManyKeys);
  data[16] = 1;
  WriteFileBytes(Path("K.DAT"), data);

  std::string bad = index;
  // Only the size field of the first key's header changes. 2115 and PageSize(31) are both refused,
  // but with different codes.
  bad.replace(12, 4, Le32(2115));
  WriteFileBytes(Path("K.IDX"), bad);
  OpenFileBlock(fb, Path("K"), false, false, true, false);
  EXPECT_EQ(StoreError(), kMaxKeyLenTooSmall);
  bad.replace(12, 4, Le32(PageSize(31)));
  WriteFileBytes(Path("K.IDX"), bad);
  OpenFileBlock(fb, Path("K"), false, false, true, false);
  EXPECT_EQ(StoreError(), kPageSizeIncompatible);
  WriteFileBytes(Path("K.IDX"), index);
  fb = Open("K");
  EXPECT_FALSE(fb.IsNil());
}

TEST_F(FileBlockTest, HandlesOfClosedFileBlocksStayInvalid) {
  Create("A", 40, {});
  FileBlock nil;
  EXPECT_EQ(UsedRecords(nil), 0);
  EXPECT_EQ(StoreError(), kInvalidFileBlock);
  FileBlock fb = Open("A");
  // The copy keeps the old handle value, since closing fb sets only fb itself to nil. It must stay
  // invalid even after the slot serves another open.
  FileBlock copy = fb;
  CloseFileBlock(fb);
  EXPECT_TRUE(fb.IsNil());
  CloseFileBlock(copy);
  EXPECT_EQ(StoreError(), kInvalidFileBlock);
  FileBlock again = Open("A");  // reuses the descriptor slot
  UsedRecords(copy);
  EXPECT_EQ(StoreError(), kInvalidFileBlock);
  EXPECT_EQ(FileBlockName(copy), "");
  UsedRecords(again);
  EXPECT_TRUE(StoreOk());
  // The name leaves the status of the failure being reported alone.
  UsedKeys(again, 1);
  EXPECT_EQ(StoreError(), kInvalidKeyNumber);
  EXPECT_EQ(FileBlockName(again), Path("A.DAT"));
  EXPECT_EQ(StoreError(), kInvalidKeyNumber);
}

// Being in use is detected through a file lock, so even a second open from the same program is
// refused, with DOS error 33.
TEST_F(FileBlockTest, AFileBlockInUseIsNeitherOpenedTwiceNorRecreated) {
  Create("A", 40, {});
  FileBlock fb = Open("A");
  FileBlock second;
  OpenFileBlock(second, Path("A"), false, false, true, false);
  EXPECT_EQ(StoreError(), kAccessNotPossible);
  EXPECT_EQ(StoreDosError(), 33);
  EXPECT_TRUE(second.IsNil());
  CreateFileBlock(Path("A"), 40, 0, KeyDescriptions{});
  EXPECT_EQ(StoreError(), kAccessNotPossible);
  EXPECT_EQ(ErrorClass(), 4) << "shows the system error window";
  EXPECT_TRUE(FileExists(Path("A.DAT")));
  CloseFileBlock(fb);
  CreateFileBlock(Path("A"), 40, 0, KeyDescriptions{});
  EXPECT_TRUE(StoreOk());

  // A reader without a dialog file holds the data file's in-use byte: the
  // files are neither recreated nor rebuilt under it.
  ASSERT_FALSE(FileExists(Path("A.DIA"))) << "the create leaves none";
  OpenFileBlock(fb, Path("A"), true, false, false, false);
  ASSERT_TRUE(StoreOk()) << StoreError();
  EXPECT_FALSE(FileExists(Path("A.DIA")));
  CreateFileBlock(Path("A"), 40, 0, KeyDescriptions{});
  EXPECT_EQ(StoreError(), kAccessNotPossible);
  RebuildFileBlock(Path("A"), 40, 0, KeyDescriptions{}, nullptr);
  EXPECT_EQ(StoreError(), kAccessNotPossible);
  EXPECT_TRUE(FileExists(Path("A.DAT")));
  // The refused rebuild must stop before it leaves an A.SAV beside the data file.
  EXPECT_FALSE(FileExists(Path("A.SAV")));
  CloseFileBlock(fb);
  CreateFileBlock(Path("A"), 40, 0, KeyDescriptions{});
  EXPECT_TRUE(StoreOk());
}

TEST_F(FileBlockTest, ExitClosesEveryFileBlock) {
  Create("A", 40, {});
  Create("B", 40, {});
  FileBlock a = Open("A", false);
  FileBlock b = Open("B", false);
  int32_t n = 0;
  std::vector<uint8_t> r(40, 0);
  AddRecord(a, n, r.data());
  ExitStore();
  EXPECT_TRUE(StoreOk());
  EXPECT_EQ(ReadFileBytes(Path("A.DAT"))[20], 0);
  UsedRecords(b);
  // After the exit even a handle that was open gives kNotInitialised, not kInvalidFileBlock.
  EXPECT_EQ(StoreError(), kNotInitialised);
}

TEST(FileNames, ExtensionsAndTheSemicolonForm) {
  struct Case {
    const char* name;
    const char* data;
    const char* index;
    const char* dialog;
  };
  // The third case has a dot in a directory name, which must not count as an extension: /a.b/X
  // becomes /a.b/X.DAT. Its dialog file follows the data part, not the part after the semicolon.
  for (const Case& c : {Case{"/d/QX7800", "/d/QX7800.DAT", "/d/QX7800.IDX", "/d/QX7800.DIA"},
                        Case{"/d/MAIL.OLD", "/d/MAIL.DAT", "/d/MAIL.IDX", "/d/MAIL.DIA"},
                        Case{"/a.b/X;/c/Y.Z", "/a.b/X.DAT", "/c/Y.IDX", "/a.b/X.DIA"},
                        Case{"/d/MY FILE", "/d/MY FILE.DAT", "/d/MY FILE.IDX", "/d/MY FILE.DIA"}}) {
    const FileBlockFiles files = FileNamesOf(c.name);
    EXPECT_EQ(files.data, c.data);
    EXPECT_EQ(files.index, c.index);
    EXPECT_EQ(files.dialog, c.dialog);
  }
}

}  // namespace
