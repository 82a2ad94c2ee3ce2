// The NetWare requests byte by byte through the scripted shell, and the
// new-mail notice built on them.
#include "support/netware_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/login_terminals.h"
#include "platform/testing/pseudo_terminal.h"
#include "platform/testing/test_host.h"

namespace support {
namespace {

using platform::testing::ScriptedShell;
using platform::testing::TestHost;
using Bytes = std::vector<uint8_t>;

// Checks the exact bytes sent to the shell and the values taken from its answers. Helper functions
// build the expected requests, which include the length word, and the scripted replies, which
// start just after it. A test queues these exchanges on the TestHost's shell in the order the code
// will make them, runs one function, and then requires the queue to be empty, so a request that
// was left out also fails. Separate cases swap in a shell that fills whole reply buffers, or
// pseudo terminals in place of NetWare.
const Bytes kAccessLevelRequest = {1, 0, 0x46};
const Bytes kServerInfoRequest = {1, 0, 0x11};

// Builds the whole 53-byte buffer: the length word, the 51 bytes it declares, and zeros after the
// name. The name may have at most 47 characters, or the copy would run past the end; callers pass
// it already upper-cased and cut where the code under test does that.
Bytes ObjectRequest(const std::string& name) {
  Bytes request(53, 0);
  request[0] = 51;
  request[2] = 0x15;
  request[4] = 1;  // user, big-endian
  request[5] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), request.begin() + 6);
  return request;
}

// Puts the count in front of the numbers, so {4, 9} becomes 2, 4, 9. The count is one byte, which
// limits a list to 255 entries.
Bytes ObjectReply(const Bytes& connections) {
  Bytes reply = {static_cast<uint8_t>(connections.size())};
  reply.insert(reply.end(), connections.begin(), connections.end());
  return reply;
}

// Server information with maximum connections given, big-endian as sent.
Bytes ServerInfoReply(uint16_t max_connections) {
  // Indexes here are ServerInfo offsets minus 2, because the length word is not part of the
  // scripted reply: the version at offset 50 is byte 48, and 128 bytes fill the 130-byte struct.
  Bytes reply(128, 0);
  std::string name = "SERVER1";
  // The zeros left after the name end it, which lets a test read server_name as a C string.
  std::copy(name.begin(), name.end(), reply.begin());
  reply[48] = 3;  // version
  reply[50] = static_cast<uint8_t>(max_connections >> 8);
  reply[51] = static_cast<uint8_t>(max_connections);
  reply[52] = 0x00, reply[53] = 0x07;  // in use
  reply[54] = 0x00, reply[55] = 0x20;  // volumes
  reply[59] = 0x01, reply[60] = 0x02;  // peak
  return reply;
}

// The length leaves out its own two bytes. For connections {3, 17} and "Hello" it is 2 + 5 + 3 =
// 10, and the request is 0A 00 00 02 03 11 05 followed by the five letters, 12 bytes in all.
Bytes BroadcastRequest(const Bytes& connections, const std::string& message) {
  const size_t n = connections.size(), m = message.size();
  Bytes request = {static_cast<uint8_t>(n + m + 3), static_cast<uint8_t>((n + m + 3) >> 8), 0,
                   static_cast<uint8_t>(n)};
  request.insert(request.end(), connections.begin(), connections.end());
  request.push_back(static_cast<uint8_t>(m));
  request.insert(request.end(), message.begin(), message.end());
  return request;
}

// A shell that checks the reply buffer's declared size and writes exactly
// that much, as a shell may.
class FillingShell : public platform::NetWareShell {
 public:
  void Call(uint8_t function, platform::ShellRegisters& registers, const uint8_t*,
            uint8_t* reply) override {
    functions.push_back(function);
    const uint16_t size = static_cast<uint16_t>(reply[0] | reply[1] << 8);
    sizes.push_back(size);
    // The fill starts behind the length word, so a buffer smaller than its declared size would be
    // overrun here.
    std::fill_n(reply + 2, size, 0xFF);
    // Clears AL to report success and leaves AH as it was.
    registers.ax &= 0xFF00;
  }
  std::vector<uint8_t> functions;
  std::vector<uint16_t> sizes;
};

// The failure case carries the same non-zero ID as the first one, so only AL can make it false.
// The high-byte case fails if just part of the four-byte ID is tested.
TEST(NetWareLoggedIn, NeedsSuccessAndAnObjectId) {
  const struct {
    const char* name;
    Bytes reply;
    uint16_t al;
    bool logged_in;
  } cases[] = {
      {"logged in", {0x10, 0, 0, 0, 9}, 0, true},
      {"object ID big-endian high byte", {0x10, 0x01, 0, 0, 0}, 0, true},
      {"object ID 0", {0x10, 0, 0, 0, 0}, 0, false},
      {"no shell: reply untouched", {}, 0, false},
      {"failure code", {0x10, 0, 0, 0, 9}, 0xFF, false},
  };
  for (const auto& c : cases) {
    TestHost host;
    ScriptedShell::Exchange exchange{0xE3, kAccessLevelRequest, c.reply, {}, c.al != 0};
    exchange.registers_out.ax = c.al;
    host.shell.Expect(exchange);
    EXPECT_EQ(NetWareLoggedIn(), c.logged_in) << c.name;
    EXPECT_TRUE(host.shell.expected.empty()) << c.name;
  }
}

TEST(NetWareLoggedIn, WithoutAnyShellIsFalse) {
  // The host's own shell: nothing answers.
  EXPECT_FALSE(NetWareLoggedIn());
}

// ObjectRequest writes type 1, so the two type bytes are overwritten to show that the argument is
// passed on. The mixed-case name must arrive unchanged, since upper-casing belongs to
// FindUserConnection.
TEST(GetObjectConnections, RequestLayoutAndReply) {
  TestHost host;
  ScriptedShell::Exchange exchange{0xE3, ObjectRequest("Mixed"), ObjectReply({4, 9}), {}, false};
  (*exchange.request)[3] = 0x00;
  (*exchange.request)[4] = 0x07;  // type 7, big-endian
  host.shell.Expect(exchange);
  ConnectionList connections;
  GetObjectConnections("Mixed", 7, connections);
  EXPECT_EQ(connections.count, 2);
  EXPECT_EQ(connections.numbers[0], 4);
  EXPECT_EQ(connections.numbers[1], 9);
  EXPECT_TRUE(host.shell.expected.empty());
}

// With 12, 3, 17 listed, the range 1..255 gives 12 because it comes first, while 1..10 skips it
// and gives 3. The range 17..17 shows that both ends are included, and 4..11 matches nothing and
// gives 0. The 50-character name must be sent as 47.
TEST(FindUserConnection, UpperCasesCutsAndPicksTheFirstInRange) {
  const std::string long_name(50, 'n');
  const struct {
    std::string name;
    std::string sent;
    Bytes listed;
    uint8_t low, high, found;
  } cases[] = {
      {"jsmith", "JSMITH", {12, 3, 17}, 1, 255, 12},   // server order, not ascending
      {"jsmith", "JSMITH", {12, 3, 17}, 1, 10, 3},
      {"JSmith", "JSMITH", {12, 3, 17}, 17, 17, 17},
      {"jsmith", "JSMITH", {12, 3, 17}, 4, 11, 0},
      {"nobody", "NOBODY", {}, 1, 255, 0},
      {long_name, std::string(47, 'N'), {5}, 1, 255, 5},
  };
  for (const auto& c : cases) {
    TestHost host;
    host.shell.Expect({0xE3, ObjectRequest(c.sent), ObjectReply(c.listed), {}, false});
    EXPECT_EQ(FindUserConnection(c.low, c.high, c.name), c.found) << c.name;
    EXPECT_TRUE(host.shell.expected.empty());
  }
}

// 0102h has two different bytes, so a field left unswapped would show up as 0201h. The length
// stays 139 because it is the word the code itself put in the reply buffer.
TEST(GetServerInfo, SixteenBitFieldsInHostOrder) {
  TestHost host;
  host.shell.Expect({0xE3, kServerInfoRequest, ServerInfoReply(0x0102), {}, false});
  ServerInfo info;
  GetServerInfo(info);
  EXPECT_EQ(info.length, 139);
  EXPECT_EQ(std::string(info.server_name), "SERVER1");
  EXPECT_EQ(info.version, 3);
  EXPECT_EQ(info.max_connections, 0x0102);
  EXPECT_EQ(info.connections_in_use, 7);
  EXPECT_EQ(info.max_volumes, 0x20);
  EXPECT_EQ(info.peak_connections, 0x0102);
}

// The FFh fill also makes the connection list claim 255 entries, so the broadcast that follows is
// built from a list of the greatest possible count. The sizes are compared in call order: server
// information, object connections, broadcast, access level.
TEST(ReplyBuffers, AreAsLargeAsTheirLengthWordsDeclare) {
  TestHost host;
  FillingShell shell;
  platform::SetShell(&shell);
  ServerInfo info;
  GetServerInfo(info);
  ConnectionList connections;
  GetObjectConnections("X", 1, connections);
  SendBroadcastMessage("hello", connections);
  EXPECT_TRUE(NetWareLoggedIn());  // AL 0 and object ID FFFFFFFFh
  // Puts the host's shell back while the local one still exists, so the global setting does not
  // outlive it.
  platform::SetShell(&host.shell);
  EXPECT_EQ(shell.sizes, (std::vector<uint16_t>{139, 101, 382, 5}));
  EXPECT_EQ(shell.functions, (std::vector<uint8_t>{0xE3, 0xE3, 0xE1, 0xE3}));
}

// The empty list must still produce a request, with count 0 and the message length directly behind
// it. The 60-character message must arrive as 55, with its length byte saying so.
TEST(SendBroadcastMessage, RequestLayoutAndCut) {
  const std::string long_message(60, 'm');
  const struct {
    Bytes connections;
    std::string message, sent;
  } cases[] = {
      {{3, 17}, "Hello", "Hello"},
      {{}, "Hello", "Hello"},
      {{1}, long_message, long_message.substr(0, 55)},
  };
  for (const auto& c : cases) {
    TestHost host;
    host.shell.Expect({0xE1, BroadcastRequest(c.connections, c.sent), {}, {}, false});
    ConnectionList connections;
    connections.count = static_cast<uint8_t>(c.connections.size());
    std::copy(c.connections.begin(), c.connections.end(), connections.numbers);
    SendBroadcastMessage(c.message, connections);
    EXPECT_TRUE(host.shell.expected.empty());
  }
}

// One object request per connection slot; the user is at 3 and 17.
void ScriptUserAt(TestHost& host, const std::string& sent, int slots, const Bytes& at) {
  // Every slot gets the same full list, as the server is asked about the user and not about a
  // slot; picking out the slot is left to FindUserConnection.
  for (int i = 0; i < slots; ++i) {
    host.shell.Expect({0xE3, ObjectRequest(sent), ObjectReply(at), {}, false});
  }
}

// The count of 9 set beforehand must be discarded, not added to. The server lists 17 before 3, yet
// the result ascends because slots are tried in order. The 101 calls are one for server
// information and 100 for the slots.
TEST(UserConnections, AscendingOneRequestPerSlot) {
  TestHost host;
  host.shell.Expect({0xE3, kServerInfoRequest, ServerInfoReply(100), {}, false});
  ScriptUserAt(host, "JSMITH", 100, {17, 3});
  ConnectionList connections;
  connections.count = 9;
  UserConnections("jsmith", connections);
  ASSERT_EQ(connections.count, 2);
  EXPECT_EQ(connections.numbers[0], 3);
  EXPECT_EQ(connections.numbers[1], 17);
  EXPECT_TRUE(host.shell.expected.empty());
  EXPECT_EQ(host.shell.calls.size(), 101u);
}

// A server reporting 1000 connections is asked 255 times, plus once for its information. Finding
// the user at 255 shows that the last slot is still tried and that the loop ends after it.
TEST(UserConnections, ScansAtMost255Slots) {
  TestHost host;
  host.shell.Expect({0xE3, kServerInfoRequest, ServerInfoReply(1000), {}, false});
  ScriptUserAt(host, "BIG", 255, {255, 254, 1});
  ConnectionList connections;
  UserConnections("big", connections);
  EXPECT_TRUE(host.shell.expected.empty());
  EXPECT_EQ(host.shell.calls.size(), 256u);
  ASSERT_EQ(connections.count, 3);
  EXPECT_EQ(connections.numbers[0], 1);
  EXPECT_EQ(connections.numbers[1], 254);
  EXPECT_EQ(connections.numbers[2], 255);
}

const std::string kNotice = "Please check your QX7800 mailbox. New mail was added!";

// The notice has 53 characters, below the limit of 55, so it must arrive whole. The queue holds
// the full sequence: login test, server information, 20 slot requests and one broadcast.
TEST(SendNewMailNotice, BroadcastsToEveryConnectionOfTheUser) {
  ASSERT_EQ(kNotice.size(), 53u);
  TestHost host;
  host.shell.Expect({0xE3, kAccessLevelRequest, {0, 0, 0, 0, 1}, {}, false});
  host.shell.Expect({0xE3, kServerInfoRequest, ServerInfoReply(20), {}, false});
  ScriptUserAt(host, "JSMITH", 20, {3, 17});
  host.shell.Expect({0xE1, BroadcastRequest({3, 17}, kNotice), {}, {}, false});
  SendNewMailNotice("jsmith", "QX7800");
  EXPECT_TRUE(host.shell.expected.empty());
}

TEST(SendNewMailNotice, UnknownUserStillGetsOneEmptyBroadcast) {
  TestHost host;
  host.shell.Expect({0xE3, kAccessLevelRequest, {0, 0, 0, 0, 1}, {}, false});
  host.shell.Expect({0xE3, kServerInfoRequest, ServerInfoReply(3), {}, false});
  ScriptUserAt(host, "GHOST", 3, {});
  host.shell.Expect({0xE1, BroadcastRequest({}, kNotice), {}, {}, false});
  SendNewMailNotice("ghost", "QX7800");
  EXPECT_TRUE(host.shell.expected.empty());
}

// An empty reply leaves the object ID at 0, so the login test is the only call made. In the second
// part the server reports 0 connections, so no slot is asked and the broadcast goes to an empty
// list. The ten-letter word makes 57 characters, and the cut drops the final "d!".
TEST(SendNewMailNotice, NotLoggedInSendsNothingAndTheTextIsCut) {
  {
    TestHost host;
    host.shell.Expect({0xE3, kAccessLevelRequest, {}, {}, false});
    SendNewMailNotice("jsmith", "QX7800");
    EXPECT_EQ(host.shell.calls.size(), 1u);
  }
  TestHost host;
  host.shell.Expect({0xE3, kAccessLevelRequest, {0, 0, 0, 0, 1}, {}, false});
  host.shell.Expect({0xE3, kServerInfoRequest, ServerInfoReply(0), {}, false});
  const std::string word = "LONGERWORD";
  const std::string text = ("Please check your " + word + " mailbox. New mail was added!").substr(0, 55);
  host.shell.Expect({0xE1, BroadcastRequest({}, text), {}, {}, false});
  SendNewMailNotice("jsmith", word);
  EXPECT_TRUE(host.shell.expected.empty());
}

// Without NetWare and with the host's own service asked for: the notice
// reaches each terminal of the user that accepts messages.
TEST(SendNewMailNotice, HostTerminalsOfTheUserThatAcceptMessages) {
  // The records spell the name in lower case and the notice is sent to "JSMITH", so the match must
  // ignore case. The refusing terminal is recorded ahead of the accepting one and must not keep
  // the notice from it. The other user's terminal must stay empty.
  TestHost host;
  platform::SetShell(nullptr);
  platform::testing::TempDir dir;
  platform::testing::PseudoTerminal accepting, refusing, other;
  ASSERT_TRUE(accepting.ok() && refusing.ok() && other.ok());
  refusing.Refuse();
  const std::string records = dir.File("utmp");
  platform::testing::AddLoginRecord(records, "jsmith", refusing.line());
  platform::testing::AddLoginRecord(records, "jsmith", accepting.line());
  platform::testing::AddLoginRecord(records, "ann", other.line());
  platform::HostTerminalMessages terminals(records, "/dev/");
  platform::SetTerminalMessages(&terminals);

  SendNewMailNotice("JSMITH", "QX7800");  // not asked for: nothing
  EXPECT_EQ(accepting.Written(), "");
  host.environment.variables["QX7800_NOTICE"] = "terminals";
  SendNewMailNotice("JSMITH", "QX7800");
  // The line arrives between two CR LF pairs, which set it apart from whatever is already on the
  // terminal.
  EXPECT_EQ(accepting.Written(), "\r\n" + kNotice + "\r\n");
  EXPECT_EQ(refusing.Written(), "");
  EXPECT_EQ(other.Written(), "");
  EXPECT_EQ(host.Row(1), std::string(80, ' ')) << "nothing shown at the sender";
}

}  // namespace
}  // namespace support
