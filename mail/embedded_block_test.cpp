// Tests on the built executables: their configuration block is the one
// place of its identification bytes and the block writer finds and
// rewrites it, also in a copy of the mail program that is running.
#include <gtest/gtest.h>

#include <filesystem>

#include "mail/configuration.h"
#include "mail/installation_testing.h"
#include "mail/module_file.h"
#include "platform/testing/processes.h"
#include "platform/testing/test_host.h"

namespace mail {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::RunningProgram;
using platform::testing::TempDir;
using platform::testing::TestHost;

size_t Occurrences(const std::string& bytes) {
  size_t count = 0;
  for (size_t at = bytes.find(testing::kBlockIdBytes); at != std::string::npos;
       at = bytes.find(testing::kBlockIdBytes, at + 1)) {
    ++count;
  }
  return count;
}

// Where the block writer's search finds the block in path, or -1.
int64_t FoundBy(const std::string& path) {
  ModuleFile module;
  module.Open(path, kSystemTimeStamp, 4096);
  if (module.TakeStatus() != 0) return -1;
  const auto* id = reinterpret_cast<const uint8_t*>(&TheConfigurationBlock);
  const int64_t found = module.FindId(id, kBlockIdSize, 0) ? module.FoundPosition() : -1;
  module.Close();
  return found;
}

TEST(EmbeddedBlockTest, BuiltProgramsHoldTheirBlockOnceAndTheSearchFindsIt) {
  struct Program {
    std::string name, data_directory;
  } programs[] = {{"QX7800.EXE", "/QX7800/"}, {"QXCONFIG.EXE", ""}};
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    const std::string path = testing::BuildDir() + program.name;
    if (program.name != "QX7800.EXE" && !std::filesystem::exists(path)) continue;
    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(Occurrences(bytes), 1u);
    const int64_t found = FoundBy(path);
    ASSERT_EQ(found, static_cast<int64_t>(testing::BlockOffset(bytes)));
    const ConfigurationBlock shipped = ShippedConfigurationBlock(program.data_directory);
    EXPECT_EQ(bytes.substr(found, 156),
              std::string(reinterpret_cast<const char*>(&shipped), 156));
  }
}

class StoreIntoCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = testing::PreparedProgram(dir.path(), dir.path());
    testing::WriteConfiguration(dir.path(), dir.path());
    TheConfigurationBlock = ShippedConfigurationBlock(other.path());
  }
  void TearDown() override { TheConfigurationBlock = ShippedConfigurationBlock("/QX7800/"); }
  // StoreConfigurationBlock in the copy's directory; the message it showed
  // is checked through the result: the copy's block afterwards.
  void Store() {
    TestHost host;
    testing::InDirectory in(dir.path());
    StoreConfigurationBlock();
  }

  TempDir dir, other;
  std::string program;
};

TEST_F(StoreIntoCopyTest, CopyThatIsNotRunning) {
  const auto permissions = std::filesystem::status(program).permissions();
  Store();
  EXPECT_EQ(testing::BlockDataDirectory(program), other.path());
  EXPECT_EQ(std::filesystem::status(program).permissions(), permissions);
  // The patched copy still runs, now from the other directory's file.
  testing::WriteConfiguration(other.path(), other.path(), "77");
  EXPECT_EQ(testing::RunProgram(dir.path(), program).exit_code, 0);
}

TEST_F(StoreIntoCopyTest, CopyThatIsRunning) {
  // The copy's block and configuration name another directory, where it
  // keeps its data files; it waits at its main menu until its input ends.
  TempDir elsewhere;
  program = testing::PreparedProgram(dir.path(), elsewhere.path());
  testing::WriteConfiguration(elsewhere.path(), elsewhere.path());
  RunningProgram copy(elsewhere.path(), program);
  ASSERT_TRUE(copy.started());
  platform::FileHandle handle;
  bool running = false;
  ASSERT_TRUE(platform::OpenForPatching(program, &handle, &running).ok());
  (void)platform::Files().Close(handle);
  ASSERT_TRUE(running) << "the kernel lets the running copy be opened for writing";

  const auto permissions = std::filesystem::status(program).permissions();
  Store();
  EXPECT_EQ(testing::BlockDataDirectory(program), other.path());
  EXPECT_EQ(std::filesystem::status(program).permissions(), permissions);

  // The running copy ends normally from its old image.
  copy.CloseInput();
  EXPECT_EQ(copy.Wait(30000), 0);
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2) << "no temporary file left beside the program";
}

}  // namespace
}  // namespace mail
