// Fuzz target: the readers of a stored message's bytes in the mail program,
// the mail list's row and the data string search, over fuzzed records.
//
// Input: search string length (1, taken modulo 26), the search string, then
// the record's bytes (at most 3376). The row must be 64 characters; the
// search must agree with a plain scan of the upper-cased bytes, and never
// look past the bytes it was given (AddressSanitizer sees to that: they are
// copied into a buffer of exactly their size).
#include <cstring>
#include <string>
#include <vector>

#include "mail/configuration.h"
#include "mail/mail_list.h"
#include "mail/string_search.h"
#include "platform/codepage437.h"

[[gnu::used]] constinit mail::ConfigurationBlock mail::TheConfigurationBlock =
    mail::ShippedConfigurationBlock("/QX7800/");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t pattern_length = data[0] % (mail::kSearchStringLength + 1);
  if (size < 1 + pattern_length) return 0;
  const std::string pattern(reinterpret_cast<const char*>(data + 1), pattern_length);
  size_t length = size - 1 - pattern_length;
  if (length > mail::kMessageBufferLength) length = mail::kMessageBufferLength;
  const std::vector<uint8_t> bytes(data + 1 + pattern_length, data + 1 + pattern_length + length);

  mail::MessageRecord message{};
  if (!bytes.empty()) std::memcpy(static_cast<void*>(&message), bytes.data(), bytes.size());
  if (mail::FormatMessageRow(message).size() != 64) __builtin_trap();

  std::string upper(bytes.begin(), bytes.end());
  for (char& c : upper) c = static_cast<char>(platform::Cp437UpperCase(static_cast<uint8_t>(c)));
  const bool expected = !pattern.empty() && upper.find(pattern) != std::string::npos;
  if (mail::StringSearch(pattern).FoundIn(bytes.data(), bytes.size()) != expected) {
    __builtin_trap();
  }
  return 0;
}
