// The row-25 key legend of the editor and the mail list.
#include "mail/key_legend.h"

#include <string>

#include "platform/screen.h"

namespace mail {
namespace {

constexpr int kLegendRow = 25;
constexpr uint8_t kLegendAttr = 0x70, kLegendKeyAttr = 0x74;

}  // namespace

void WriteKeyLegend(std::initializer_list<LegendPair> pairs) {
  platform::Screen& screen = platform::TheScreen();
  screen.FastFill(platform::kScreenColumns, 0, kLegendRow, 1, kLegendAttr);
  int column = 2;  // after the leading blank
  for (const LegendPair& pair : pairs) {
    const std::string key = std::string(pair.key) + " ";
    const std::string word = std::string(pair.word) + "  ";
    screen.FastWrite(key, kLegendRow, column, kLegendKeyAttr);
    column += static_cast<int>(key.size());
    screen.FastWrite(word, kLegendRow, column, kLegendAttr);
    column += static_cast<int>(word.size());
  }
}

}  // namespace mail
