// Tests of the rebuild's write buffer: the bytes and codes of WriteAt, with
// far fewer writes to the file.
#include "store/files/write_behind.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/heap.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"

namespace {

using platform::testing::FaultyFiles;
using platform::testing::FileCall;

constexpr uint32_t kSlot = 512;

class WriteBehindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFiles(&files);
    platform::testing::WriteFileBytes(dir.File("f.dat"), std::string(kSlot, 'H'));
    ASSERT_EQ(OpenFile(dir.File("f.dat"), false, &handle), kStoreOk);
  }
  void TearDown() override {
    (void)CloseFile(&handle);
    platform::SetFiles(nullptr);
  }
  // Writes count bytes of fill at offset through the buffer, and into
  // `expected` as the file must end up.
  void Write(WriteBehind& writes, int64_t offset, uint32_t count, char fill) {
    const std::string bytes(count, fill);
    ASSERT_EQ(writes.Write(handle, offset, bytes.data(), count, &trail), kStoreOk);
    const auto end = static_cast<size_t>(offset) + count;
    if (expected.size() < end) expected.resize(end, '\0');
    expected.replace(offset, count, bytes);
  }
  std::string FileBytes() { return platform::testing::ReadFileBytes(dir.File("f.dat")); }

  platform::HostFiles host;
  FaultyFiles files{host};
  platform::testing::TempDir dir;
  DosTrail trail;
  std::string expected = std::string(kSlot, 'H');
  FileHandle handle = kNoHandle;
};

// Sections appended in turn go out together; a write elsewhere (before the
// gathered bytes, over them, or past a gap) goes after them, so the file
// ends as the same writes made one by one would leave it.
TEST_F(WriteBehindTest, AppendsGoOutTogetherInTheirOrder) {
  WriteBehind writes;
  writes.Reserve(2 * kSlot, 0);
  const uint64_t before = files.calls(FileCall::kWrite);
  for (int slot = 1; slot <= 300; ++slot) Write(writes, slot * kSlot, kSlot, char('a' + slot % 26));
  EXPECT_LT(files.calls(FileCall::kWrite) - before, 5u);
  Write(writes, 2 * kSlot + 7, 4, '*');      // over bytes already gathered
  Write(writes, 0, 4, '#');                  // the header slot
  Write(writes, 310 * kSlot, kSlot, 'z');    // past a gap
  Write(writes, 311 * kSlot, 3 * kSlot, 'y');
  EXPECT_TRUE(writes.Holds());
  ASSERT_EQ(writes.Flush(&trail), kStoreOk);
  EXPECT_FALSE(writes.Holds());
  EXPECT_EQ(FileBytes(), expected);
}

TEST_F(WriteBehindTest, FailuresAndATightHeapAreThoseOfSingleWrites) {
  WriteBehind writes;
  writes.Reserve(2 * kSlot, platform::TheHeap().FreeBytes() - kSlot);  // less than two slots
  const uint64_t before = files.calls(FileCall::kWrite);
  for (int slot = 1; slot <= 10; ++slot) Write(writes, slot * kSlot, kSlot, 'a');
  EXPECT_EQ(files.calls(FileCall::kWrite) - before, 10u);
  EXPECT_EQ(FileBytes(), expected);

  // A full disk shows at the write that sends the gathered bytes out.
  writes.Reserve(2 * kSlot, 0);
  Write(writes, 11 * kSlot, kSlot, 'b');
  files.ShortNth(FileCall::kWrite, 1, 10);
  trail = DosTrail{};
  EXPECT_EQ(writes.Flush(&trail), kWriteError);
  EXPECT_EQ(trail.dos_error, 0);
  EXPECT_TRUE(trail.short_noted);
  EXPECT_EQ(trail.dos_function, platform::kFnWrite);
  EXPECT_EQ(writes.Flush(&trail), kStoreOk);  // nothing left to write
  const uint32_t free_bytes = platform::TheHeap().FreeBytes();
  writes.Release();
  EXPECT_GT(platform::TheHeap().FreeBytes(), free_bytes);
}

}  // namespace
