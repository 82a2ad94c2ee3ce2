// Tests of the file moves: skips, same-file test, permissions, read-only
// and unreadable sources, the disk-full stop and the copy buffer's reads.
#include "setup/file_transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "mail/mail_testing.h"
#include "platform/heap.h"
#include "platform/program_internal.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFiles;
using platform::testing::FileCall;
using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using platform::testing::WriteFileBytes;

// Runs the file moves on real temporary directories and checks what ends up in the old one, in the
// new one and on the screen. Failures come from a FaultyFiles wrapped around the current file
// service and installed with platform::SetFiles, which CopyFile and RemoveFile then pick up
// through platform::Files(). That service is a global pointing at a local of the test, so it has
// to be put back with SetFiles(nullptr) before later code uses it. File contents are derived from
// file names, so a file under the wrong name or with misplaced blocks compares unequal.
const std::array<std::string, kInstallationFileCount> kNames =
    InstallationFiles("QX7800");

// Byte i is the name's character at i modulo its length, plus i, wrapped to 8 bits: for
// "QX7800.CFG" byte 10 is 'Q' + 10, which is '['. The name must not be empty unless size is 0. A
// one-letter name repeats every 256 bytes, and 65521 is not a multiple of 256, so a copy block
// written twice or out of place still shows.
std::string Content(const std::string& name, size_t size = 300) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(name[i % name.size()] + i));
  return bytes;
}

class FileTransferTest : public ::testing::Test {
 protected:
  // A test may end with its own local service still installed, by plan or through a failed ASSERT;
  // this drops the dangling pointer before the next test wraps platform::Files().
  ~FileTransferTest() override { platform::SetFiles(nullptr); }

  void Put(const std::string& name, fs::perms perms = fs::perms(0644)) {
    WriteFileBytes(old_dir.File(name), Content(name));
    // Set after the write, since 0444 would otherwise refuse it, and set explicitly so that the
    // process's file creation mask has no say in the bits compared later.
    fs::permissions(old_dir.File(name), perms);
  }
  bool InOld(const std::string& name) const { return fs::exists(old_dir.File(name)); }
  bool InNew(const std::string& name) const { return fs::exists(new_dir.File(name)); }

  platform::testing::TestHost host;
  TempDir old_dir, new_dir;
};

// Other tests rely on these positions: index 1 is the second file, where the disk-full stop is
// staged, and indexes 3 to 6 are the data and index files.
TEST(InstallationFilesTest, OrderOfTheSevenFiles) {
  EXPECT_EQ(kNames, (std::array<std::string, 7>{
                        "QX7800.CFG", "QX7800.EXE", "QXCONFIG.EXE", "QX7800.DAT",
                        "QX7800.IDX", "QX7800U.DAT", "QX7800U.IDX"}));
}

TEST_F(FileTransferTest, MovesWhatIsThereKeepingPermissionsAndSkipsTheRest) {
  Put("QX7800.CFG");
  Put("QX7800.EXE", fs::perms(0755));
  Put("QXCONFIG.EXE", fs::perms(0755));
  WriteFileBytes(new_dir.File("QX7800.CFG"), "an older file to be overwritten");

  TransferFiles(old_dir.path(), new_dir.path());

  for (const char* name : {"QX7800.CFG", "QX7800.EXE", "QXCONFIG.EXE"}) {
    EXPECT_FALSE(InOld(name)) << name;
    EXPECT_EQ(ReadFileBytes(new_dir.File(name)), Content(name)) << name;
  }
  EXPECT_EQ(fs::status(new_dir.File("QX7800.EXE")).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(new_dir.File("QXCONFIG.EXE")).permissions(), fs::perms(0755));
  for (size_t i = 3; i < kNames.size(); ++i) EXPECT_FALSE(InNew(kNames[i])) << kNames[i];

  // The last window drawn names the last file moved; data files drew none.
  EXPECT_EQ(host.Text(11, 25, 31), "Transferring File: QXCONFIG.EXE");
  EXPECT_EQ(host.Attr(11, 25), 0x4F);
  EXPECT_EQ(host.Char(10, 23), 0xD5);
  EXPECT_EQ(host.Char(12, 58), 0xBE);
  EXPECT_EQ(host.Attr(13, 25), 0x07);  // shadow below the window
}

TEST_F(FileTransferTest, AllSevenFilesMove) {
  for (const std::string& name : kNames) Put(name);
  TransferFiles(old_dir.path(), new_dir.path());
  for (const std::string& name : kNames) {
    EXPECT_FALSE(InOld(name)) << name;
    EXPECT_EQ(ReadFileBytes(new_dir.File(name)), Content(name)) << name;
  }
}

TEST_F(FileTransferTest, AnotherPathToTheSameDirectoryMovesNothing) {
  for (const std::string& name : kNames) Put(name);
  const std::string link = new_dir.File("same");
  // The directory path ends with a separator, so parent_path() merely strips that and yields the
  // directory itself, not the one above it.
  fs::create_directory_symlink(fs::path(old_dir.path()).parent_path(), link);
  const std::string row11 = host.Row(11);

  // Both spellings differ from the old path as text, so the same-file test has to catch them.
  // Without it CopyFile would open the source and then truncate it by creating the target.
  TransferFiles(old_dir.path(), link + "/");
  TransferFiles(old_dir.path(), old_dir.path() + "./");

  for (const std::string& name : kNames) {
    EXPECT_EQ(ReadFileBytes(old_dir.File(name)), Content(name)) << name;
  }
  EXPECT_EQ(host.Row(11), row11);  // no window: skipped silently
}

TEST_F(FileTransferTest, ReadOnlyOrUnreadableSourceStaysInPlace) {
  Put("QX7800.CFG", fs::perms(0444));
  // The copy succeeds, but RemoveFile finds no write permission bit and returns before deleting,
  // so the file exists in both places.
  TransferFile("QX7800.CFG", old_dir.path(), new_dir.path());
  EXPECT_TRUE(InOld("QX7800.CFG"));
  EXPECT_EQ(ReadFileBytes(new_dir.File("QX7800.CFG")), Content("QX7800.CFG"));

  Put("QX7800.EXE");
  FaultyFiles faulty(platform::Files());
  // CopyFile opens the source before it creates the target, so a refused open leaves the new
  // directory untouched.
  faulty.FailNth(FileCall::kOpen, 1, platform::kDosAccessDenied);
  platform::SetFiles(&faulty);
  TransferFile("QX7800.EXE", old_dir.path(), new_dir.path());
  EXPECT_TRUE(InOld("QX7800.EXE"));
  EXPECT_FALSE(InNew("QX7800.EXE"));  // no target made from nothing
}

TEST(FileTransferStopTest, FullDiskOrUncreatableTargetStopsNamingBothPaths) {
  struct Case {
    const char* what;
    FileCall call;
    bool is_short;
  };
  for (const Case& c : {Case{"short write", FileCall::kWrite, true},
                        Case{"target not creatable", FileCall::kCreate, false}}) {
    SCOPED_TRACE(c.what);
    platform::testing::TestHost host;
    TempDir old_dir, new_dir;
    for (const std::string& name : kNames) WriteFileBytes(old_dir.File(name), Content(name));
    FaultyFiles faulty(platform::Files());
    // The second file, the mail program, meets the full disk.
    if (c.is_short) {
      // Each file is 300 bytes and fits in one block, so it costs one Create and one Write; the
      // second call of either kind therefore belongs to QX7800.EXE.
      faulty.ShortNth(c.call, 2, 100);
    } else {
      faulty.FailNth(c.call, 2, platform::kDosAccessDenied);
    }
    platform::SetFiles(&faulty);
    // The copy buffer is still alive when AbortProgram is called and is given back in its
    // destructor, so the later comparison checks that the stop does not leak modelled heap.
    const uint32_t free_before = platform::TheHeap().FreeBytes();

    const auto exit_code =
        host.RunToEnd([&] { TransferFiles(old_dir.path(), new_dir.path()); });

    // There is no fixture destructor here, so the service is reset by hand, before faulty goes out
    // of scope and before the move back below.
    platform::SetFiles(nullptr);
    EXPECT_EQ(exit_code, 0);
    const std::string source = old_dir.File("QX7800.EXE");
    const std::string target = new_dir.File("QX7800.EXE");
    const auto& words = platform::LastWords();
    // Must be an ASSERT: with fewer than two entries the index size() - 2 would wrap around.
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[words.size() - 2],
              "Disk full trying to copying from " + source + " to " + target);
    EXPECT_EQ(words.back(), "Program Aborted");
    EXPECT_EQ(host.sound.Bells(), 3);
    EXPECT_FALSE(fs::exists(old_dir.File("QX7800.CFG")));  // moved before the stop
    EXPECT_EQ(ReadFileBytes(source), Content("QX7800.EXE"));
    EXPECT_TRUE(fs::exists(old_dir.File("QXCONFIG.EXE")));  // nothing after it
    EXPECT_FALSE(fs::exists(new_dir.File("QXCONFIG.EXE")));
    EXPECT_EQ(platform::TheHeap().FreeBytes(), free_before);
    // No partial copy stands beside the intact original ...
    EXPECT_FALSE(fs::exists(target));

    // ... so moving back cannot copy one over it.
    TransferFiles(new_dir.path(), old_dir.path());
    for (const std::string& name : kNames) {
      EXPECT_EQ(ReadFileBytes(old_dir.File(name)), Content(name)) << name;
    }
  }
}

TEST(FileTransferStopTest, FailedReadOrFlushKeepsTheSourceAndDropsTheCopy) {
  // The three calls fail at different stages: a read inside the copy loop, a commit while the
  // target is still open, and a directory commit after it was closed. CopyFile deletes the target
  // on each path and returns false, so MoveFile leaves the source.
  for (const FileCall call : {FileCall::kRead, FileCall::kCommit, FileCall::kCommitDirectory}) {
    SCOPED_TRACE(static_cast<int>(call));
    platform::testing::TestHost host;
    TempDir old_dir, new_dir;
    WriteFileBytes(old_dir.File("QX7800.DAT"), Content("QX7800.DAT"));
    FaultyFiles faulty(platform::Files());
    faulty.FailNth(call, 1, platform::kDosGeneralFailure);
    platform::SetFiles(&faulty);
    TransferFile("QX7800.DAT", old_dir.path(), new_dir.path());
    platform::SetFiles(nullptr);
    EXPECT_EQ(ReadFileBytes(old_dir.File("QX7800.DAT")), Content("QX7800.DAT"));
    EXPECT_FALSE(fs::exists(new_dir.File("QX7800.DAT")));
  }
}

// Each copy is on the disk, its data and its name, before its source goes:
// a power loss right after the move loses nothing.
TEST_F(FileTransferTest, EachCopyIsFlushedBeforeItsSourceIsDeleted) {
  for (const std::string& name : kNames) Put(name);
  FaultyFiles faulty(platform::Files());
  platform::SetFiles(&faulty);
  TransferFiles(old_dir.path(), new_dir.path());
  faulty.PowerLoss();
  platform::SetFiles(nullptr);

  const auto& log = faulty.log();
  // Gives the index of the first matching call at or after from, or log.size() when there is none,
  // so a missing call fails the comparisons below.
  auto position = [&](FileCall call, const std::string& path, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i] == FaultyFiles::LoggedCall{call, path}) return i;
    }
    return log.size();
  };
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(new_dir.File(name)), Content(name));
    EXPECT_FALSE(InOld(name));
    const size_t created = position(FileCall::kCreate, new_dir.File(name));
    const size_t committed = position(FileCall::kCommit, new_dir.File(name), created);
    // Searched from this file's commit because every file flushes the same directory; a search
    // from the start would find the first file's flush.
    const size_t directory = position(FileCall::kCommitDirectory, new_dir.path(), committed);
    // Searched from the creation, not from the directory flush, so that a deletion coming too
    // early is found and fails the order check.
    const size_t deleted = position(FileCall::kDelete, old_dir.File(name), created);
    ASSERT_LT(created, log.size());
    EXPECT_LT(committed, directory);
    EXPECT_LT(directory, deleted);
    EXPECT_LT(deleted, log.size());
  }
}

// What the user sees when each copy begins: the display, not just screen
// memory, shows the file's window while its source is opened.
TEST_F(FileTransferTest, EachWindowIsShownBeforeItsCopyStarts) {
  // Passes opens through and notes, for each source path, the window text of the newest displayed
  // frame.
  class WatchedFiles : public FaultyFiles {
   public:
    WatchedFiles(platform::FileService& inner, const mail::testing::FrameRecorder& shown,
                 const std::string& sources)
        : FaultyFiles(inner), shown_(shown), sources_(sources) {}
    platform::DosStatus Open(const std::string& path, platform::Access access, bool deny_none,
                             platform::FileHandle* handle) override {
      // The first open is the one made by CopyFile. RemoveFile opens the source again later, and
      // that must not replace the noted text.
      if (path.starts_with(sources_) && !seen.contains(path)) {
        seen[path] = shown_.frames.empty() ? "" : shown_.frames.back().Text(11, 25, 31);
      }
      return FaultyFiles::Open(path, access, deny_none, handle);
    }
    std::map<std::string, std::string> seen;

   private:
    const mail::testing::FrameRecorder& shown_;
    std::string sources_;
  };
  mail::testing::FrameRecorder recorder(&host.clock);
  platform::TheScreen().SetDisplay(&recorder);
  for (const std::string& name : kNames) Put(name);
  WatchedFiles files(platform::Files(), recorder, old_dir.path());
  platform::SetFiles(&files);
  TransferFiles(old_dir.path(), new_dir.path());
  platform::SetFiles(nullptr);
  // The recorder is a local, so the screen gets the host's display back before it is destroyed.
  platform::TheScreen().SetDisplay(&host.display);

  for (const std::string& name : kNames) {
    std::string expected = "Transferring File: " + name;
    // Shorter names are padded to the compared width: "QX7800.DAT" gives 29 characters and two
    // blanks, which also shows that nothing of the longer "QXCONFIG.EXE" before it remains.
    expected.resize(31, ' ');
    EXPECT_EQ(files.seen[old_dir.File(name)], expected);
  }
}

TEST_F(FileTransferTest, CopyReadsUntilAShortBlock) {
  for (uint32_t size : {0u, kCopyBufferSize - 1, kCopyBufferSize, 2 * kCopyBufferSize + 5}) {
    SCOPED_TRACE(size);
    const std::string bytes = Content("X", size);
    WriteFileBytes(old_dir.File("F"), bytes);
    FaultyFiles faulty(platform::Files());
    platform::SetFiles(&faulty);
    EXPECT_TRUE(CopyFile(old_dir.File("F"), new_dir.File("F")));
    platform::SetFiles(nullptr);
    // The loop ends at the first read that does not fill the buffer. Sizes 0 and 65520 take one
    // read, 65521 takes two, the second empty, and 131047 takes three.
    EXPECT_EQ(faulty.calls(FileCall::kRead), size / kCopyBufferSize + 1);
    EXPECT_EQ(ReadFileBytes(new_dir.File("F")), bytes);
  }
}

TEST_F(FileTransferTest, SmallHeapShrinksTheBuffer) {
  platform::TheHeap().Reset(4096);
  const std::string bytes = Content("Y", 10000);
  WriteFileBytes(old_dir.File("F"), bytes);
  FaultyFiles faulty(platform::Files());
  platform::SetFiles(&faulty);
  EXPECT_TRUE(CopyFile(old_dir.File("F"), new_dir.File("F")));
  platform::SetFiles(nullptr);
  // The buffer shrinks to the 4096 free bytes, and 10000 bytes are read as 4096, 4096 and 1808.
  EXPECT_EQ(faulty.calls(FileCall::kRead), 3u);
  EXPECT_EQ(ReadFileBytes(new_dir.File("F")), bytes);
  EXPECT_EQ(platform::TheHeap().FreeBytes(), 4096u);

  // No memory at all: nothing copied, the source stays.
  ASSERT_TRUE(platform::TheHeap().Take(4096));
  // With no free block the buffer size is 0, so CopyFile returns false before opening or creating
  // anything, and MoveFile skips the removal.
  MoveFile(old_dir.File("F"), new_dir.File("G"));
  EXPECT_TRUE(fs::exists(old_dir.File("F")));
  EXPECT_FALSE(fs::exists(new_dir.File("G")));
}

}  // namespace
}  // namespace setup
