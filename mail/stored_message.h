// One message between the message file and the message record buffer: the
// read, and the write back that another station's change refuses.
#pragma once

#include <cstdint>
#include <string>

#include "mail/mail_records.h"

namespace mail {

// What must still hold when a message read without the lock is written
// back whole under it: a removed, moved or re-addressed message written
// literally would come back to life or land under the wrong key.
struct MessageIdentity {
  uint32_t record_status = 0;
  uint8_t mail_state = 0;
  std::string mailbox_key;
  static MessageIdentity Of(const MessageRecord& message);
  bool operator==(const MessageIdentity&) const = default;
};

// Reads message record_number into the message record buffer, repeated
// until files_ok accepts. The buffer is zeroed first, so it holds nothing
// but this record; as the read leaves it, its TextLength field holds the
// number of bytes read (the whole record length), also given in length.
// False when the read did not succeed (length 0 then).
[[nodiscard]] bool ReadMessage(int32_t record_number, uint16_t& length);

// REQUIRES: this station holds the message file block's lock. Reads the
// record's first section again and tells whether it still has the identity
// read; a read that fails counts as changed.
[[nodiscard]] bool StillAsRead(int32_t record_number, const MessageIdentity& read);

// Writes the message record buffer back as record_number, TextLength + 176
// bytes, between LockFileBlock and UnlockFileBlock, when StillAsRead holds
// under the lock; otherwise writes nothing and returns false.
[[nodiscard]] bool RewriteMessage(int32_t record_number, const MessageIdentity& read);

}  // namespace mail
