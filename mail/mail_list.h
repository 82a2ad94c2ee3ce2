// Reading current and old mail: the list of one mailbox's messages, opening
// a message in the editor, taking a new one, moving one into the history
// and removing one.
#pragma once

#include <cstdint>
#include <string>

#include "mail/mail_records.h"
#include "mail/stored_message.h"

namespace mail {

// The list kinds; each is also the key number of its index.
constexpr int16_t kCurrentMailList = kCurrentMailKey;
constexpr int16_t kOldMailList = kOldMailKey;

// Runs the list of kind for exactly CurrentMailbox until the operator
// leaves it; returns at once, showing nothing, when the mailbox has no
// mail of that kind. Enter opens the message in the editor (F1 there
// writes it back in place), F1 takes a new message, Del removes or moves
// the message under the bar (RemoveMessage), Alt-C shows the calendar.
// A message that another station removed, moved or re-addressed since it
// was read is not written: the list shows "Selected record no longer
// exists" and reads its rows again. The list follows other stations'
// changes every 90 ticks. It closes when its last message goes.
// REQUIRES: called after the mailbox password check.
void ReadMail(int16_t kind);

// The 64-character row: three blanks, DateTaken as "mm/dd/yy", two blanks,
// TimeTaken as "hh:mm te" (12-hour clock, "am" or "pm"), three blanks and
// the topic, padded with blanks.
[[nodiscard]] std::string FormatMessageRow(const MessageRecord& message);

// The message under the bar as the list read it.
struct ListedMessage {
  int32_t record_number = 0;
  uint16_t length_read = 0;  // the whole record's length
  MessageIdentity identity;
};

enum class RemoveOutcome : uint8_t {
  kKept,     // N at the first question
  kChanged,  // moved into the history or marked removed
  kRefused,  // another station changed the message first: nothing written
};

// "Are You Sure  [Y/N] (Y) ?"; for current mail then "Move to History?
// [Y/N] (Y)". Moving deletes the key-1 entry, rewrites the record with
// MailState 'O' and enters it under key 2; removing rewrites it with
// RecordStatus FFFFFFFF and deletes its entry of the list's kind. Both keep
// the record's byte length and text (TextLength is set to the length read
// less the header before the write) and happen under the message file
// block's lock, after the record was found unchanged there.
// REQUIRES: the message read into the message record buffer.
[[nodiscard]] RemoveOutcome RemoveMessage(int16_t kind, const ListedMessage& message);

}  // namespace mail
