// Tests of the host's message service: the terminals the login records
// give for a user, and the line written to a pseudo-terminal.
#include "platform/login_terminals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/pseudo_terminal.h"
#include "platform/testing/test_host.h"

namespace platform {
namespace {

using testing::AddLoginRecord;
using testing::PseudoTerminal;
using testing::TempDir;

TEST(HostTerminalMessages, TerminalsOfTheUsersLiveLoginsOnly) {
  TempDir dir;
  const std::string records = dir.File("utmp");
  AddLoginRecord(records, "alice", "pts/3");
  AddLoginRecord(records, "bob", "pts/4");
  AddLoginRecord(records, "alice", "pts/5", /*dead=*/true);
  AddLoginRecord(records, "alice", "tty2");
  AddLoginRecord(records, "alice", "pts/3");       // the same terminal again
  AddLoginRecord(records, "alice", "../etc/x");    // not below the devices
  AddLoginRecord(records, "alice", "/etc/passwd");
  AddLoginRecord(records, "alicia", "pts/6");
  AddLoginRecord(records, std::string(32, 'z'), "pts/7");  // a name filling its field
  HostTerminalMessages messages(records, "/dev/");
  EXPECT_EQ(messages.UserTerminals("ALICE"),
            (std::vector<std::string>{"/dev/pts/3", "/dev/tty2"}));
  EXPECT_EQ(messages.UserTerminals(std::string(32, 'Z')),
            (std::vector<std::string>{"/dev/pts/7"}));
  EXPECT_TRUE(messages.UserTerminals("carol").empty());
  EXPECT_TRUE(HostTerminalMessages(dir.File("missing"), "/dev/").UserTerminals("alice").empty());
}

TEST(HostTerminalMessages, OneLineToATerminalThatAcceptsMessages) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  HostTerminalMessages messages;
  // Control characters cannot steer the receiving terminal.
  EXPECT_TRUE(messages.WriteLine(terminal.device(), "new mail\x1B[2J\x07"));
  EXPECT_EQ(terminal.Written(), "\r\nnew mail^[[2J^G\r\n");
  terminal.Refuse();
  EXPECT_FALSE(messages.WriteLine(terminal.device(), "refused"));
  EXPECT_EQ(terminal.Written(), "");
  // Only terminals: a file named by a login record is never written.
  TempDir dir;
  testing::WriteFileBytes(dir.File("file"), "");
  ASSERT_EQ(chmod(dir.File("file").c_str(), 0666), 0);
  EXPECT_FALSE(messages.WriteLine(dir.File("file"), "not a terminal"));
  EXPECT_EQ(testing::ReadFileBytes(dir.File("file")), "");
}

}  // namespace
}  // namespace platform
