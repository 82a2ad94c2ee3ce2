// NetWare shell requests and the new-mail notice.
#include "support/netware_services.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/environment.h"
#include "platform/login_terminals.h"
#include "platform/netware.h"
#include "support/station.h"

namespace support {
namespace {

// Builds requests for the NetWare shell, passes them through CallShell and picks the results out
// of the replies. Each buffer starts with a little-endian word giving the size of what follows,
// and the reply's word must be set before the call, since it tells the shell how much it may
// write. The new-mail notice checks the login first, then reads the server's slot count, asks once
// per slot for the user and broadcasts to the list gathered. Without a login it may use the host's
// terminals instead.
constexpr uint8_t kBinderyServices = 0xE3;
constexpr uint8_t kMessageServices = 0xE1;
constexpr uint8_t kGetAccessLevel = 0x46;
constexpr uint8_t kGetObjectConnections = 0x15;
constexpr uint8_t kGetServerInfo = 0x11;
constexpr uint8_t kBroadcast = 0x00;

constexpr uint16_t kAccessLevelReply = 5;
constexpr uint16_t kObjectRequest = 51;
constexpr uint16_t kObjectReply = 101;
constexpr uint16_t kServerInfoReply = 139;
constexpr uint16_t kBroadcastReply = 382;
constexpr size_t kLengthWord = 2;

// Calls function with AH set and returns AL.
uint8_t CallShell(uint8_t function, uint8_t al, const uint8_t* request, uint8_t* reply) {
  platform::ShellRegisters registers;
  registers.ax = static_cast<uint16_t>((function << 8) | al);
  platform::TheShell().Call(function, registers, request, reply);
  return registers.al();
}

// Read as little-endian, the big-endian bytes 01 02 give 0201h; the swap stores 0102h, so later
// reads yield the host value. A second swap would undo it.
void SwapBytes(Le16& field) { field = static_cast<uint16_t>((field >> 8) | (field << 8)); }

}  // namespace

bool NetWareLoggedIn() {
  const uint8_t request[] = {1, 0, kGetAccessLevel};
  std::array<uint8_t, kLengthWord + kAccessLevelReply> reply{};
  PutLe16(reply.data(), kAccessLevelReply);
  const uint8_t al = CallShell(kBinderyServices, 0, request, reply.data());
  // The ID starts at 3, after the length word and the access level byte. Its byte order does not
  // matter, as it is only compared with zero.
  return al == 0 && GetLe32(&reply[3]) != 0;
}

void GetObjectConnections(std::string_view name, uint8_t object_type,
                          ConnectionList& connections) {
  // Name bytes after its end are sent as 0.
  std::array<uint8_t, kLengthWord + kObjectRequest> request{};
  const std::string_view cut = name.substr(0, kMaxObjectNameLength);
  PutLe16(request.data(), kObjectRequest);
  request[2] = kGetObjectConnections;
  request[3] = 0;  // object type, big-endian
  request[4] = object_type;
  request[5] = static_cast<uint8_t>(cut.size());
  std::memcpy(&request[6], cut.data(), cut.size());

  // Room for a full list behind the reply's declared 101 bytes, so the
  // whole ConnectionList can be handed back.
  std::array<uint8_t, kLengthWord + sizeof(ConnectionList)> reply{};
  PutLe16(reply.data(), kObjectReply);
  // AL is not checked: if the shell writes nothing, the zeroed reply reads as an empty list.
  CallShell(kBinderyServices, 0, request.data(), reply.data());
  std::memcpy(&connections, &reply[kLengthWord], sizeof(ConnectionList));
}

uint8_t FindUserConnection(uint8_t low, uint8_t high, std::string_view login_name) {
  ConnectionList connections;
  GetObjectConnections(UpperCaseText(login_name), kUserObjectType, connections);
  for (int i = 0; i < connections.count; ++i) {
    const uint8_t c = connections.numbers[i];
    if (c >= low && c <= high) return c;
  }
  return 0;
}

void GetServerInfo(ServerInfo& info) {
  const uint8_t request[] = {1, 0, kGetServerInfo};
  std::array<uint8_t, kLengthWord + kServerInfoReply> reply{};
  PutLe16(reply.data(), kServerInfoReply);
  CallShell(kBinderyServices, 0, request, reply.data());
  // Copies from the length word on, because ServerInfo begins with it. That word is already
  // little-endian, so it is left out of the swaps.
  std::memcpy(&info, reply.data(), sizeof(ServerInfo));
  SwapBytes(info.max_connections);
  SwapBytes(info.connections_in_use);
  SwapBytes(info.max_volumes);
  SwapBytes(info.peak_connections);
}

void SendBroadcastMessage(std::string_view message, const ConnectionList& connections) {
  const std::string_view text = message.substr(0, kMaxBroadcastLength);
  const size_t n = connections.count;
  const size_t m = text.size();
  std::array<uint8_t, kLengthWord + 3 + sizeof(connections.numbers) + kMaxBroadcastLength>
      request{};
  // Counts the bytes after this word: two connections and "Hello" give 2 + 5 + 3 = 10.
  PutLe16(request.data(), static_cast<uint16_t>(n + m + 3));
  request[2] = kBroadcast;
  request[3] = static_cast<uint8_t>(n);
  std::memcpy(&request[4], connections.numbers, n);
  request[4 + n] = static_cast<uint8_t>(m);
  std::memcpy(&request[5 + n], text.data(), m);

  std::array<uint8_t, kLengthWord + kBroadcastReply> reply{};
  PutLe16(reply.data(), kBroadcastReply);
  CallShell(kMessageServices, 0, request.data(), reply.data());
}

void UserConnections(std::string_view login_name, ConnectionList& connections) {
  ServerInfo info;
  GetServerInfo(info);
  const int slots = std::min<int>(info.max_connections, 255);
  connections = ConnectionList{};
  // The int counter lets the loop end after slot 255, where a uint8_t would wrap to 0. Slots start
  // at 1 because 0 means not found. Asking for one slot at a time gives ascending order whatever
  // order the server lists.
  for (int i = 1; i <= slots; ++i) {
    const uint8_t slot = static_cast<uint8_t>(i);
    const uint8_t c = FindUserConnection(slot, slot, login_name);
    if (c != 0) connections.numbers[connections.count++] = c;
  }
}

void SendNewMailNotice(std::string_view login_name, std::string_view product_word) {
  const std::string notice =
      "Please check your " + std::string(product_word) + " mailbox. New mail was added!";
  if (NetWareLoggedIn()) {
    ConnectionList connections;
    UserConnections(login_name, connections);
    SendBroadcastMessage(notice, connections);
  } else if (platform::TheEnvironment().Variable(kNoticeVariable) == kNoticeByTerminals) {
    // The host's own service: every terminal of the user that takes
    // messages. A terminal that refuses, or any failure, is passed over.
    platform::TerminalMessages& terminals = platform::TheTerminalMessages();
    // SendBroadcastMessage cuts its own text, so this path must apply the limit itself. The fixed
    // wording takes 47 characters, so a product word of up to 8 stays whole.
    const std::string_view line = std::string_view(notice).substr(0, kMaxBroadcastLength);
    for (const std::string& terminal : terminals.UserTerminals(login_name)) {
      static_cast<void>(terminals.WriteLine(terminal, line));
    }
  }
}

}  // namespace support
