// Boyer-Moore-Horspool with the record bytes upper-cased as they are read.
#include "mail/string_search.h"

#include "platform/codepage437.h"

namespace mail {

StringSearch::StringSearch(std::string_view pattern) : pattern_(pattern) {
  skip_.fill(pattern_.size());
  for (size_t i = 0; i + 1 < pattern_.size(); ++i) {
    skip_[static_cast<uint8_t>(pattern_[i])] = pattern_.size() - 1 - i;
  }
}

bool StringSearch::FoundIn(const uint8_t* bytes, size_t length) const {
  const size_t n = pattern_.size();
  if (n == 0 || n > length) return false;
  const auto last = static_cast<uint8_t>(pattern_[n - 1]);
  // at: the record offset under the pattern's last character.
  for (size_t at = n - 1; at < length;) {
    const uint8_t under_last = platform::Cp437UpperCase(bytes[at]);
    if (under_last == last) {
      size_t matched = 1;
      while (matched < n &&
             platform::Cp437UpperCase(bytes[at - matched]) ==
                 static_cast<uint8_t>(pattern_[n - 1 - matched])) {
        ++matched;
      }
      if (matched == n) return true;
    }
    at += skip_[under_last];
  }
  return false;
}

}  // namespace mail
