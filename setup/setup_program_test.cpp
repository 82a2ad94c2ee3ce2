// Tests of whole setup runs: the configuration file and block written on
// confirmation, nothing touched on refusal, the installation moved when the
// data directory changes, and the block found in the built mail program.
#include "setup/setup_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "mail/configuration.h"
#include "mail/installation_testing.h"
#include "mail/module_file.h"
#include "platform/key_decoder.h"
#include "platform/program_internal.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"
#include "setup/file_transfer.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using platform::testing::WriteFileBytes;

// Plays whole setup runs against files in a temporary directory and compares the bytes they leave
// behind. The fixture makes that directory current both for the process and for the simulated
// host, and its helpers put down a fake mail program, a configuration file or a set of mail files.
// A test queues its keys first, since Run() takes the program to its end in one call, and then
// reads the results from disk and from LastWords(). The block is looked up by its identification
// bytes, mostly without the program's own search code.
constexpr uint8_t kCtrlY = 25;

// The block has the same bytes in memory as inside an executable, so they can be spliced into a
// fake program and read back with a plain copy.
std::string BlockBytes(const mail::ConfigurationBlock& block) {
  return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

// Taken from a shipped block instead of being spelled out, so these seven bytes follow the block's
// own definition.
const std::string kBlockId = BlockBytes(mail::ShippedConfigurationBlock("")).substr(0, 7);

// Offsets of every copy of the block's identification bytes.
std::vector<size_t> BlockIdOffsets(const std::string& bytes) {
  std::vector<size_t> offsets;
  // The search resumes one byte after each hit, not after the whole id, so overlapping copies are
  // counted too.
  for (size_t at = bytes.find(kBlockId); at != std::string::npos;
       at = bytes.find(kBlockId, at + 1)) {
    offsets.push_back(at);
  }
  return offsets;
}

// The data directory of the one block in an executable file.
std::string StoredDirectory(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  const std::vector<size_t> offsets = BlockIdOffsets(bytes);
  // The count is tested first because offsets[0] exists only when there was a hit. The size test
  // then makes sure a whole block follows the id; otherwise the copy below would leave part of the
  // block unfilled.
  if (offsets.size() != 1 || offsets[0] + sizeof(mail::ConfigurationBlock) > bytes.size()) {
    ADD_FAILURE() << path << " holds " << offsets.size() << " block ids";
    return {};
  }
  mail::ConfigurationBlock block;
  bytes.copy(reinterpret_cast<char*>(&block), sizeof block, offsets[0]);
  return block.DataDirectory.str();
}

// Returns ended lines only. The six bytes "a", CR LF, "b", CR LF give two lines and leave start at
// 6, the size; a tail without a line end is reported as a failure and not returned.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "text after the last line end";
  return lines;
}

// The mail file set the mail program keeps in directory: both file blocks
// with one record each, closed as the mail program closes them.
void MakeMailFiles(const std::string& directory) {
  ResetStoreForTests();
  // An ASSERT here returns from this helper only: the test is marked as failed, but its caller
  // goes on.
  ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
  KeyDescriptions keys{};
  // The single key is described in element 0 of the array, while AddKey below addresses it as key
  // 1.
  keys[0] = {25, true};
  for (const char* name : {"QX7800", "QX7800U"}) {
    FileBlock block;
    CreateFileBlock(directory + name, 122, 1, keys);
    OpenFileBlock(block, directory + name, false, false, true, false);
    ASSERT_TRUE(StoreOk()) << StoreError();
    // As long as the 122 given to CreateFileBlock, so AddRecord has a full record to read from.
    const std::string record(122, '\0');
    int32_t number = 0;
    // The record goes in before its key, because the key is entered together with the record's
    // number.
    AddRecord(block, number, record.data());
    AddKey(block, 1, number, "SMITH");
    // Closed before the status is asked again, so a failure while closing is caught as well.
    CloseFileBlock(block);
    ASSERT_TRUE(StoreOk()) << StoreError();
  }
  ExitStore();
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory, host
// and key queue. The process's current directory is shared state, which is why it is saved and put
// back.
class SetupRunTest : public ::testing::Test {
 protected:
  SetupRunTest() : previous_directory_(fs::current_path()) {
    // The block goes into "QX7800.EXE" of the process's current directory.
    fs::current_path(install.path());
    // install.path() ends with a separator, and parent_path() takes just that off: "/tmp/a/"
    // becomes "/tmp/a". The program adds the separator itself when it forms the path.
    host.environment.current_directory = fs::path(install.path()).parent_path();
    // Shell requests of function 0xE3 get an empty reply, so the runs do not depend on a network
    // login.
    host.shell.Always({.function = 0xE3, .request = {}, .reply = {}, .registers_out = {}});
  }
  // The process leaves the directory here, in the body, because install is destroyed only after
  // the body has run.
  ~SetupRunTest() override {
    fs::current_path(previous_directory_);
    ResetStoreForTests();
  }

  // RunSetup does not return, so RunToEnd catches the end of the program and hands back its exit
  // code.
  std::optional<int> Run() { return host.RunToEnd([] { RunSetup(); }); }

  // The block starts at offset 3000 with filler on both sides, so it has to be searched for. Its
  // directory, "/QX7800/", differs from the test directories, so finding one of those afterwards
  // proves that the block was rewritten.
  void PutFakeMailProgram() {
    WriteFileBytes(install.File("QX7800.EXE"),
                   std::string(3000, 'c') +
                       BlockBytes(mail::ShippedConfigurationBlock("/QX7800/")) +
                       std::string(200, 'd'));
    fs::permissions(install.File("QX7800.EXE"), fs::perms(0755));
  }
  // The licence line and the password are not asked on any screen, so a run has to carry them
  // over. The older banner shows whether the file was written anew, since a run puts its own
  // banner line there.
  void PutConfiguration(const std::string& data_directory, const std::string& site) {
    mail::ConfigurationFile file;
    file.InstallationLine = "LICENSED TO ACME WIDGETS";
    file.DataDirectory = data_directory;
    file.MasterPassword = "SECRET";
    file.NetworkTypeText = "1";
    file.SiteCode = site;
    ASSERT_TRUE(mail::WriteConfigurationFile(install.File("QX7800.CFG"),
                                             "an older banner", file)
                    .ok());
  }
  // The end text has 25 characters, and 55 blanks fill the row to 80, so anything left over from
  // the screens would show. The list is checked for being empty before back(), which needs at
  // least one element.
  void ExpectEnded(std::optional<int> exit_code) {
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(host.Row(1), "QX7800 Setup Program End." + std::string(55, ' '));
    ASSERT_FALSE(platform::LastWords().empty());
    EXPECT_EQ(platform::LastWords().back(), "QX7800 Setup Program End.");
  }

  // Declared before host, so the directory still exists while host is being destroyed.
  TempDir install;
  platform::testing::TestHost host;

 private:
  // Set in the initializer list, before the constructor body changes the directory.
  fs::path previous_directory_;
};

TEST_F(SetupRunTest, WithoutConfigurationStartsFromTheCurrentDirectory) {
  PutFakeMailProgram();
  // Enter accepts the network type and then the directory, "ab" is the site code, and Y confirms.
  host.keys.Key(13).Key(13).Text("ab").Key(13).Key('Y');
  ExpectEnded(Run());

  const std::vector<std::string> lines = Lines(ReadFileBytes(install.File("QX7800.CFG")));
  // Ten banner lines and five values. The licence line and the password stay empty, the empty
  // network type has become "0", and the site code was folded to upper case.
  ASSERT_EQ(lines.size(), 15u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[i], kSetupBannerLine);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.end()),
            (std::vector<std::string>{"", install.path(), "", "0", "AB"}));
  EXPECT_EQ(StoredDirectory(install.File("QX7800.EXE")), install.path());
  // Writing the block must not cost the program its execute permission.
  EXPECT_EQ(fs::status(install.File("QX7800.EXE")).permissions(), fs::perms(0755));
}

TEST_F(SetupRunTest, ConfirmedRunKeepsWhatItDoesNotAsk) {
  PutFakeMailProgram();
  PutConfiguration(install.path(), "");
  // Kept in its scrambled form, so the check below can require the very same line and not just a
  // password that unscrambles alike.
  const std::string password_line =
      Lines(ReadFileBytes(install.File("QX7800.CFG")))[12];
  host.keys.Key(13).Key(13).Key(13).Key(13);  // Enter confirms like Y
  ExpectEnded(Run());

  const std::vector<std::string> lines = Lines(ReadFileBytes(install.File("QX7800.CFG")));
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], kSetupBannerLine);
  EXPECT_EQ(lines[10], "LICENSED TO ACME WIDGETS");
  EXPECT_EQ(lines[11], install.path());
  EXPECT_EQ(lines[12], password_line);
  EXPECT_EQ(mail::UnscrambleText(lines[12]), "SECRET");
  EXPECT_EQ(lines[13], "1");
  EXPECT_EQ(lines[14], "00");  // an empty site code is taken as "00"
  EXPECT_EQ(StoredDirectory(install.File("QX7800.EXE")), install.path());
}

TEST_F(SetupRunTest, DecliningLeavesEveryFileUntouched) {
  TempDir elsewhere;
  // N and Esc both decline. The files are put down again in each round, so the second answer does
  // not lean on the first.
  for (uint8_t answer : {uint8_t{'N'}, uint8_t{27}}) {
    SCOPED_TRACE(int{answer});
    PutFakeMailProgram();
    PutConfiguration(install.path(), "07");
    WriteFileBytes(install.File("QX7800.DAT"), "mail");
    const std::string configuration = ReadFileBytes(install.File("QX7800.CFG"));
    const std::string program = ReadFileBytes(install.File("QX7800.EXE"));
    // The time catches a program file that was rewritten with identical bytes, which the
    // comparison of contents would miss.
    const auto written = fs::last_write_time(install.File("QX7800.EXE"));

    // All three answers are changed, so a write in spite of the refusal would show. Ctrl-Y empties
    // the directory field before the new path is typed.
    host.keys.Extended(platform::kScanUp).Key(13);
    host.keys.Key(kCtrlY).Text(elsewhere.path()).Key(13);
    host.keys.Text("99").Key(13).Key(answer);
    ExpectEnded(Run());

    EXPECT_EQ(ReadFileBytes(install.File("QX7800.CFG")), configuration);
    EXPECT_EQ(ReadFileBytes(install.File("QX7800.EXE")), program);
    EXPECT_EQ(fs::last_write_time(install.File("QX7800.EXE")), written);
    EXPECT_TRUE(fs::exists(install.File("QX7800.DAT")));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  }
}

TEST_F(SetupRunTest, ChangedDirectoryMovesTheInstallation) {
  TempDir target;
  PutFakeMailProgram();
  PutConfiguration(install.path(), "07");
  WriteFileBytes(install.File("QXCONFIG.EXE"), "the setup program");
  fs::permissions(install.File("QXCONFIG.EXE"), fs::perms(0755));
  MakeMailFiles(install.path());
  std::map<std::string, std::string> mail_files;
  // The dialog files are left out because a move removes them instead of carrying them over.
  for (const char* name : {"QX7800.DAT", "QX7800.IDX", "QX7800U.DAT", "QX7800U.IDX"}) {
    mail_files[name] = ReadFileBytes(install.File(name));
  }

  // Only the directory is changed; Enter keeps the network type and the site code.
  host.keys.Key(13).Key(kCtrlY).Text(target.path()).Key(13).Key(13).Key('Y');
  ExpectEnded(Run());

  for (const std::string& name : InstallationFiles("QX7800")) {
    EXPECT_FALSE(fs::exists(install.File(name))) << name;
  }
  // The dialog files went with the move; nothing but the moved files came.
  EXPECT_TRUE(fs::is_empty(install.path()));
  for (const auto& [name, bytes] : mail_files) EXPECT_EQ(ReadFileBytes(target.File(name)), bytes);
  EXPECT_FALSE(fs::exists(target.File("QX7800.DIA")));
  const std::vector<std::string> lines = Lines(ReadFileBytes(target.File("QX7800.CFG")));
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[11], target.path());
  EXPECT_EQ(lines[14], "07");
  // The moved program has to name its new home, so the block must hold the target and not the
  // directory it was written in.
  EXPECT_EQ(StoredDirectory(target.File("QX7800.EXE")), target.path());
  EXPECT_EQ(ReadFileBytes(target.File("QXCONFIG.EXE")), "the setup program");
  EXPECT_EQ(fs::status(target.File("QX7800.EXE")).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(target.File("QXCONFIG.EXE")).permissions(), fs::perms(0755));
}

// A change cut off by a crash leaves its journal in the dialog file, which
// stays behind: the move's own open repairs the file block first, so the
// moved files are whole, at every point where the change can be cut.
TEST_F(SetupRunTest, AJournalLeftByAnInterruptedChangeIsRepairedBeforeTheMove) {
  TempDir target;
  MakeMailFiles(install.path());
  std::map<std::string, std::string> saved;
  // Saved with the dialog files, so each round can start from the same undamaged set.
  for (const char* name : {"QX7800.DAT", "QX7800.IDX", "QX7800.DIA", "QX7800U.DAT",
                           "QX7800U.IDX", "QX7800U.DIA"}) {
    saved[name] = ReadFileBytes(install.File(name));
  }
  // Each round cuts the change one write later. If the change takes five writes, points 1 to 5 are
  // cut and tested, and at point 6 it completes and the loop ends.
  for (uint64_t point = 1;; ++point) {
    SCOPED_TRACE("write point " + std::to_string(point));
    // The round before moved an installation in here. The directory is made again because the
    // setup program refuses one it cannot change into.
    fs::remove_all(target.path());
    fs::create_directory(target.path());
    for (const auto& [name, bytes] : saved) WriteFileBytes(install.File(name), bytes);
    PutFakeMailProgram();
    PutConfiguration(install.path(), "07");

    // A new user whose record and key are cut off at this write.
    ResetStoreForTests();
    ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
    FileBlock users;
    OpenFileBlock(users, install.File("QX7800U"), false, false, true, false);
    ASSERT_TRUE(StoreOk()) << StoreError();
    platform::testing::FaultyFiles crashing(platform::Files());
    crashing.FailNth(platform::testing::FileCall::kWrite, point, platform::kDosGeneralFailure,
                     platform::Critical::kNone, true);
    // Put in place only after the file block is open, so the count covers the writes of the change
    // and not those of opening.
    platform::SetFiles(&crashing);
    const std::string record(122, '\0');
    int32_t number = 0;
    AddRecord(users, number, record.data());
    if (StoreOk()) AddKey(users, 1, number, "JONES");
    // True once the failing write was reached, whichever of the two calls made it.
    const bool cut = crashing.calls(platform::testing::FileCall::kWrite) >= point;
    // The wrapper has to go before the setup run, which must work on undisturbed files, and before
    // crashing itself goes out of scope.
    platform::SetFiles(nullptr);
    ResetStoreForTests();  // the crash: nothing more is written
    if (!cut) break;

    host.keys.Key(13).Key(kCtrlY).Text(target.path()).Key(13).Key(13).Key('Y');
    ExpectEnded(Run());

    EXPECT_FALSE(fs::exists(install.File("QX7800U.DIA")));
    ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
    // Opening the moved block as the mail program would comes first; the format check then reads
    // the closed files.
    OpenFileBlock(users, target.File("QX7800U"), false, false, true, false);
    ASSERT_TRUE(StoreOk()) << StoreError();
    CloseFileBlock(users);
    ExitStore();
    EXPECT_EQ(store_testing::FormatChecker(target.File("QX7800U"), false).Run().error, "");
    // The helpers' ASSERTs do not leave this loop, and it has no upper bound of its own, so a
    // failure stops it here.
    if (HasFailure()) return;
  }
}

// A configuration file that exists but cannot be read, or cannot be
// written, ends the run with the run-time error and a line naming it, and
// nothing is written: neither the file nor the mail program's block.
TEST_F(SetupRunTest, UnreadableConfigurationIsReportedAndNothingWritten) {
  PutFakeMailProgram();
  PutConfiguration(install.path(), "07");
  const std::string configuration = ReadFileBytes(install.File("QX7800.CFG"));
  const std::string program = ReadFileBytes(install.File("QX7800.EXE"));
  // The superuser reads any file, so the refusal comes from the file layer.
  platform::testing::FaultyFiles files(platform::Files());
  // The first open through this layer is the one that reads the configuration, so that is the call
  // refused.
  files.FailNth(platform::testing::FileCall::kOpen, 1, platform::kDosAccessDenied);
  platform::SetFiles(&files);
  host.keys.Key(13).Key(13).Key(13).Key('Y');  // would confirm the defaults
  const auto exit_code = Run();
  // The ordinary file layer is put back before the checks, so they read the files without the
  // wrapper.
  platform::SetFiles(nullptr);

  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(platform::LastWords(),
            (std::vector<std::string>{"Runtime error 100",
                                      "Unable to read " + install.File("QX7800.CFG")}));
  EXPECT_EQ(ReadFileBytes(install.File("QX7800.CFG")), configuration);
  EXPECT_EQ(ReadFileBytes(install.File("QX7800.EXE")), program);
}

TEST_F(SetupRunTest, ReadOnlyConfigurationIsRefusedLikeAReadOnlyProgram) {
  TempDir target;
  PutFakeMailProgram();
  PutConfiguration(install.path(), "07");
  fs::permissions(install.File("QX7800.CFG"), fs::perms(0444));
  const std::string configuration = ReadFileBytes(install.File("QX7800.CFG"));
  const std::string program = ReadFileBytes(install.File("QX7800.EXE"));

  host.keys.Key(13).Key(kCtrlY).Text(target.path()).Key(13).Key(13).Key('Y');
  // The keys confirm a change of directory, yet the run ends at the refused configuration file:
  // the block is unchanged and nothing has reached the target.
  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(platform::LastWords(),
            (std::vector<std::string>{
                "Runtime error 101",
                "Unable to write " + install.File("QX7800.CFG") + ": the file is read-only"}));
  EXPECT_EQ(ReadFileBytes(install.File("QX7800.CFG")), configuration);
  EXPECT_EQ(fs::status(install.File("QX7800.CFG")).permissions(), fs::perms(0444));
  EXPECT_EQ(ReadFileBytes(install.File("QX7800.EXE")), program);
  EXPECT_TRUE(fs::is_empty(target.path()));
}

TEST_F(SetupRunTest, SmallTerminalIsExplainedAndNothingDrawn) {
  // Each dimension is one short of the required 80 x 25. No keys are queued, because the run has
  // to end before it asks for any.
  host.display.columns = 79;
  host.display.rows = 24;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform::LastWords(),
            (std::vector<std::string>{
                "QXCONFIG needs a terminal of at least 80 x 25; this one is 79 x 24."}));
  EXPECT_EQ(host.sound.Bells(), 2);
  EXPECT_EQ(host.Row(1), std::string(80, ' '));
  EXPECT_FALSE(fs::exists(install.File("QX7800.CFG")));
}

// The built executables hold their block's identification bytes once, so
// the backward search cannot take another copy for the block.
TEST_F(SetupRunTest, BlockWrittenIntoTheBuiltMailProgramIsFound) {
  const fs::path built = mail::testing::BuiltProgram();
  ASSERT_TRUE(fs::exists(built)) << built;
  // The run works on a copy, so the built program keeps its shipped block for other tests.
  fs::copy_file(built, install.File("QX7800.EXE"));
  const std::string before = ReadFileBytes(install.File("QX7800.EXE"));
  ASSERT_EQ(BlockIdOffsets(before).size(), 1u);
  // The setup program may not have been built next to the mail program, so it is checked only when
  // present.
  if (fs::exists(built.parent_path() / "QXCONFIG.EXE")) {
    EXPECT_EQ(BlockIdOffsets(ReadFileBytes(built.parent_path() / "QXCONFIG.EXE")).size(), 1u);
  }

  host.keys.Key(13).Key(13).Key(13).Key('Y');
  ExpectEnded(Run());

  mail::ModuleFile module;
  // The bare name is enough because the fixture made the test directory the process's current one.
  module.Open("QX7800.EXE", mail::kKeepFoundTimeStamp, 4096);
  ASSERT_EQ(module.TakeStatus(), 0);
  ASSERT_TRUE(module.FindId(reinterpret_cast<const uint8_t*>(kBlockId.data()), 7, 0));
  const size_t position = static_cast<size_t>(module.FoundPosition());
  module.Close();
  // The module's own search after the run must land where the plain scan found the id before it.
  EXPECT_EQ(position, BlockIdOffsets(before)[0]);

  const std::string after = ReadFileBytes(install.File("QX7800.EXE"));
  mail::ConfigurationBlock block;
  after.copy(reinterpret_cast<char*>(&block), sizeof block, position);
  // No configuration file was put down, so the directory offered and stored is the current one.
  EXPECT_EQ(block.DataDirectory, install.path());
  // Nothing but the block changed.
  ASSERT_EQ(after.size(), before.size());
  // The parts on either side of the block are compared separately; equal sizes were required
  // first, so both cuts line up.
  EXPECT_EQ(after.substr(0, position), before.substr(0, position));
  EXPECT_EQ(after.substr(position + sizeof block), before.substr(position + sizeof block));
}

}  // namespace
}  // namespace setup
