// The string search over record bytes: case, code page 437 letters, the
// ends of the bytes, and agreement with a plain scan.
#include "mail/string_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/codepage437.h"

namespace mail {
namespace {

bool Found(std::string_view pattern, const std::string& bytes) {
  return StringSearch(pattern).FoundIn(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       bytes.size());
}

TEST(StringSearchTest, CasesOfATable) {
  using namespace std::string_literals;
  const struct {
    const char* pattern;
    std::string bytes;
    bool found;
  } cases[] = {
      {"CALL", "please call back", true},
      {"CALL", "CaLl", true},                  // the whole record
      {"CALL", "CAL", false},                  // longer than the record
      {"CALL", "", false},
      {"BACK", "call back", true},             // at the very end
      {"PLEASE", "please", true},
      {"ABAB", "AABABAB", true},               // the skip after a near miss
      {"ABCAB", "ABCAABCAB", true},
      {"ABCAB", "ABCAABCA", false},
      {"X", "abcx", true},                     // one character: a plain scan
      {"X", "abc", false},
      {"call", "CALL", false},                 // the string is used as typed
      {"A B", "a\0b a b"s, true},              // zero bytes are bytes like others
      {"\x9A" "BER", "\x81" "ber", true},      // code page 437: u umlaut
      {"CAFE", "caf\x82", false},              // e acute is not E: it is \x90
      {"CAF\x90", "caf\x82", true},
      {"", "anything", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Found(c.pattern, c.bytes), c.found) << c.pattern << " in " << c.bytes;
  }
}

// Against a plain scan of the upper-cased bytes, on random short texts of
// a small alphabet where near misses are frequent.
TEST(StringSearchTest, AgreesWithAPlainScan) {
  std::mt19937 random(7);
  const std::string alphabet = "abAB\x81\x9A ";
  auto text = [&](size_t max) {
    std::string s(random() % (max + 1), ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int i = 0; i < 5000; ++i) {
    std::string pattern = text(5);
    for (char& c : pattern) c = static_cast<char>(platform::Cp437UpperCase(static_cast<uint8_t>(c)));
    const std::string bytes = text(30);
    std::string upper = bytes;
    for (char& c : upper) c = static_cast<char>(platform::Cp437UpperCase(static_cast<uint8_t>(c)));
    const bool expected = !pattern.empty() && upper.find(pattern) != std::string::npos;
    ASSERT_EQ(Found(pattern, bytes), expected) << "'" << pattern << "' in '" << bytes << "'";
  }
}

}  // namespace
}  // namespace mail
