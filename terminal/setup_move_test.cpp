// The setup program's move as a user meets it: a mail program running in
// the installation, a target disk that fills up and the move back, a slow
// file whose window must already show, a configuration file that cannot
// be read or written, and a terminal that is too small.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "terminal/mail_installation.h"
#include "terminal/tmux.h"

namespace terminal_test {
namespace {

namespace fs = std::filesystem;

const char* const kInstallationFiles[] = {"QX7800.CFG",  "QX7800.EXE", "QXCONFIG.EXE",
                                          "QX7800.DAT",  "QX7800.IDX", "QX7800U.DAT",
                                          "QX7800U.IDX"};

// A fresh directory, removed with what it holds; path() ends with "/".
class Directory {
 public:
  Directory() {
    std::string pattern = (fs::temp_directory_path() / "qx-move-XXXXXX").string();
    path_ = std::string(::mkdtemp(pattern.data())) + "/";
  }
  ~Directory() { fs::remove_all(path_); }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every file in directory with its bytes.
std::map<std::string, std::string> Contents(const std::string& directory) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(directory)) {
    contents[entry.path().filename().string()] = ReadAll(entry.path().string());
  }
  return contents;
}

// The setup program started in directory (its current directory); its
// exit status follows in brackets, as the shell saw it.
std::vector<std::string> SetupIn(const std::string& directory,
                                 const std::string& program = BuildDir() + "/QXCONFIG.EXE",
                                 const std::string& as_user = "") {
  return {"/bin/sh", "-c", "cd '" + directory + "' && " + as_user + "'" + program + "'" + Status()};
}

// Polls until the program's exit status has been written (a sanitized
// build can take seconds to end).
bool Ended(TmuxSession& session, int status) {
  return session.WaitFor("[" + std::to_string(status) + "]", milliseconds(30000), true);
}

// The three screens answered: type and site code kept, the data directory
// typed, the answers confirmed.
void AnswerScreens(TmuxSession& session, const std::string& directory) {
  ASSERT_TRUE(session.WaitFor("OPERATING SYSTEM CONFIGURATION")) << session.Text();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("File Directory.......")) << session.Text();
  session.SendKeys({"C-y"});
  session.SendText(directory);
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Local Site Code.......")) << session.Text();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Is Info Correct")) << session.Text();
  session.SendText("y");
}

// Waits until a reader has the FIFO open (an open for writing that does
// not wait succeeds only then); the descriptor, or -1 after the timeout.
int OpenWhenRead(const std::string& fifo, milliseconds timeout = kDefaultTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || std::chrono::steady_clock::now() >= deadline) return fd;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// In single user use and as a station of a network alike.
class RunningMailProgramTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RunningMailProgramTest, StopsTheMoveBeforeAnyFileIsTouched) {
  Installation installation(GetParam());
  ASSERT_TRUE(installation.ok());
  Directory target;
  TmuxSession mail({"/bin/sh", "-c", installation.Start() + Status()}, {{"WORKSTATION", "1"}});
  ASSERT_TRUE(mail.ok());
  // The first user dialog: the mail files are open.
  ASSERT_TRUE(mail.WaitFor("[ Mail Box User ]")) << mail.Text();
  const auto before = Contents(installation.path());
  ASSERT_TRUE(before.contains("QX7800.DAT"));

  TmuxSession setup(SetupIn(installation.path()));
  ASSERT_TRUE(setup.ok());
  AnswerScreens(setup, target.path());
  EXPECT_TRUE(setup.WaitFor("Mail files in use at another workstation or program; nothing changed.",
                            kDefaultTimeout, true))
      << setup.TextWithHistory();
  EXPECT_TRUE(Ended(setup, 0));
  EXPECT_EQ(Contents(installation.path()), before);
  EXPECT_TRUE(fs::is_empty(target.path()));

  mail.SendKeys({"Escape"});
  EXPECT_TRUE(mail.WaitFor("[0]")) << mail.Text();
}

INSTANTIATE_TEST_SUITE_P(NetworkTypes, RunningMailProgramTest, ::testing::Values("0", "2"));

// The setup program is started from the build directory, and the
// installation's "QXCONFIG.EXE" is a FIFO: its copy waits until the test
// writes into it, like a file on a very slow drive. Its window must be on
// the terminal while that copy waits.
TEST(SetupMoveTest, EachWindowIsOnTheTerminalWhileItsFileIsCopied) {
  Directory install;
  fs::create_directory(install.path() + "data");
  fs::copy_file(BuildDir() + "/QX7800.EXE", install.path() + "QX7800.EXE");
  const std::string fifo = install.path() + "QXCONFIG.EXE";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0755), 0);
  TmuxSession setup(SetupIn(install.path()));
  ASSERT_TRUE(setup.ok());
  AnswerScreens(setup, install.path() + "data");

  int writer = OpenWhenRead(fifo);
  ASSERT_GE(writer, 0) << setup.Text();
  EXPECT_TRUE(setup.WaitFor("Transferring File: QXCONFIG.EXE")) << setup.Text();
  const std::string bytes = "the setup program, slowly";
  EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(writer);
  // The source is opened once more before it is deleted: a writer that
  // comes and goes lets that open through (and gives the copy's read no
  // more than its end) until the FIFO is gone.
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (fs::exists(fifo) && std::chrono::steady_clock::now() < deadline) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    std::this_thread::sleep_for(milliseconds(10));
  }

  EXPECT_TRUE(Ended(setup, 0)) << setup.Text();
  EXPECT_EQ(ReadAll(install.path() + "data/QXCONFIG.EXE"), bytes);
  EXPECT_FALSE(fs::exists(fifo));
  // Should the program not have reached the FIFO, this lets it go.
  if (fs::exists(fifo)) ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
}

// A target too small for the mail files: the move stops with the disk-full
// message, no partial copy stays, and moving back restores every byte.
TEST(SetupMoveTest, FullDiskStopsWithoutAPartialCopyAndTheMoveBackKeepsTheMail) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  const std::string home = installation.path();
  fs::copy_file(BuildDir() + "/QXCONFIG.EXE", home + "QXCONFIG.EXE");
  {
    TmuxSession mail({"/bin/sh", "-c", installation.Start() + Status()});
    ASSERT_TRUE(mail.WaitFor("[ Mail Box User ]")) << mail.Text();
    mail.SendKeys({"Escape"});
    ASSERT_TRUE(mail.WaitFor("[0]")) << mail.Text();
  }
  const auto before = Contents(home);
  ASSERT_TRUE(before.contains("QX7800.DAT"));

  // Room for the files before the first mail file of two pages or more and
  // for all but one page of that one: its copy fails part way.
  const long page = ::sysconf(_SC_PAGESIZE);
  long pages = 0;
  constexpr size_t kFirstMailFile = 3;
  for (size_t i = 0; i < std::size(kInstallationFiles); ++i) {
    const long size =
        (static_cast<long>(before.at(kInstallationFiles[i]).size()) + page - 1) / page;
    if (i >= kFirstMailFile && size >= 2) {
      pages += size - 1;
      break;
    }
    pages += size;
  }
  Directory small;
  const std::string options = "size=" + std::to_string(pages * page) + ",mode=0777";
  if (::mount("tmpfs", small.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the full disk is covered by fault injection in the setup tests";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small.path()};

  {
    TmuxSession setup(SetupIn(home, home + "QXCONFIG.EXE"));
    ASSERT_TRUE(setup.ok());
    AnswerScreens(setup, small.path());
    EXPECT_TRUE(setup.WaitFor("Program Aborted", kDefaultTimeout, true)) << setup.TextWithHistory();
    EXPECT_NE(setup.TextWithHistory().find("Disk full trying to copying from " + home),
              std::string::npos)
        << setup.TextWithHistory();
    EXPECT_TRUE(Ended(setup, 0));
  }
  // Each file stands whole in one of the two places.
  const auto moved = Contents(small.path());
  for (const char* name : kInstallationFiles) {
    SCOPED_TRACE(name);
    EXPECT_NE(fs::exists(home + name), moved.contains(name));
    if (fs::exists(home + name) && std::string(name) != "QX7800.CFG" &&
        std::string(name) != "QX7800.EXE") {
      EXPECT_EQ(ReadAll(home + name), before.at(name));
    }
  }
  // The file the disk could not take is still at home.
  ASSERT_TRUE(fs::exists(home + "QX7800.IDX") || fs::exists(home + "QX7800.DAT"));

  // Back home from the small disk, where the setup program now lies, once
  // there is room for the configuration file it writes there first.
  const std::string more = "size=" + std::to_string((pages + 4) * page);
  ASSERT_EQ(::mount("tmpfs", small.path().c_str(), "tmpfs", MS_REMOUNT, more.c_str()), 0)
      << std::strerror(errno);
  {
    TmuxSession setup(SetupIn(small.path(), small.path() + "QXCONFIG.EXE"));
    ASSERT_TRUE(setup.ok());
    AnswerScreens(setup, home);
    EXPECT_TRUE(Ended(setup, 0)) << setup.TextWithHistory();
    EXPECT_NE(setup.TextWithHistory().find("Setup Program End."), std::string::npos)
        << setup.TextWithHistory();
  }
  EXPECT_TRUE(fs::is_empty(small.path()));
  for (const char* name : {"QX7800.DAT", "QX7800.IDX", "QX7800U.DAT", "QX7800U.IDX"}) {
    EXPECT_EQ(ReadAll(home + name), before.at(name)) << name;
  }
  EXPECT_TRUE(fs::exists(home + "QX7800.CFG"));
  EXPECT_TRUE(fs::exists(home + "QXCONFIG.EXE"));
}

// A configuration file that exists but cannot be read is reported, not
// replaced. The superuser reads every file, so then the program runs as
// another user.
TEST(SetupMoveTest, UnreadableConfigurationIsReportedAndNothingWritten) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  const std::string home = installation.path();
  fs::copy_file(BuildDir() + "/QXCONFIG.EXE", home + "QXCONFIG.EXE");
  std::string as_user;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as root without setpriv: no other user to run as";
    }
    // nobody may write the directory, so only the refusal keeps the file.
    fs::permissions(home, fs::perms::all);
    fs::permissions(home + "QX7800.CFG", fs::perms(0600));
    as_user = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  } else {
    fs::permissions(home + "QX7800.CFG", fs::perms::none);
  }
  const auto before = Contents(home);

  TmuxSession setup(SetupIn(home, home + "QXCONFIG.EXE", as_user));
  ASSERT_TRUE(setup.ok());
  ASSERT_TRUE(setup.WaitFor("Unable to read " + home + "QX7800.CFG", kDefaultTimeout, true))
      << setup.TextWithHistory();
  EXPECT_NE(setup.TextWithHistory().find("Runtime error 100"), std::string::npos);
  EXPECT_TRUE(Ended(setup, 1));
  EXPECT_EQ(Contents(home), before);
}

// A read-only configuration file is refused as a read-only mail program
// is, before anything is written: the run ends with the run-time error.
TEST(SetupMoveTest, ReadOnlyConfigurationIsRefusedAndNothingWritten) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  const std::string home = installation.path();
  fs::permissions(home + "QX7800.CFG", fs::perms(0444));
  const auto before = Contents(home);

  TmuxSession setup(SetupIn(home));
  ASSERT_TRUE(setup.ok());
  AnswerScreens(setup, home);
  ASSERT_TRUE(setup.WaitFor("Unable to write " + home + "QX7800.CFG: the file is read-only",
                            kDefaultTimeout, true))
      << setup.TextWithHistory();
  EXPECT_NE(setup.TextWithHistory().find("Runtime error 101"), std::string::npos);
  EXPECT_TRUE(Ended(setup, 1));
  EXPECT_EQ(Contents(home), before);
  EXPECT_EQ(fs::status(home + "QX7800.CFG").permissions(), fs::perms(0444));
}

TEST(SetupMoveTest, SmallTerminalIsExplained) {
  Directory install;
  TmuxSession setup(SetupIn(install.path()), {}, 70, 20);
  ASSERT_TRUE(setup.ok());
  EXPECT_TRUE(setup.WaitFor("QXCONFIG needs a terminal of at least 80 x 25; this one is 70 x 20.",
                            kDefaultTimeout, true))
      << setup.TextWithHistory();
  EXPECT_TRUE(Ended(setup, 0));
  EXPECT_TRUE(fs::is_empty(install.path()));
}

}  // namespace
}  // namespace terminal_test
