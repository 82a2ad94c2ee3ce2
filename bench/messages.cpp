// Deterministic message records for the benchmarks.
#include "bench/messages.h"

#include <cstdio>

namespace bench {
namespace {

// splitmix64: a small, fast, well-mixed generator seeded by the message number.
struct Random {
  uint64_t state;
  uint64_t Next() {
    // The sum wraps modulo 2^64 by design. As the step is odd, the state takes every 64-bit value
    // before it repeats.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be positive. The remainder is taken unsigned, so it cannot be
  // negative.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

constexpr const char* kWords[] = {"PLEASE", "CALL",  "BACK",  "ABOUT", "THE",   "ORDER",
                                  "MEETING", "AT",   "NOON",  "MONDAY", "CLIENT", "FILE",
                                  "REPORT", "SENT",  "TODAY", "URGENT", "LINE",  "TWO"};

// Writes a length byte and then the characters, cutting text beyond capacity. The field must
// already lie inside bytes, as the replacement keeps the size: "OPERATOR" at 56 puts 8 in byte 56
// and the letters in 57 to 64.
void PutString(std::string& bytes, size_t at, const std::string& text, size_t capacity) {
  const size_t n = text.size() < capacity ? text.size() : capacity;
  bytes[at] = static_cast<char>(n);
  bytes.replace(at + 1, n, text, 0, n);
}

}  // namespace

std::string MailboxKey(int mailbox) {
  char name[20];
  char address[7];
  // Mailbox 7 gives "USER 7", 13 blanks and "AB0007", 25 characters in all.
  std::snprintf(name, sizeof name, "%-19s", ("USER " + std::to_string(mailbox)).c_str());
  std::snprintf(address, sizeof address, "AB%04d", mailbox);
  return std::string(name) + address;
}

Message MakeMessage(int64_t n, bool all_keys) {
  // The seed depends on n alone, so a message can be made again at any time, in any order. Adding
  // or moving a draw below changes the data of every message.
  Random random{static_cast<uint64_t>(n) * 7919 + 1};
  Message message;
  message.keys[0] = MailboxKey(static_cast<int>(n % kMailboxes));
  const int text_length = kMinText + random.Below(kMaxText - kMinText + 1);
  std::string& bytes = message.bytes;
  bytes.assign(kHeaderBytes, '\0');  // the first 4 bytes stay 0: a record in use
  PutString(bytes, kMailboxAt, message.keys[0], kKeyLength);
  char topic[26];
  std::snprintf(topic, sizeof topic, "TOPIC %05d %-13s", random.Below(100000),
                kWords[random.Below(18)]);
  PutString(bytes, kTopicAt, topic, kKeyLength);
  PutString(bytes, 56, "OPERATOR", 25);
  bytes[82] = 'N';
  // The message number in the last 12 digits keeps stamps distinct even when the random date and
  // time agree. The stamp has 24 characters, one below the key length.
  char stamp[26];
  std::snprintf(stamp, sizeof stamp, "%05d %02d:%02d %012lld", 40000 + random.Below(3000),
                random.Below(24), random.Below(60), static_cast<long long>(n));
  PutString(bytes, kStampAt, stamp, kKeyLength);
  bytes[kAllKeysAt] = all_keys ? 1 : 0;  // keys 2 and 3 are entered
  std::string text;
  int column = 0;
  while (static_cast<int>(text.size()) < text_length - 1) {
    std::string word = kWords[random.Below(18)];
    // A word that would pass column 70 is dropped for a line break: at column 66, "CLIENT" would
    // reach 72.
    if (column + static_cast<int>(word.size()) > 70) {
      text += "\r\n";
      column = 0;
    } else {
      text += word + ' ';
      column += static_cast<int>(word.size()) + 1;
    }
  }
  // The loop can overshoot, so the text is cut to leave room for the end mark, which brings it to
  // exactly text_length.
  text.resize(text_length - 1);
  text += '\x1a';
  bytes += text;
  if (all_keys) {
    // The same strings as in the header fields, so that keys built from the record match those
    // entered on saving.
    message.keys[1] = topic;
    message.keys[2] = stamp;
  }
  return message;
}

}  // namespace bench
