// Tests of the host printer: the QX7800_LPT1 file and the spooler's outcomes.
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/environment.h"
#include "platform/testing/test_host.h"

namespace platform {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Checks the host printer through its public calls, with a fake environment choosing between a
// named file or device and a spooler command. The fixture installs that environment and ignores
// SIGPIPE before each test, then undoes both. Tests send jobs through Print or call the printer
// step by step where the result of a single call matters.
class HostPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program ignores SIGPIPE; a spooler that stops reading then gives
    // EPIPE instead of ending the process.
    old_pipe_handler_ = signal(SIGPIPE, SIG_IGN);
    SetEnvironment(&environment);
  }
  void TearDown() override {
    SetEnvironment(nullptr);
    signal(SIGPIPE, old_pipe_handler_);
  }

  // Stops at the first refused character without ending the job. A failed BeginJob does not stop
  // it: EndJob is evaluated before begun, so the job is still closed, and the result is false.
  static bool Print(HostPrinter& printer, const std::string& text) {
    bool begun = printer.BeginJob();
    for (char c : text) {
      if (!printer.Write(static_cast<uint8_t>(c))) return false;
    }
    return printer.EndJob() && begun;
  }

  TempDir dir;
  testing::FakeEnvironment environment;

 private:
  void (*old_pipe_handler_)(int) = nullptr;
};

TEST_F(HostPrinterTest, FileNamedByTheVariableIsAppendedJobAfterJob) {
  WriteFileBytes(dir.File("lpt1"), "earlier\f");
  environment.variables["QX7800_LPT1"] = dir.File("lpt1");
  // This spooler cannot start, so a job that went to it instead of the file would fail.
  HostPrinter printer({"/no/such/spooler"});
  EXPECT_TRUE(Print(printer, "first\r\n"));
  EXPECT_TRUE(Print(printer, "second\f"));
  EXPECT_EQ(ReadFileBytes(dir.File("lpt1")), "earlier\ffirst\r\nsecond\f");
  std::string large;
  for (int i = 0; i < 10000; ++i) large += static_cast<char>('a' + i % 26);
  EXPECT_TRUE(Print(printer, large));
  EXPECT_EQ(ReadFileBytes(dir.File("lpt1")), "earlier\ffirst\r\nsecond\f" + large);
}

// Printed mail is no more for others than the mail itself.
TEST_F(HostPrinterTest, FileCreatedForTheJobIsNotForOthers) {
  // A umask strips bits from the creation mode and could hide one that is too wide, so this guard
  // must live until the file exists.
  const testing::NoUmask no_umask;
  environment.variables["QX7800_LPT1"] = dir.File("lpt1");
  HostPrinter printer({"/no/such/spooler"});
  EXPECT_TRUE(Print(printer, "mail\f"));
  EXPECT_EQ(testing::Permissions(dir.File("lpt1")), 0660u);
}

TEST_F(HostPrinterTest, UnwritableFileFailsEachCharacter) {
  // The directory "missing" is never created, so the file cannot be opened or created.
  environment.variables["QX7800_LPT1"] = dir.File("missing/lpt1");
  HostPrinter printer;
  EXPECT_FALSE(printer.BeginJob());
  EXPECT_FALSE(printer.Write('A'));
  EXPECT_FALSE(printer.EndJob());
}

TEST_F(HostPrinterTest, DeviceErrorShowsOnTheCharacter) {
  // Opening /dev/full succeeds and every write to it fails with ENOSPC, which separates BeginJob's
  // result from Write's.
  environment.variables["QX7800_LPT1"] = "/dev/full";  // a device out of paper, say
  HostPrinter printer;
  EXPECT_TRUE(printer.BeginJob());
  EXPECT_FALSE(printer.Write('A'));
  EXPECT_FALSE(printer.Write('A'));
  printer.EndJob();
}

TEST_F(HostPrinterTest, SpoolerReceivesTheWholeJobOnItsInput) {
  const std::string out = dir.File("spooled");
  // The argument after the script becomes $0, so the path never has to be spliced into shell text.
  HostPrinter printer({"sh", "-c", "cat > \"$0\"", out});
  std::string job;
  for (int i = 0; i < 10000; ++i) job += static_cast<char>('a' + i % 26);
  EXPECT_TRUE(Print(printer, job));
  EXPECT_EQ(ReadFileBytes(out), job);
}

TEST_F(HostPrinterTest, FailingSpoolerFailsTheJob) {
  struct {
    std::vector<std::string> command;
    size_t job_size;
  } cases[] = {
      {{"/no/such/spooler"}, 10},     // cannot be started
      {{"false"}, 10},                // exits with an error
      {{"sh", "-c", "exit 0"}, 200000},  // stops reading: EPIPE
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.front());
    HostPrinter printer(c.command);
    printer.BeginJob();
    for (size_t i = 0; i < c.job_size; ++i) {
      // The job reports as a whole; writing into it reports success.
      ASSERT_TRUE(printer.Write('x'));
    }
    EXPECT_FALSE(printer.EndJob());
  }
  // With nothing to write, a spooler that never reads its input still succeeds.
  HostPrinter good({"true"});
  EXPECT_TRUE(Print(good, ""));
}

TEST_F(HostPrinterTest, SetPrinterInstallsAndRestores) {
  testing::RecordingPrinter recording;
  PrinterDevice* host = &ThePrinter();
  SetPrinter(&recording);
  EXPECT_EQ(&ThePrinter(), &recording);
  // The recording printer is a local, so it is uninstalled before it goes out of scope.
  SetPrinter(nullptr);
  EXPECT_EQ(&ThePrinter(), host);
}

}  // namespace
}  // namespace platform
