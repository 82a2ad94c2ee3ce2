// The search for a string in the bytes of a stored message: Boyer-Moore-
// Horspool over the record's bytes upper-cased through code page 437.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

// The longest search string the search field takes.
constexpr uint8_t kSearchStringLength = 25;

class StringSearch {
 public:
  // Builds the skip table: every entry is the string's length; for each
  // character of the string but the last, the entry of that character is
  // its distance from the end (a later occurrence overriding an earlier).
  // The string's characters are compared as given, so a caller that wants
  // case to be ignored gives it in upper case.
  explicit StringSearch(std::string_view pattern);

  // True when the pattern occurs in bytes[0, length), each byte of the
  // bytes upper-cased (code page 437) before it is compared. An empty
  // pattern, or one longer than length, never occurs.
  [[nodiscard]] bool FoundIn(const uint8_t* bytes, size_t length) const;

 private:
  std::string pattern_;
  std::array<size_t, 256> skip_{};
};

}  // namespace mail
