// Tests of the host file services: DOS error numbers, rename, locks, short writes.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/testing/processes.h"
#include "platform/testing/test_host.h"

namespace platform {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Runs each row of the table through the mapping. EACCES, EAGAIN, EINVAL and EBADF appear with
// lock_call both false and true, because the same errno can mean something else after a lock
// request: EACCES is access denied (5) from an ordinary call but a lock violation (33) from a
// lock.
TEST(DosStatusFromErrno, MapsHostErrorsToDosNumbersAndPaths) {
  struct Case {
    int error_number;
    bool lock_call;
    uint16_t dos_error;
    Critical critical;
  } cases[] = {
      {0, false, kDosOk, Critical::kNone},
      {ENOENT, false, kDosFileNotFound, Critical::kNone},
      {ENOTDIR, false, kDosPathNotFound, Critical::kNone},
      {EMFILE, false, kDosTooManyOpenFiles, Critical::kNone},
      {ENFILE, false, kDosTooManyOpenFiles, Critical::kNone},
      {EACCES, false, kDosAccessDenied, Critical::kNone},
      {EPERM, false, kDosAccessDenied, Critical::kNone},
      {EROFS, false, kDosAccessDenied, Critical::kNone},
      {EEXIST, false, kDosAccessDenied, Critical::kNone},
      {EBADF, false, kDosInvalidHandle, Critical::kNone},
      {EINVAL, false, kDosInvalidAccess, Critical::kNone},
      {EXDEV, false, kDosNotSameDevice, Critical::kNone},
      {ENOMEDIUM, false, kDosDriveNotReady, Critical::kDriveNotReady},
      {ENXIO, false, kDosDriveNotReady, Critical::kDriveNotReady},
      {EIO, false, kDosGeneralFailure, Critical::kNone},
      {ESTALE, false, kDosGeneralFailure, Critical::kNone},
      {EAGAIN, false, kDosGeneralFailure, Critical::kNone},
      {EACCES, true, kDosLockViolation, Critical::kLockConflict},
      {EAGAIN, true, kDosLockViolation, Critical::kLockConflict},
      {EINVAL, true, kDosInvalidAccess, Critical::kNoLockService},
      {ENOLCK, true, kDosInvalidFunction, Critical::kNoLockService},
      {EBADF, true, kDosInvalidHandle, Critical::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "errno " << c.error_number
                                    << (c.lock_call ? " from a lock" : ""));
    // The function word is kFnLock for every row, even those with lock_call false: it must come
    // back unchanged, and lock_call alone picks the lock meaning of an errno.
    DosStatus status = DosStatusFromErrno(c.error_number, kFnLock, c.lock_call);
    EXPECT_EQ(status.error, c.dos_error);
    EXPECT_EQ(status.critical, c.critical);
    EXPECT_EQ(status.function, kFnLock);
  }
}

// GoogleTest builds a new fixture object for each test, so every test has its own HostFiles and
// its commit count starts at zero.
class HostFilesTest : public ::testing::Test {
 protected:
  // Uses EXPECT, not ASSERT, because a fatal assertion cannot return from a function that yields a
  // value. A failed open is recorded and the test goes on with whatever handle holds, kNoHandle if
  // Open left it alone.
  FileHandle OpenReadWrite(const std::string& path) {
    FileHandle handle = kNoHandle;
    EXPECT_TRUE(files.Open(path, Access::kReadWrite, true, &handle).ok());
    return handle;
  }

  TempDir dir;
  HostFiles files;
};

// ENOENT alone cannot tell a missing file from a missing directory, so the open cases try both:
// missing.dat gives 2 and nodir/missing.dat gives 3. plain/inside.dat uses a regular file as a
// directory, which is also path not found.
TEST_F(HostFilesTest, CommonFailuresGiveTheirDosNumbers) {
  WriteFileBytes(dir.File("plain"), "x");
  FileHandle handle = kNoHandle;
  struct Case {
    std::string path;
    uint16_t error;
  } open_cases[] = {
      {dir.File("missing.dat"), kDosFileNotFound},
      {dir.File("nodir/missing.dat"), kDosPathNotFound},
      {dir.File("plain/inside.dat"), kDosPathNotFound},
      {dir.path(), kDosAccessDenied},  // a directory is no file
  };
  for (const Case& c : open_cases) {
    SCOPED_TRACE(c.path);
    DosStatus status = files.Open(c.path, Access::kReadOnly, false, &handle);
    EXPECT_EQ(status.error, c.error);
    // With deny_none false the read-only open is named 3D00h; passing true would name it 3D40h.
    EXPECT_EQ(status.function, kFnOpenRead);
    // The one handle variable serves all the rows, so a failed Open that stored anything in it
    // would show here.
    EXPECT_EQ(handle, kNoHandle);
  }
  EXPECT_EQ(files.Create(dir.File("nodir/new.dat"), &handle).error,
            kDosPathNotFound);
  EXPECT_EQ(files.Delete(dir.File("missing.dat")).error, kDosFileNotFound);
  EXPECT_EQ(files.GetAttributes(dir.File("nodir/x"), nullptr).error,
            kDosPathNotFound);

  uint8_t byte;
  uint32_t done;
  // 9999 stands for a descriptor that is not open in the test process, so the kernel answers
  // EBADF. The status must still name the read as the failing call.
  DosStatus bad = files.Read(9999, &byte, 1, &done);
  EXPECT_EQ(bad.error, kDosInvalidHandle);
  EXPECT_EQ(bad.function, kFnRead);
  EXPECT_EQ(files.Close(9999).error, kDosInvalidHandle);
}

TEST_F(HostFilesTest, TransfersReadBackAndShortReadAtEnd) {
  FileHandle handle = kNoHandle;
  ASSERT_TRUE(files.Create(dir.File("a.dat"), &handle).ok());
  uint32_t done = 0;
  // Writing at offset 4 of an empty file leaves a gap in front that reads as zeros, so the size
  // becomes 4 + 5 = 9.
  ASSERT_TRUE(files.WriteAt(handle, 4, "hello", 5, &done).ok());
  EXPECT_EQ(done, 5u);
  int64_t size = 0;
  ASSERT_TRUE(files.FileSize(handle, &size).ok());
  EXPECT_EQ(size, 9);

  char buffer[16] = {};
  // The text lies at bytes 4 to 8, so a read of 16 bytes from offset 6 finds 9 - 6 = 3 of them,
  // "llo".
  DosStatus read = files.ReadAt(handle, 6, buffer, sizeof buffer, &done);
  EXPECT_TRUE(read.ok());  // the end of the file is a short count, no error
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(buffer, 3), "llo");

  // Truncate cuts at the current position, which must not be assumed after WriteAt and ReadAt,
  // hence the Seek. Cutting at 5 keeps the four zero bytes and the "h".
  ASSERT_TRUE(files.Seek(handle, 5).ok());
  ASSERT_TRUE(files.Truncate(handle).ok());
  ASSERT_TRUE(files.FileSize(handle, &size).ok());
  EXPECT_EQ(size, 5);
  ASSERT_TRUE(files.Close(handle).ok());
  EXPECT_EQ(ReadFileBytes(dir.File("a.dat")), std::string(4, '\0') + "h");

  // Starts as true so that the false expected for a plain file proves the call stored a value.
  bool is_directory = true;
  EXPECT_TRUE(files.GetAttributes(dir.File("a.dat"), &is_directory).ok());
  EXPECT_FALSE(is_directory);
  EXPECT_TRUE(files.GetAttributes(dir.path(), &is_directory).ok());
  EXPECT_TRUE(is_directory);
}

TEST_F(HostFilesTest, TransfersAtAnOffsetLeaveThePositionAndFailAsTransfers) {
  FileHandle handle = kNoHandle;
  ASSERT_TRUE(files.Create(dir.File("a.dat"), &handle).ok());
  uint32_t done = 0;
  ASSERT_TRUE(files.Write(handle, "0123456789", 10, &done).ok());
  // Position 2 has to survive the ReadAt at 6 and the WriteAt at 8, so the plain Read that follows
  // gets "234". This is a promise of HostFiles; the FileService interface leaves the position
  // unspecified.
  ASSERT_TRUE(files.Seek(handle, 2).ok());
  char buffer[4] = {};
  ASSERT_TRUE(files.ReadAt(handle, 6, buffer, 3, &done).ok());
  ASSERT_TRUE(files.WriteAt(handle, 8, "xy", 2, &done).ok());
  ASSERT_TRUE(files.Read(handle, buffer, 3, &done).ok());
  EXPECT_EQ(std::string(buffer, done), "234");
  ASSERT_TRUE(files.Close(handle).ok());
  EXPECT_EQ(ReadFileBytes(dir.File("a.dat")), "01234567xy");

  // The failure must carry the transfer's function word, not kFnSeek, which the base class would
  // report because it seeks first.
  DosStatus read = files.ReadAt(9999, 0, buffer, 1, &done);
  EXPECT_EQ(read.error, kDosInvalidHandle);
  EXPECT_EQ(read.function, kFnRead);
  DosStatus write = files.WriteAt(9999, 0, buffer, 1, &done);
  EXPECT_EQ(write.error, kDosInvalidHandle);
  EXPECT_EQ(write.function, kFnWrite);
}

TEST_F(HostFilesTest, RenameNeverReplacesAnExistingFile) {
  WriteFileBytes(dir.File("new.dat"), "partial");
  WriteFileBytes(dir.File("save.sav"), "good");
  DosStatus status = files.Rename(dir.File("new.dat"), dir.File("save.sav"));
  EXPECT_EQ(status.error, kDosAccessDenied);
  EXPECT_EQ(status.function, kFnRename);
  // A refused rename has to leave both files as they were: the target keeps its contents and the
  // source keeps its name.
  EXPECT_EQ(ReadFileBytes(dir.File("save.sav")), "good");
  EXPECT_EQ(ReadFileBytes(dir.File("new.dat")), "partial");

  EXPECT_TRUE(files.Rename(dir.File("new.dat"), dir.File("other.dat")).ok());
  EXPECT_EQ(ReadFileBytes(dir.File("other.dat")), "partial");
  // new.dat was moved away just above, so the source is now missing and the error is file not
  // found. In the next call the source exists and the target's directory is missing, which must
  // give path not found instead.
  EXPECT_EQ(files.Rename(dir.File("new.dat"), dir.File("x.dat")).error,
            kDosFileNotFound);
  EXPECT_EQ(files.Rename(dir.File("other.dat"), dir.File("nodir/x")).error,
            kDosPathNotFound);
}

TEST_F(HostFilesTest, CreateNewNeverEmptiesAnExistingFile) {
  WriteFileBytes(dir.File("theirs.dia"), "kept");
  FileHandle handle = kNoHandle;
  DosStatus status = files.CreateNew(dir.File("theirs.dia"), &handle);
  // File exists (80) is particular to the create-new call: the errno table in the first test turns
  // EEXIST into access denied (5).
  EXPECT_EQ(status.error, kDosFileExists);
  EXPECT_EQ(status.function, kFnCreateNew);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_EQ(ReadFileBytes(dir.File("theirs.dia")), "kept");
  EXPECT_EQ(files.CreateNew(dir.File("nodir/new.dia"), &handle).error, kDosPathNotFound);

  ASSERT_TRUE(files.CreateNew(dir.File("new.dia"), &handle).ok());
  uint32_t done = 0;
  EXPECT_TRUE(files.Write(handle, "x", 1, &done).ok());
  EXPECT_TRUE(files.Close(handle).ok());
  EXPECT_EQ(ReadFileBytes(dir.File("new.dia")), "x");
}

// Both handles belong to one process, yet they conflict, because an open-file-description lock is
// owned by the open file and not by the process. Traditional fcntl record locks would let the
// second handle through.
TEST_F(HostFilesTest, LocksBelongToTheirOpenFile) {
  WriteFileBytes(dir.File("f.dia"), "0123456789");
  FileHandle first = OpenReadWrite(dir.File("f.dia"));
  FileHandle second = OpenReadWrite(dir.File("f.dia"));
  ASSERT_TRUE(files.Lock(first, 4, 2, false).ok());
  // Taking the lock again through the same open file is no conflict.
  EXPECT_TRUE(files.Lock(first, 4, 2, false).ok());

  // The lock covers bytes 4 and 5, so a request for byte 5 overlaps it, and even a shared request
  // is refused against an exclusive lock. Byte 6 is the first one free.
  DosStatus conflict = files.Lock(second, 5, 1, true);
  EXPECT_EQ(conflict.error, kDosLockViolation);
  EXPECT_EQ(conflict.critical, Critical::kLockConflict);
  EXPECT_EQ(conflict.function, kFnLock);
  EXPECT_TRUE(files.Lock(second, 6, 1, false).ok());  // beside it is free

  // Closing another descriptor of the file keeps the first one's lock.
  FileHandle third = OpenReadWrite(dir.File("f.dia"));
  // With traditional fcntl locks, closing any descriptor of a file drops all the locks the process
  // holds on it. Here the first handle's lock has to survive.
  ASSERT_TRUE(files.Close(third).ok());
  EXPECT_EQ(files.Lock(second, 4, 1, false).error, kDosLockViolation);

  ASSERT_TRUE(files.Unlock(first, 4, 2).ok());
  EXPECT_TRUE(files.Lock(second, 4, 1, false).ok());
  // To fcntl a length of 0 means up to the end of the file and beyond, so the service refuses it
  // instead of passing it on.
  EXPECT_EQ(files.Lock(first, 4, 0, false).error, kDosInvalidAccess);
  ASSERT_TRUE(files.Close(first).ok());
  ASSERT_TRUE(files.Close(second).ok());
}

TEST_F(HostFilesTest, SharedLocksShareAndExclusiveOnesConflict) {
  WriteFileBytes(dir.File("f.dia"), "");
  FileHandle first = OpenReadWrite(dir.File("f.dia"));
  FileHandle second = OpenReadWrite(dir.File("f.dia"));
  constexpr uint32_t kFarByte = 1u << 30;  // far beyond the end of the file
  // The file is empty, but a lock range need not lie within the file's contents, so bytes far past
  // the end can serve as pure signals between programs.
  ASSERT_TRUE(files.Lock(first, kFarByte, 1, true).ok());
  EXPECT_TRUE(files.Lock(second, kFarByte, 1, true).ok());
  // The second handle gives up its shared lock first, so the refusal of its exclusive request
  // comes from the first handle's shared lock alone.
  ASSERT_TRUE(files.Unlock(second, kFarByte, 1).ok());
  EXPECT_EQ(files.Lock(second, kFarByte, 1, false).error, kDosLockViolation);
  // Closing the last descriptor of an open file releases its locks, so no Unlock is needed before
  // the second handle can have the byte.
  ASSERT_TRUE(files.Close(first).ok());
  EXPECT_TRUE(files.Lock(second, kFarByte, 1, false).ok());
  ASSERT_TRUE(files.Close(second).ok());
}

TEST_F(HostFilesTest, LockHeldByParentConflictsInChildProcess) {
  WriteFileBytes(dir.File("f.dia"), "");
  FileHandle parent = OpenReadWrite(dir.File("f.dia"));
  ASSERT_TRUE(files.Lock(parent, 100, 10, false).ok());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must open the file anew. The descriptor inherited through fork shares the parent's
    // open file description, and a lock taken through it would not conflict.
    HostFiles own;
    FileHandle handle = kNoHandle;
    if (!own.Open(dir.File("f.dia"), Access::kReadWrite, true, &handle).ok()) {
      // _exit ends the child without running destructors or the rest of the test program, which
      // belong to the parent. Code 100 marks a failed open and cannot be confused with the
      // expected 33.
      _exit(100);
    }
    // The DOS error number travels to the parent as the exit status, which holds 8 bits. Byte 105
    // lies within the locked range 100 to 109, so the lock violation is expected.
    _exit(own.Lock(handle, 105, 1, true).error);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDosLockViolation);
  ASSERT_TRUE(files.Close(parent).ok());
}

TEST_F(HostFilesTest, FullFileSystemEndsAWriteShortWithoutError) {
  // RLIMIT_FSIZE makes the kernel refuse to grow the file (EFBIG) as a full
  // disk would (ENOSPC).
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  // Lowers the soft limit alone; the hard limit stays as it was, so the old soft limit can be put
  // back without privileges.
  limit.rlim_cur = 1000;
  // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it, before the
  // limit is set, lets the write return EFBIG instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  FileHandle handle = kNoHandle;
  ASSERT_TRUE(files.Create(dir.File("big.dat"), &handle).ok());
  std::string block(4000, 'x');
  uint32_t done = 0;
  DosStatus status = files.Write(handle, block.data(), 4000, &done);
  // The limit and the signal handler are restored before the results are checked, so that test
  // output written to a file is not limited too.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(status.function, kFnWrite);
  // Of the 4000 bytes asked for, the first 1000 fit under the limit. The count tells the caller
  // that the file system is full, since the error stays 0.
  EXPECT_EQ(done, 1000u);
  ASSERT_TRUE(files.Close(handle).ok());
}

TEST_F(HostFilesTest, CommitsAreCounted) {
  FileHandle handle = kNoHandle;
  ASSERT_TRUE(files.Create(dir.File("c.dat"), &handle).ok());
  EXPECT_EQ(files.commits(), 0u);
  EXPECT_TRUE(files.Commit(handle).ok());
  EXPECT_TRUE(files.Commit(handle).ok());
  EXPECT_EQ(files.commits(), 2u);
  ASSERT_TRUE(files.Close(handle).ok());
}

// Several files flushed at once report as the same commits made in turn:
// the first failure in the handles' order, whichever flush ended first.
TEST_F(HostFilesTest, CommitAllReportsTheFirstFailureInOrder) {
  FileHandle file = kNoHandle;
  ASSERT_TRUE(files.Create(dir.File("c.dat"), &file).ok());
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // The two bad handles fail with different errors, so the result shows which was reported: pipe
  // end before closed handle gives invalid access (12), and the reverse order gives invalid handle
  // (6).
  const FileHandle pipe_end = pipe_ends[0];  // fdatasync: EINVAL
  const FileHandle closed = 1000000;         // EBADF
  struct Case {
    std::vector<FileHandle> handles;
    uint16_t error;
  } cases[] = {
      {{file}, kDosOk},
      {{file, file, file}, kDosOk},
      {{file, pipe_end, closed}, kDosInvalidAccess},
      {{file, closed, pipe_end}, kDosInvalidHandle},
      {{closed, file}, kDosInvalidHandle},
  };
  uint64_t commits = files.commits();
  for (const Case& c : cases) {
    const DosStatus status = files.CommitAll(c.handles);
    EXPECT_EQ(status.error, c.error) << c.handles.size();
    EXPECT_EQ(status.function, kFnCommit);
    // The count grows by the number of handles even when one fails: {closed, file} adds 2. The
    // host attempts every flush, unlike the base class, which stops at the first failure.
    commits += c.handles.size();
    EXPECT_EQ(files.commits(), commits);
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  ASSERT_TRUE(files.Close(file).ok());
}

// The thread that flushes beside the caller is the process's own: a forked
// child (a station of the tests, a writer) flushes with a helper of its own.
TEST_F(HostFilesTest, CommitAllWorksInAForkedChild) {
  FileHandle a = kNoHandle;
  FileHandle b = kNoHandle;
  ASSERT_TRUE(files.Create(dir.File("a.dat"), &a).ok());
  ASSERT_TRUE(files.Create(dir.File("b.dat"), &b).ok());
  const FileHandle both[] = {a, b};
  // Flushing in the parent first means a helper thread may already exist when the child is forked.
  // Fork copies the calling thread alone, so a child that relied on the parent's helper would wait
  // for a thread it does not have.
  ASSERT_TRUE(files.CommitAll(both).ok());
  testing::ChildProcess child([&] {
    HostFiles own;
    // Two calls in the child check both the first use of its helper and a further one. The
    // inherited descriptors stay valid there, although own is a new HostFiles.
    return own.CommitAll(both).ok() && own.CommitAll(both).ok() ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(20000), 0);
  EXPECT_TRUE(files.CommitAll(both).ok());
  ASSERT_TRUE(files.Close(a).ok());
  ASSERT_TRUE(files.Close(b).ok());
}

// New files get no permissions for others, whatever the umask allows; a
// replaced file keeps the permissions it had.
TEST_F(HostFilesTest, NewFilesAreNotForOthers) {
  const testing::NoUmask no_umask;
  FileHandle handle = kNoHandle;
  ASSERT_TRUE(files.Create(dir.File("CREATED"), &handle).ok());
  EXPECT_TRUE(files.Close(handle).ok());
  EXPECT_EQ(testing::Permissions(dir.File("CREATED")), 0660u);

  ASSERT_TRUE(ReplaceFileContents(dir.File("NEW.CFG"), "new").ok());
  EXPECT_EQ(testing::Permissions(dir.File("NEW.CFG")), 0660u);
  // 0640 differs from the 0660 given to new files, so the check after the second replacement can
  // tell kept permissions from default ones.
  ASSERT_EQ(::chmod(dir.File("NEW.CFG").c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFileContents(dir.File("NEW.CFG"), "again").ok());
  EXPECT_EQ(testing::Permissions(dir.File("NEW.CFG")), 0640u);
  EXPECT_EQ(ReadFileBytes(dir.File("NEW.CFG")), "again");
}

TEST(FilesInForce, SetFilesInstallsAndRestores) {
  HostFiles other;
  // Remembers the address of the service in force at the start, so that the last check proves the
  // same object is back and not merely another host service.
  FileService* host = &Files();
  SetFiles(&other);
  EXPECT_EQ(&Files(), &other);
  // Must happen before other goes out of scope, or Files() would go on referring to a destroyed
  // object in later tests.
  SetFiles(nullptr);
  EXPECT_EQ(&Files(), host);
}

}  // namespace
}  // namespace platform
