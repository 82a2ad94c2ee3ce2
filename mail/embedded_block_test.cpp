// Tests on the built executables: their configuration block is the one
// place of its identification bytes and the block writer finds and
// rewrites it, also in a copy of the mail program that is running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "mail/configuration.h"
#include "mail/installation_testing.h"
#include "mail/module_file.h"
#include "platform/testing/test_host.h"

namespace mail {
namespace {

using platform::testing::ReadFileBytes;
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
  // The copy runs from a directory where its configuration names yet another
  // directory and no QX7800.EXE lies: it shows "Unable to modify" for 2.5 s.
  TempDir waiting;
  TempDir elsewhere;
  testing::WriteConfiguration(dir.path(), elsewhere.path());
  testing::WriteConfiguration(elsewhere.path(), elsewhere.path());
  const std::string rc = waiting.File("rc");
  const std::string command = "(cd '" + waiting.path() + "' && '" + program +
                              "' </dev/null >/dev/null 2>&1; echo $? >'" + rc +
                              ".tmp' && mv '" + rc + ".tmp' '" + rc + "') &";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // Waits until the kernel refuses to open the copy for writing (a loaded
  // machine may take long to start it).
  bool running = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!running && std::chrono::steady_clock::now() < deadline) {
    platform::FileHandle handle;
    if (platform::OpenForPatching(program, &handle, &running).ok()) {
      (void)platform::Files().Close(handle);
    }
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(running) << "the copy did not start";
  const auto permissions = std::filesystem::status(program).permissions();
  Store();
  EXPECT_EQ(testing::BlockDataDirectory(program), other.path());
  EXPECT_EQ(std::filesystem::status(program).permissions(), permissions);

  // The running copy ends normally from its old image.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(rc) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(rc));
  EXPECT_EQ(ReadFileBytes(rc), "0\n");
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2) << "no temporary file left beside the program";
}

}  // namespace
}  // namespace mail
