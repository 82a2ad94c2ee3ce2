// Message-like records for the benchmarks: a 176-byte header and 200 to
// 3200 bytes of text, with 25-character mailbox keys over 1000 mailboxes.
// Every record is a pure function of its number, so both sides of a
// benchmark store exactly the same bytes under the same keys.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

constexpr int kMailboxes = 1000;
constexpr int kHeaderBytes = 176;
constexpr int kMinText = 200;
constexpr int kMaxText = 3200;
constexpr int kKeyLength = 25;
constexpr int kKeys = 3;
constexpr int32_t kSectionLength = 512;  // the message file's section length
constexpr uint32_t kRecordCapacity = kHeaderBytes + kMaxText;

// The mailbox key of mailbox 0..999: a user name padded with blanks to 19
// characters, then a 6-character destination address.
std::string MailboxKey(int mailbox);

struct Message {
  std::string keys[kKeys];  // key 1: the mailbox; keys 2 and 3 when built with them
  std::string bytes;        // header and text (ending with character 26)
};

// Header layout (offsets): 0 four zero bytes (a record in use), 4 the
// mailbox key, 30 the topic, 56 the operator, 82 the state 'N', 83 1 when
// keys 2 and 3 are entered, 108 the stamp; all strings length-prefixed.
constexpr int kMailboxAt = 4, kTopicAt = 30, kAllKeysAt = 83, kStampAt = 108;

// Message number n (0, 1, ...) lies in mailbox n mod 1000. all_keys gives
// keys 2 and 3 (a topic and a date key) as well; otherwise they are empty,
// as for a message just saved, which only enters key 1.
Message MakeMessage(int64_t n, bool all_keys);

}  // namespace bench
