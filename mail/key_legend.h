// The key legend on row 25 of the editor and of the mail list.
#pragma once

#include <initializer_list>
#include <string_view>

namespace mail {

struct LegendPair {
  std::string_view key;
  std::string_view word;
};

// Clears row 25 (character 0 in 70h) and writes from column 1 one blank,
// then each pair: the key name and one blank in 74h, the word and two
// blanks in 70h.
void WriteKeyLegend(std::initializer_list<LegendPair> pairs);

}  // namespace mail
