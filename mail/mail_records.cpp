// Mailbox keys, the key builders of the mail file set, day numbers and times.
#include "mail/mail_records.h"

#include <cstdio>

#include "platform/clock.h"

namespace mail {
namespace {

// Builds mailbox keys, decides which index a record is entered in, and turns day numbers and clock
// times into text. DayNumber and DateOfDayNumber both count from DayZero, which makes each the
// reverse of the other; stored dates depend on that day staying the same. MakeMailboxKey and
// UserNameOf likewise share one padded name width. Nothing is kept between calls.
constexpr int kDayZeroYear = 1900;

int64_t DayZero() { return platform::SerialDay(kDayZeroYear, 1, 1); }

}  // namespace

// A name longer than 19 characters is not cut but pushes the address to the right, and the final
// cut to 25 then takes the address's last characters.
std::string MakeMailboxKey(std::string_view name, std::string_view address) {
  std::string key(name);
  if (key.size() < kUserNameWidth) key.append(kUserNameWidth - key.size(), ' ');
  key += address;
  return key.substr(0, kMailboxKeyLength);
}

std::string UserNameOf(std::string_view mailbox_key) {
  std::string_view name = mailbox_key.substr(0, kUserNameWidth);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

std::string DefaultDestinationAddress(std::string_view site_code) {
  // Cutting to two characters first keeps the unsigned 2 - size() below from wrapping.
  std::string address(site_code.substr(0, 2));
  address.append(2 - address.size(), ' ');
  return address + "0000";
}

std::string BuildMessageKey(const void* record, int16_t key_number) {
  const auto& message = *static_cast<const MessageRecord*>(record);
  // State and key number must agree, so a message is in at most one index, and a removed one still
  // gets its key here because RecordStatus is not looked at.
  if ((key_number == kCurrentMailKey && message.MailState == kCurrentMail) ||
      (key_number == kOldMailKey && message.MailState == kOldMail)) {
    return message.MailboxKey.str();
  }
  return {};
}

std::string BuildUserKey(const void* record, int16_t key_number) {
  if (key_number != kUserKey) return {};
  return static_cast<const UserRecord*>(record)->MailboxKey.str();
}

uint16_t DayNumber(const platform::CalendarDate& date) {
  // The result has 16 bits, so a date before 1900 would wrap to a high number.
  return static_cast<uint16_t>(platform::SerialDay(date.year, date.month, date.day) - DayZero());
}

platform::CalendarDate DateOfDayNumber(uint16_t day_number) {
  return platform::DateFromSerialDay(DayZero() + day_number);
}

uint16_t TodayDayNumber() { return DayNumber(platform::Today()); }

std::string TimeText(int hour, int minute) {
  char text[8];
  // The remainders keep each part to two digits, so the text fits its buffer.
  std::snprintf(text, sizeof text, "%02d:%02d", hour % 100, minute % 100);
  return text;
}

std::string NowTimeText() {
  const platform::DateTime now = platform::TheClock().Now();
  return TimeText(now.hour, now.minute);
}

std::string DateText(uint16_t day_number) {
  const platform::CalendarDate date = DateOfDayNumber(day_number);
  char text[12];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", date.month % 100, date.day % 100,
                date.year % 100);
  return text;
}

std::string TwelveHourText(std::string_view time_text) {
  constexpr int kHoursPerHalfDay = 12;
  const auto digit = [&](size_t i) { return time_text[i] >= '0' && time_text[i] <= '9'; };
  // The length is tested first, since the later tests read fixed positions.
  if (time_text.size() != 5 || time_text[2] != ':' || !digit(0) || !digit(1) || !digit(3) ||
      !digit(4)) {
    return std::string(time_text);
  }
  const int hour = (time_text[0] - '0') * 10 + (time_text[1] - '0');
  const int minute = (time_text[3] - '0') * 10 + (time_text[4] - '0');
  // 14 gives 2, while 0 and 12 both give 0 and are shown as 12.
  int shown = hour % kHoursPerHalfDay;
  if (shown == 0) shown = kHoursPerHalfDay;
  return TimeText(shown, minute) + (hour < kHoursPerHalfDay ? " am" : " pm");
}

}  // namespace mail
