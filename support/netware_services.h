// NetWare shell services: the logged-in test, connection lookup, server
// information, broadcast messages and the new-mail notice built on them.
//
// Request and reply buffers (offsets from the buffer start; the length word
// is little-endian, NetWare's own 16-bit fields are big-endian):
//   E3h/46h bindery access level  request: 0 len=1, 2 sub 46h
//                                 reply:   0 len=5, 2 access level,
//                                          3 object ID (4 bytes)
//   E3h/15h object connections    request: 0 len=51, 2 sub 15h, 3 type (BE),
//                                          5 name length, 6 name (47 bytes)
//                                 reply:   0 len=101, 2 count, 3 numbers (100)
//   E3h/11h file server info      request: 0 len=1, 2 sub 11h
//                                 reply:   0 len=139, then ServerInfo from 2
//   E1h/00h broadcast message     request: 0 len=n+m+3, 2 sub 0, 3 count n,
//                                          4 numbers (n), 4+n length m,
//                                          5+n message (m <= 55)
//                                 reply:   0 len=382, 2 count, 3 results
// Every reply buffer is as large as its length word declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/layout.h"

namespace support {

// A count byte followed by that many connection numbers (1-255).
struct ConnectionList {
  uint8_t count = 0;
  uint8_t numbers[255] = {};
};
static_assert(sizeof(ConnectionList) == 256);

// File server information as the shell returns it after the reply's length
// word; GetServerInfo turns the four 16-bit fields into host order.
struct ServerInfo {
  Le16 length;                 // 0
  char server_name[48];        // 2
  uint8_t version;             // 50
  uint8_t subversion;          // 51
  Le16 max_connections;        // 52
  Le16 connections_in_use;     // 54
  Le16 max_volumes;            // 56
  uint8_t revision;            // 58
  uint8_t sft_level;           // 59
  uint8_t tts_level;           // 60
  Le16 peak_connections;       // 61
  uint8_t further_data[67];    // 63..129, not used
};
static_assert(sizeof(ServerInfo) == 130);
static_assert(offsetof(ServerInfo, max_connections) == 52);
static_assert(offsetof(ServerInfo, peak_connections) == 61);

constexpr uint8_t kUserObjectType = 1;
constexpr size_t kMaxObjectNameLength = 47;
constexpr size_t kMaxBroadcastLength = 55;

// True when the shell answers the bindery access level request with
// success and a non-zero object ID. Without a shell the cleared reply
// keeps the ID 0, so the answer is false.
bool NetWareLoggedIn();

// The connections at which the object (name cut to 47 characters, taken as
// given) is logged in: the reply from its count byte on.
void GetObjectConnections(std::string_view name, uint8_t object_type,
                          ConnectionList& connections);

// The first connection of the user (name upper-cased) in the order the
// server lists them that lies in low..high, or 0.
uint8_t FindUserConnection(uint8_t low, uint8_t high, std::string_view login_name);

// The file server information with its 16-bit fields in host order.
void GetServerInfo(ServerInfo& info);

// Sends message (cut to 55 characters) to the listed connections; the
// shell's per-connection results are not read.
void SendBroadcastMessage(std::string_view message, const ConnectionList& connections);

// Every connection at which the login name is logged in, ascending: one
// object-connections request per connection slot of the server, at most 255.
void UserConnections(std::string_view login_name, ConnectionList& connections);

// Tells every station where login_name is logged in that new mail arrived:
// "Please check your " + product_word + " mailbox. New mail was added!"
// (cut to 55 characters). product_word is the configuration block's BlockId.
// When the station is logged in to NetWare, broadcasts to the user's
// connections (even to an empty list). Otherwise, when the environment
// sets QX7800_NOTICE=terminals, writes the notice as one line to each
// terminal where login_name is logged in on this host and that accepts
// messages; else does nothing. Reports nothing, shows nothing.
void SendNewMailNotice(std::string_view login_name, std::string_view product_word);

// The setting that asks for the host's own notice service.
constexpr char kNoticeVariable[] = "QX7800_NOTICE";
constexpr char kNoticeByTerminals[] = "terminals";

}  // namespace support
