// The mail records byte by byte: MessageRecord and UserRecord, the mailbox
// key that ties a message to its mailbox, the key builders of both file
// blocks, and the day numbers and times that messages carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/calendar_date.h"
#include "support/layout.h"

namespace mail {

// Every record in use starts with RecordStatus 0; a removed message carries
// kRemovedRecord until the purge drops it.
constexpr uint32_t kLiveRecord = 0;
constexpr uint32_t kRemovedRecord = 0xFFFFFFFF;

// MailState of a message.
constexpr uint8_t kCurrentMail = 'N';
constexpr uint8_t kOldMail = 'O';

constexpr uint16_t kMessageHeaderLength = 176;
constexpr uint16_t kMaxTextLength = 3200;
constexpr uint16_t kMessageBufferLength = kMessageHeaderLength + kMaxTextLength;  // 3376
constexpr uint8_t kTextEnd = 26;  // the byte that ends every message text

// One message: a variable-length record of 176 + TextLength bytes.
//
//   offset size field               content
//        0    4 RecordStatus        0 live, FFFFFFFF removed
//        4    1 MailState           'N' current mail, 'O' old mail
//        5   26 MailboxKey          string of 25: the addressee's key
//       31    2 DateTaken           day number since 1 January 1900
//       33    6 TimeTaken           string of 5: "hh:mm", 24-hour clock
//       39   26 LoginName           string of 25: the addressee's login
//       65    7 DestinationAddress  string of 6
//       72    4 -                   zero
//       76   13 TakenBy             string of 12
//       89   41 Topic               string of 40
//      130   44 -                   zero
//      174    2 TextLength          text bytes including the closing 26
//      176 3200 MessageText         lines ended by CR LF, then one 26
struct MessageRecord {
  Le32 RecordStatus;
  uint8_t MailState = 0;
  PString<25> MailboxKey;
  Le16 DateTaken;
  PString<5> TimeTaken;
  PString<25> LoginName;
  PString<6> DestinationAddress;
  uint8_t reserved1[4] = {};
  PString<12> TakenBy;
  PString<40> Topic;
  uint8_t reserved2[44] = {};
  Le16 TextLength;
  uint8_t MessageText[kMaxTextLength] = {};
};
static_assert(sizeof(MessageRecord) == kMessageBufferLength);
static_assert(alignof(MessageRecord) == 1);
static_assert(offsetof(MessageRecord, RecordStatus) == 0);
static_assert(offsetof(MessageRecord, MailState) == 4);
static_assert(offsetof(MessageRecord, MailboxKey) == 5);
static_assert(offsetof(MessageRecord, DateTaken) == 31);
static_assert(offsetof(MessageRecord, TimeTaken) == 33);
static_assert(offsetof(MessageRecord, LoginName) == 39);
static_assert(offsetof(MessageRecord, DestinationAddress) == 65);
static_assert(offsetof(MessageRecord, reserved1) == 72);
static_assert(offsetof(MessageRecord, TakenBy) == 76);
static_assert(offsetof(MessageRecord, Topic) == 89);
static_assert(offsetof(MessageRecord, reserved2) == 130);
static_assert(offsetof(MessageRecord, TextLength) == 174);
static_assert(offsetof(MessageRecord, MessageText) == kMessageHeaderLength);

// One mailbox user: a fixed record of 122 bytes.
//
//   offset size field               content
//        0    4 RecordStatus        0 live
//        4   26 MailboxKey          string of 25: name padded to 19 + address
//       30    7 DestinationAddress  string of 6
//       37   26 LoginName           string of 25 (typed with at most 20)
//       63    1 ProtectMail         1 = protected by MailboxPassword
//       64   11 MailboxPassword     string of 10, upper case
//       75   47 -                   zero when created; kept when edited
struct UserRecord {
  Le32 RecordStatus;
  PString<25> MailboxKey;
  PString<6> DestinationAddress;
  PString<25> LoginName;
  uint8_t ProtectMail = 0;
  PString<10> MailboxPassword;
  uint8_t reserved[47] = {};
};
constexpr int32_t kUserRecordLength = 122;
static_assert(sizeof(UserRecord) == kUserRecordLength);
static_assert(alignof(UserRecord) == 1);
static_assert(offsetof(UserRecord, RecordStatus) == 0);
static_assert(offsetof(UserRecord, MailboxKey) == 4);
static_assert(offsetof(UserRecord, DestinationAddress) == 30);
static_assert(offsetof(UserRecord, LoginName) == 37);
static_assert(offsetof(UserRecord, ProtectMail) == 63);
static_assert(offsetof(UserRecord, MailboxPassword) == 64);
static_assert(offsetof(UserRecord, reserved) == 75);

// Key numbers of the two file blocks.
constexpr int16_t kCurrentMailKey = 1;  // message file: MailState 'N'
constexpr int16_t kOldMailKey = 2;      // message file: MailState 'O'
constexpr int16_t kMessageKeys = 3;     // key 3 is defined but never filled
constexpr int16_t kUserKey = 1;         // user file: MailboxKey
constexpr int16_t kUserKeys = 1;
constexpr uint8_t kMailKeyLength = 25;

constexpr size_t kUserNameLength = 18;    // as typed
constexpr size_t kUserNameWidth = 19;     // padded with blanks in the key
constexpr size_t kAddressLength = 6;
constexpr size_t kMailboxKeyLength = 25;
constexpr uint8_t kLoginNameLength = 20;        // as typed
constexpr uint8_t kMailboxPasswordLength = 10;

// name padded with blanks to 19 characters, then address; cut to 25.
std::string MakeMailboxKey(std::string_view name, std::string_view address);
// The user name of a mailbox key: its first 19 characters without the
// trailing blanks.
std::string UserNameOf(std::string_view mailbox_key);
// A new user's address: site_code padded with blanks to 2, then "0000".
std::string DefaultDestinationAddress(std::string_view site_code);

// The key builders handed to the rebuild. record points at the record's
// bytes (a MessageRecord header at least, or a UserRecord). An empty text
// means no entry in that index.
//   message file: key 1 the MailboxKey of current mail, key 2 that of old
//   mail, nothing else; user file: key 1 the MailboxKey.
std::string BuildMessageKey(const void* record, int16_t key_number);
std::string BuildUserKey(const void* record, int16_t key_number);

// Day numbers: days since 1 January 1900 (day 0), valid 1900-2078.
uint16_t DayNumber(const platform::CalendarDate& date);
platform::CalendarDate DateOfDayNumber(uint16_t day_number);
// Today's day number and the time of day as "hh:mm" (24-hour clock).
uint16_t TodayDayNumber();
std::string TimeText(int hour, int minute);
std::string NowTimeText();
// A day number as lists and reports show it: "mm/dd/yy".
std::string DateText(uint16_t day_number);
// An "hh:mm" time on the 12-hour clock as lists and reports show it,
// "hh:mm am" or "hh:mm pm" (hour 0 shows as 12). A text that is not a
// time is shown as it stands.
std::string TwelveHourText(std::string_view time_text);

}  // namespace mail
