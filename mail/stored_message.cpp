// Reading a message into the buffer and writing it back when unchanged.
#include "mail/stored_message.h"

#include <array>
#include <cstring>

#include "mail/mail_files.h"
#include "mail/mail_state.h"
#include "mail/store_retry.h"

namespace mail {

// Takes the key as its own string, so the identity stays usable after the message buffer is
// overwritten.
MessageIdentity MessageIdentity::Of(const MessageRecord& message) {
  return {message.RecordStatus, message.MailState, message.MailboxKey.str()};
}

bool ReadMessage(int32_t record_number, uint16_t& length) {
  MailProgramState& state = TheMailState();
  const FileBlock messages = state.MessageFile;
  MessageRecord& message = state.Message;
  message = MessageRecord{};
  length = 0;
  Repeat(messages, [&] {
    GetVariableRecord(messages, record_number, &message, length, sizeof message);
  });
  if (!StoreOk()) {
    length = 0;
    return false;
  }
  // This is the whole record length, whereas RewriteMessage adds the 176-byte header to
  // TextLength. Before a rewrite the field must therefore be reduced to the text alone: 200 bytes
  // read means 24 of text.
  message.TextLength = length;
  return true;
}

bool StillAsRead(int32_t record_number, const MessageIdentity& read) {
  const FileBlock messages = TheMailState().MessageFile;
  // The first section holds the whole 176-byte header.
  std::array<uint8_t, kMessageSectionLength> section{};
  static_assert(kMessageHeaderLength <= kMessageSectionLength);
  // Reads into a local section, not into state.Message, which still holds the contents
  // RewriteMessage is about to write.
  Repeat(messages, [&] { GetRecord(messages, record_number, section.data()); });
  if (!StoreOk()) return false;
  MessageRecord header{};
  std::memcpy(static_cast<void*>(&header), section.data(), kMessageHeaderLength);
  return MessageIdentity::Of(header) == read;
}

bool RewriteMessage(int32_t record_number, const MessageIdentity& read) {
  MailProgramState& state = TheMailState();
  const FileBlock messages = state.MessageFile;
  // The lock comes before the comparison, so no other station can change the record between the
  // check and the write.
  LockUntilGranted(messages);
  const bool unchanged = StillAsRead(record_number, read);
  if (unchanged) {
    const auto length = static_cast<uint16_t>(state.Message.TextLength + kMessageHeaderLength);
    Repeat(messages, [&] { PutVariableRecord(messages, record_number, &state.Message, length); });
  }
  // Reached on both paths, so a refused rewrite also gives up the lock.
  UnlockUntilDone(messages);
  return unchanged;
}

}  // namespace mail
