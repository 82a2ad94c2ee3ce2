// Tests of the rebuild's read window: the bytes and codes of ReadAt, with
// far fewer reads of the file.
#include "store/read_window.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/heap.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"
#include "store/store.h"
#include "store/store_state.h"

namespace {

using platform::testing::FaultyFiles;
using platform::testing::FileCall;

constexpr uint32_t kSlot = 512;
constexpr int kSlots = 400;

class ReadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFiles(&files);
    ResetStoreForTests();
    // Neighbouring slots hold different letters, so a copy from one slot off shows; slot 26 is 'A'
    // again.
    for (int i = 0; i < kSlots; ++i) contents += std::string(kSlot, static_cast<char>('A' + i % 26));
    contents += "tail";  // a part slot at the end
    platform::testing::WriteFileBytes(dir.File("f.dat"), contents);
    ASSERT_EQ(OpenFile(dir.File("f.dat"), true, &handle), kStoreOk);
  }
  void TearDown() override {
    (void)CloseFile(&handle);
    ResetStoreForTests();
    // The fixture owns files, so it is unhooked last, after the handle was closed through it.
    platform::SetFiles(nullptr);
  }
  // Reads slot through the window and checks it against the file.
  void ExpectSlot(ReadWindow& window, int64_t slot) {
    std::string bytes(kSlot, '\0');
    // A failed assertion ends only this helper, not the calling test.
    ASSERT_EQ(window.Read(handle, slot * kSlot, bytes.data(), kSlot), kStoreOk) << slot;
    EXPECT_EQ(bytes, contents.substr(slot * kSlot, kSlot)) << slot;
  }

  platform::HostFiles host;
  // Wraps host, which must therefore be declared first.
  FaultyFiles files{host};
  platform::testing::TempDir dir;
  std::string contents;
  FileHandle handle = kNoHandle;
};

TEST_F(ReadWindowTest, ReadsFrontToBackAndAroundAsTheFileHolds) {
  ReadWindow window;
  window.Reserve(kSlot, 0);
  const uint64_t before = files.calls(FileCall::kRead);
  for (int64_t slot = 0; slot < kSlots; ++slot) {
    ExpectSlot(window, slot);
    if (slot >= 3) ExpectSlot(window, slot - 3);  // continuation sections behind
  }
  // A full window holds 63488 / 512 = 124 slots and keeps 15 behind, so each move gains 109: fills
  // at slots 0, 124, 233 and 342, four reads.
  EXPECT_LT(files.calls(FileCall::kRead) - before, 20u);
  ExpectSlot(window, 5);  // far behind, and far ahead: read alone
  ExpectSlot(window, 390);
  ExpectSlot(window, 7);
  char bytes[kSlot];
  // Only the 4 tail bytes are there, so the slot cannot be read whole.
  EXPECT_EQ(window.Read(handle, int64_t{kSlots} * kSlot, bytes, kSlot), kReadError);
  EXPECT_EQ(window.Read(handle, int64_t{kSlots + 5} * kSlot, bytes, kSlot), kReadError);
}

TEST_F(ReadWindowTest, FailuresAndATightHeapAreThoseOfSingleReads) {
  ReadWindow window;
  // One slot is below the minimum of two, so Reserve takes nothing and the empty window passes
  // each read to ReadAt.
  window.Reserve(kSlot, platform::TheHeap().FreeBytes() - kSlot);  // room for one slot only
  const uint64_t before = files.calls(FileCall::kRead);
  for (int64_t slot = 0; slot < 10; ++slot) ExpectSlot(window, slot);
  EXPECT_EQ(files.calls(FileCall::kRead) - before, 10u);

  window.Reserve(kSlot, 0);
  // Reserve emptied the window, so the next read must fill it and meets this failure.
  files.FailNth(FileCall::kRead, 1, platform::kDosInvalidHandle);
  char bytes[kSlot];
  EXPECT_EQ(window.Read(handle, 0, bytes, kSlot), kInvalidHandle);
  EXPECT_EQ(StoreDosFunction(), platform::kFnRead);
  // The failed fill left filled_ at 0, so slot 0 is fetched again, not copied from the buffer.
  ExpectSlot(window, 0);
  // Measured while the window still holds its heap share, which Release must give back.
  const uint32_t free_bytes = platform::TheHeap().FreeBytes();
  window.Release();
  EXPECT_GT(platform::TheHeap().FreeBytes(), free_bytes);
}

}  // namespace
