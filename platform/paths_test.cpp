// Tests of the path utilities and the same-file test.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/testing/test_host.h"

namespace platform {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// Checks path text against fixed results, and the file tests against real files in a temporary
// directory. The text test installs a fake environment, so relative paths resolve against a known
// current directory. The SameFileTest fixture sets up a data directory with two files before each
// of its tests, which then add links or ask for missing names as needed.
TEST(PathText, SeparatorsDirectoryPartsAndFullPaths) {
  EXPECT_EQ(AddTrailingSeparator(""), "");
  EXPECT_EQ(AddTrailingSeparator("/QX7800"), "/QX7800/");
  EXPECT_EQ(AddTrailingSeparator("/QX7800/"), "/QX7800/");
  EXPECT_EQ(DirectoryPart("/data/QX7800.DAT"), "/data/");
  EXPECT_EQ(DirectoryPart("QX7800.DAT"), "");
  EXPECT_EQ(DirectoryPart("/"), "/");

  testing::FakeEnvironment environment;
  environment.current_directory = "/home/office";
  SetEnvironment(&environment);
  // The second case traced: "/home/office/../shared/./x" loses "office" to ".." and drops ".",
  // leaving "/home/shared/x".
  struct {
    const char* path;
    const char* full;
  } cases[] = {
      {"mail/QX7800.CFG", "/home/office/mail/QX7800.CFG"},
      {"../shared/./x", "/home/shared/x"},
      {"/a//b/../c", "/a/c"},
      {"/../..", "/"},
      {"data/", "/home/office/data/"},
      {"", "/home/office/"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullPath(c.path), c.full) << c.path;
  // The fake is a local, so it must be taken out before the test returns. The EXPECT checks above
  // do not return on failure, so this line is still reached.
  SetEnvironment(nullptr);
}

class SameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir.File("data").c_str(), 0755), 0);
    WriteFileBytes(dir.File("data/QX7800.CFG"), "config");
    // Same bytes as the first file, so a comparison by content would wrongly call the two one
    // file.
    WriteFileBytes(dir.File("data/OTHER.CFG"), "config");
  }
  TempDir dir;
};

TEST_F(SameFileTest, OneFileReachedByDifferentPaths) {
  // Linking the directory gives the same file a second path whose text cannot be folded into the
  // first.
  ASSERT_EQ(symlink(dir.File("data").c_str(), dir.File("link").c_str()), 0);
  const std::string file = dir.File("data/QX7800.CFG");
  for (const std::string& other :
       {file, dir.File("link/QX7800.CFG"), dir.File("data/../data/QX7800.CFG"),
        dir.File("data/./QX7800.CFG")}) {
    SameFileResult result = SameFile(file, other);
    EXPECT_TRUE(result.same) << other;
    EXPECT_EQ(result.error, 0) << other;
  }
  SameFileResult different = SameFile(file, dir.File("data/OTHER.CFG"));
  EXPECT_FALSE(different.same);
  EXPECT_EQ(different.error, 0);
}

TEST_F(SameFileTest, MissingFilesAndUnreadableAttributes) {
  const std::string file = dir.File("data/QX7800.CFG");
  // Absence counts differently by position: a missing second file gives error 0, a missing first
  // file error 1. The path through a regular file fails with ENOTDIR, which is treated like
  // ENOENT.
  struct {
    std::string first, second;
    int error;
  } cases[] = {
      {file, dir.File("new/QX7800.CFG"), 0},        // second absent
      {file, dir.File("data/QX7800.CFG/x"), 0},     // through a file: absent
      {dir.File("none.CFG"), file, 1},              // first unreadable
  };
  for (const auto& c : cases) {
    SameFileResult result = SameFile(c.first, c.second);
    EXPECT_FALSE(result.same) << c.first << " " << c.second;
    EXPECT_EQ(result.error, c.error) << c.first << " " << c.second;
  }
  // A symbolic link loop cannot be read, and is not merely absent.
  ASSERT_EQ(symlink(dir.File("loop").c_str(), dir.File("loop").c_str()), 0);
  // The link points to itself, so stat fails with ELOOP, neither of the two errors taken as
  // absence, and the result is error 2.
  SameFileResult loop = SameFile(file, dir.File("loop/QX7800.CFG"));
  EXPECT_FALSE(loop.same);
  EXPECT_EQ(loop.error, 2);
}

TEST_F(SameFileTest, FileAndDirectoryTests) {
  EXPECT_TRUE(FileExists(dir.File("data/QX7800.CFG")));
  EXPECT_FALSE(FileExists(dir.File("data")));
  EXPECT_FALSE(FileExists(dir.File("data/NONE")));
  // An empty path is answered before stat is called.
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(IsDirectory(dir.File("data")));
  EXPECT_TRUE(IsDirectory(dir.File("data/")));
  EXPECT_FALSE(IsDirectory(dir.File("data/QX7800.CFG")));
  EXPECT_FALSE(IsDirectory(""));
}

}  // namespace
}  // namespace platform
