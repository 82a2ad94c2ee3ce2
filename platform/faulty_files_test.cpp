// Tests of the fault-injecting file service used by the store's crash tests.
#include "platform/testing/faulty_files.h"

#include <gtest/gtest.h>

#include "platform/testing/test_host.h"

namespace platform::testing {
namespace {

class FaultyFilesTest : public ::testing::Test {
 protected:
  // The returned handle stays open, positioned after the bytes and with nothing committed; the
  // test must close it. Its one write counts in calls(kWrite).
  FileHandle CreateWith(const std::string& name, const std::string& bytes) {
    FileHandle handle = kNoHandle;
    EXPECT_TRUE(files.Create(dir.File(name), &handle).ok());
    uint32_t done = 0;
    EXPECT_TRUE(files.Write(handle, bytes.data(),
                            static_cast<uint32_t>(bytes.size()), &done).ok());
    return handle;
  }
  void WriteAt(FileHandle handle, int64_t offset, const std::string& bytes) {
    uint32_t done = 0;
    ASSERT_TRUE(files.WriteAt(handle, offset, bytes.data(),
                              static_cast<uint32_t>(bytes.size()), &done).ok());
    ASSERT_EQ(done, bytes.size());
  }

  // Members are built in this order, so host must stay above files, which is constructed on it.
  TempDir dir;
  HostFiles host;
  FaultyFiles files{host};
};

TEST_F(FaultyFilesTest, FailsTheChosenCallOfAKind) {
  FileHandle handle = CreateWith("a.dat", "abc");
  // The count starts when the fault is set: the write inside CreateWith is not included, so "d" is
  // the first write and "e" the second, which fails.
  files.FailNth(FileCall::kWrite, 2, kDosGeneralFailure);
  files.FailNth(FileCall::kLock, 1, kDosLockViolation, Critical::kLockConflict);
  uint32_t done = 0;
  EXPECT_TRUE(files.Write(handle, "d", 1, &done).ok());
  DosStatus failed = files.Write(handle, "e", 1, &done);
  EXPECT_EQ(failed.error, kDosGeneralFailure);
  EXPECT_EQ(failed.function, kFnWrite);
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(files.Write(handle, "f", 1, &done).ok());
  DosStatus lock = files.Lock(handle, 0, 1, false);
  EXPECT_EQ(lock.critical, Critical::kLockConflict);
  // A fault that is not sticky strikes once, so the same lock now succeeds.
  EXPECT_TRUE(files.Lock(handle, 0, 1, false).ok());
  // Unlike the fault's count, this total runs from the start and includes failed calls: one write
  // in CreateWith, then "d", "e" and "f".
  EXPECT_EQ(files.calls(FileCall::kWrite), 4u);
  ASSERT_TRUE(files.Close(handle).ok());
  // The failed write neither stored "e" nor moved the position, so "f" follows "d" directly.
  EXPECT_EQ(ReadFileBytes(dir.File("a.dat")), "abcdf");
}

TEST_F(FaultyFilesTest, StickyFailuresAndShortTransfers) {
  FileHandle handle = CreateWith("a.dat", "0123456789");
  // A short transfer still reports success, and only the done count reveals it. Two of the four
  // bytes "abcd" reach the file, giving "ab23456789", and the read then stops after three, "ab2".
  files.ShortNth(FileCall::kWrite, 1, 2);
  files.ShortNth(FileCall::kRead, 1, 3);
  // The final true makes the fault sticky: the first commit passes, and those from the second on
  // fail until ClearFaults.
  files.FailNth(FileCall::kCommit, 2, kDosDriveNotReady,
                Critical::kDriveNotReady, true);
  uint32_t done = 0;
  DosStatus write = files.WriteAt(handle, 0, "abcd", 4, &done);
  EXPECT_TRUE(write.ok());
  EXPECT_EQ(done, 2u);
  char buffer[10];
  EXPECT_TRUE(files.ReadAt(handle, 0, buffer, 10, &done).ok());
  EXPECT_EQ(std::string(buffer, done), "ab2");
  EXPECT_EQ(files.calls(FileCall::kSeek), 0u);  // each transfer is one call
  EXPECT_TRUE(files.Commit(handle).ok());
  EXPECT_EQ(files.Commit(handle).error, kDosDriveNotReady);
  EXPECT_EQ(files.Commit(handle).error, kDosDriveNotReady);
  files.ClearFaults();
  EXPECT_TRUE(files.Commit(handle).ok());
  ASSERT_TRUE(files.Close(handle).ok());
}

// Each flush of a CommitAll is a commit of its own: faults count them, and
// the first failure ends it as the same commits made in turn would.
TEST_F(FaultyFilesTest, CommitAllIsOneCommitPerFile) {
  FileHandle a = CreateWith("a.dat", "a");
  FileHandle b = CreateWith("b.dat", "b");
  FileHandle c = CreateWith("c.dat", "c");
  files.FailNth(FileCall::kCommit, 2, kDosGeneralFailure);
  const FileHandle all[] = {a, b, c};
  EXPECT_EQ(files.CommitAll(all).error, kDosGeneralFailure);
  // The commit of a passes and that of b fails, which ends the call before c is tried; c therefore
  // keeps its one unsynced write.
  EXPECT_EQ(files.calls(FileCall::kCommit), 2u);
  EXPECT_EQ(files.UnsyncedChanges(dir.File("a.dat")), 0u);
  EXPECT_EQ(files.UnsyncedChanges(dir.File("c.dat")), 1u);
  EXPECT_TRUE(files.CommitAll(all).ok());
  // The two earlier commits plus three from the full run.
  EXPECT_EQ(files.calls(FileCall::kCommit), 5u);
  EXPECT_EQ(files.UnsyncedChanges(dir.File("c.dat")), 0u);
  for (FileHandle handle : all) ASSERT_TRUE(files.Close(handle).ok());
}

TEST_F(FaultyFilesTest, PowerLossDropsWhatWasNotCommitted) {
  FileHandle handle = CreateWith("a.dat", "AAAAAAAA");
  ASSERT_TRUE(files.Commit(handle).ok());
  WriteAt(handle, 2, "BB");
  WriteAt(handle, 6, "CCCCCC");  // grows the file
  // The contents go from "AABBAACCCCCC" to "AABB" at the truncation and then to "DABB", so undoing
  // them must restore both the bytes and the length.
  ASSERT_TRUE(files.Seek(handle, 4).ok());
  ASSERT_TRUE(files.Truncate(handle).ok());
  WriteAt(handle, 0, "D");
  FileHandle other = CreateWith("b.dat", "new");  // never committed
  ASSERT_TRUE(files.Close(other).ok());
  // Three writes and one truncation; the seek changes nothing in the file and is not counted.
  EXPECT_EQ(files.UnsyncedChanges(dir.File("a.dat")), 4u);

  files.PowerLoss();
  EXPECT_EQ(ReadFileBytes(dir.File("a.dat")), "AAAAAAAA");
  // Closing a file does not commit it, so its bytes are lost all the same.
  EXPECT_EQ(ReadFileBytes(dir.File("b.dat")), "");
  EXPECT_EQ(files.UnsyncedChanges(dir.File("a.dat")), 0u);

  // After a commit the same changes survive.
  WriteAt(handle, 2, "BB");
  ASSERT_TRUE(files.Commit(handle).ok());
  files.PowerLoss();
  EXPECT_EQ(ReadFileBytes(dir.File("a.dat")), "AABBAAAA");
  ASSERT_TRUE(files.Close(handle).ok());
}

TEST_F(FaultyFilesTest, TornWritesKeepSomeSectorsWhole) {
  const std::string old_bytes(8 * 512, 'A');
  FileHandle handle = CreateWith("a.dat", old_bytes);
  ASSERT_TRUE(files.Commit(handle).ok());
  // The write covers the eight committed sectors and adds four beyond the old end, so the tear is
  // checked on both overwritten and new sectors.
  WriteAt(handle, 0, std::string(12 * 512, 'B'));
  files.PowerLoss(FaultyFiles::Loss::kTear, 7);
  ASSERT_TRUE(files.Close(handle).ok());

  std::string torn = ReadFileBytes(dir.File("a.dat"));
  ASSERT_EQ(torn.size(), 12u * 512);
  int kept = 0, lost = 0;
  for (size_t sector = 0; sector < 12; ++sector) {
    std::string bytes = torn.substr(sector * 512, 512);
    // A lost sector must show what was there before: the old 'A' bytes within the first eight,
    // zeros past the old end, since the file keeps its new length.
    char old_fill = sector < 8 ? 'A' : '\0';
    if (bytes == std::string(512, 'B')) {
      ++kept;
    } else {
      EXPECT_EQ(bytes, std::string(512, old_fill)) << "sector " << sector;
      ++lost;
    }
  }
  // Both outcomes must occur, or the loss would be a complete write or a complete undo and not a
  // tear.
  EXPECT_GT(kept, 0);
  EXPECT_GT(lost, 0);
}

TEST_F(FaultyFilesTest, RenamedFileKeepsItsUncommittedChanges) {
  FileHandle handle = CreateWith("a.dat", "AAAA");
  ASSERT_TRUE(files.Commit(handle).ok());
  WriteAt(handle, 0, "BB");
  // The pending change has to outlive the handle and then follow the file to its new name. If it
  // stayed with "a.dat", the power loss would leave "BBAA" in "b.dat".
  ASSERT_TRUE(files.Close(handle).ok());
  ASSERT_TRUE(files.Rename(dir.File("a.dat"), dir.File("b.dat")).ok());
  files.PowerLoss();
  EXPECT_EQ(ReadFileBytes(dir.File("b.dat")), "AAAA");
}

}  // namespace
}  // namespace platform::testing
