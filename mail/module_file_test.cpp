// Tests of ModuleFile: the backward search, writes, status and time stamps.
#include "mail/module_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/test_host.h"

namespace mail {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using platform::testing::WriteFileBytes;

const std::string kPattern = "\x06QX7800";

// A file of size bytes of filler with the pattern at each given offset.
std::string FileWith(size_t size, std::initializer_list<size_t> at) {
  std::string bytes(size, '.');
  for (size_t offset : at) bytes.replace(offset, kPattern.size(), kPattern);
  return bytes;
}

class ModuleFileTest : public ::testing::Test {
 protected:
  // Searches the file holding bytes with the given buffer; the position or -1.
  int64_t Find(const std::string& bytes, uint16_t buffer, int32_t skip = 0) {
    WriteFileBytes(path, bytes);
    ModuleFile module;
    module.Open(path, kSystemTimeStamp, buffer);
    EXPECT_EQ(module.TakeStatus(), 0);
    const bool found = module.FindId(
        reinterpret_cast<const uint8_t*>(kPattern.data()), 7, skip);
    const int64_t position = found ? module.FoundPosition() : -1;
    module.Close();
    EXPECT_EQ(module.TakeStatus(), 0);
    return position;
  }

  TempDir dir;
  std::string path = dir.File("MODULE.EXE");
};

TEST_F(ModuleFileTest, FindsTheBlockWhereverItLies) {
  // 128 bytes before the last 4096: found in the second window.
  EXPECT_EQ(Find(FileWith(20000, {20000 - 4096 - 128}), 4096), 20000 - 4096 - 128);
  // A file shorter than the buffer is one window from offset 0.
  EXPECT_EQ(Find(FileWith(300, {0}), 4096), 0);
  EXPECT_EQ(Find(FileWith(300, {293}), 4096), 293);
  // Across a window border, and the later of two copies in different windows.
  EXPECT_EQ(Find(FileWith(20000, {20000 - 4096 - 3}), 4096), 20000 - 4096 - 3);
  EXPECT_EQ(Find(FileWith(20000, {100, 19000}), 4096), 19000);
  EXPECT_EQ(Find(FileWith(20000, {}), 4096), -1);
  EXPECT_EQ(Find(FileWith(20000, {19990}), 4096, 100), -1) << "skipped tail";
  EXPECT_EQ(Find("", 4096), -1);
}

TEST_F(ModuleFileTest, EveryOffsetOfASmallBufferedSearch) {
  // Window borders, the window clipped at the file's start, the last bytes.
  for (size_t at = 0; at + 7 <= 1500; ++at) {
    ASSERT_EQ(Find(FileWith(1500, {at}), 512), static_cast<int64_t>(at)) << at;
  }
}

TEST_F(ModuleFileTest, ClippedFirstWindowMakesNoFalseMatchAcrossTheJoin) {
  // Buffer 512, pattern 7, step 505, file 1200: windows start at 688, 183
  // and 0. Reading a full step from 0 would join bytes 502..504 with the
  // carried bytes from 183 on and see the pattern where the file has none.
  std::string bytes(1200, '.');
  bytes.replace(502, 3, "\x06QX");
  bytes.replace(183, 4, "7800");
  EXPECT_EQ(Find(bytes, 512), -1);
}

TEST_F(ModuleFileTest, StatusOfOpenWriteAndPosition) {
  ModuleFile module;
  module.Open(path, kSystemTimeStamp, 511);
  EXPECT_EQ(module.TakeStatus(), kModuleNoMemory);
  module.Open(dir.File("NONE.EXE"), kSystemTimeStamp, 4096);
  EXPECT_EQ(module.TakeStatus(), kModuleDosErrorBase + platform::kDosFileNotFound);
  EXPECT_FALSE(module.is_open());

  WriteFileBytes(path, FileWith(1000, {600}));
  module.Open(path, kSystemTimeStamp, 4096);
  ASSERT_TRUE(module.FindId(reinterpret_cast<const uint8_t*>(kPattern.data()), 7, 0));
  module.WriteAt(module.FoundPosition(), "ABCDEFGHIJ", 10);
  EXPECT_EQ(module.TakeStatus(), 0);
  module.Close();
  EXPECT_EQ(ReadFileBytes(path).substr(600, 10), "ABCDEFGHIJ");
  EXPECT_EQ(ReadFileBytes(path).size(), 1000u);
}

TEST_F(ModuleFileTest, TimeStampModes) {
  using std::filesystem::last_write_time;
  for (uint8_t mode : {kKeepFoundTimeStamp, kTodayWithFoundTime, kSystemTimeStamp}) {
    SCOPED_TRACE(static_cast<int>(mode));
    WriteFileBytes(path, FileWith(100, {10}));
    const auto old_time = last_write_time(path) - std::chrono::hours(24 * 40);
    last_write_time(path, old_time);
    ModuleFile module;
    module.Open(path, mode, 512);
    module.WriteAt(10, "Z", 1);
    module.Close();
    const auto age = last_write_time(path) - old_time;
    if (mode == kKeepFoundTimeStamp) {
      EXPECT_LT(std::chrono::abs(age), std::chrono::seconds(1));
    } else {
      // Today: forty days later within a day either way (the time of day
      // found is kept in mode 1).
      EXPECT_GT(age, std::chrono::hours(24 * 39));
      EXPECT_LT(age, std::chrono::hours(24 * 41));
    }
  }
}

}  // namespace
}  // namespace mail
