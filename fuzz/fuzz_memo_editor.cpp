// Fuzz target: the memo editor fed random keys on a random buffer.
//
// Input: capacity (2, little-endian, taken into 1..4096), window width
// (1, taken into 1..70), options (1: bit 0 join on Del, bit 1 the text is
// closed by a 26), text length (2), the text's bytes, then one byte per key
// (32..126 typed, any other byte one of the editing keys). Without bit 1 the
// buffer is filled with the text's bytes over and over.
//
// After every key: nothing written past the capacity (canary bytes), the
// text ends with the only 26 it holds, and at most one error was reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/key_codes.h"
#include "kit/memo_editor.h"
#include "platform/keyboard.h"

namespace {

using namespace platform::keys;

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kCanaryBytes = 16;

constexpr uint8_t kEditingKeys[] = {
    kKeyEnter, kKeyTab,      kKeyBackspace, kKeyDel,       kKeyCtrlY,
    kKeyIns,   kKeyHome,     kKeyEnd,       kKeyUp,        kKeyDown,
    kKeyLeft,  kKeyRight,    kKeyPgUp,      kKeyPgDn,      kKeyCtrlHome,
    kKeyCtrlEnd, kKeyCtrlLeft, kKeyCtrlRight, kKeyCtrlPgUp, kKeyCtrlPgDn,
};

// Delivers the keys as the PC keyboard does, then Esc.
class FuzzKeys : public platform::Keyboard {
 public:
  FuzzKeys(const uint8_t* keys, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t byte = keys[i];
      if (byte >= 32 && byte <= 126) {
        codes_.push_back(byte);
        continue;
      }
      const uint8_t key = kEditingKeys[byte % sizeof kEditingKeys];
      if (key < 128) {
        codes_.push_back(key);
      } else {
        codes_.push_back(0);
        codes_.push_back(key == kKeyCtrlPgUp ? key : static_cast<uint8_t>(key - 128));
      }
    }
    codes_.push_back(kKeyEsc);
  }
  bool KeyPressed() override { return next_ < codes_.size(); }
  uint8_t ReadKey() override { return next_ < codes_.size() ? codes_[next_++] : kKeyEsc; }

 private:
  std::vector<uint8_t> codes_;
  size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint32_t capacity = 1 + (data[0] | data[1] << 8) % 4096;
  const int width = 1 + data[2] % 70;
  const bool join = (data[3] & 1) != 0;
  const bool closed = (data[3] & 2) != 0;
  size_t length = (data[4] | data[5] << 8) % capacity;
  data += 6;
  size -= 6;
  if (length > size) length = size;

  std::vector<uint8_t> buffer(capacity + kCanaryBytes, kCanary);
  if (closed) {
    std::memcpy(buffer.data(), data, length);
    buffer[length] = kit::kEndOfText;
  } else if (length > 0) {
    for (uint32_t i = 0; i < capacity; ++i) buffer[i] = data[i % length];
  }
  FuzzKeys keys(data + length, size - length);
  platform::SetKeyboard(&keys);

  kit::MemoStatus status = kit::MemoStatus::kOk;
  std::optional<kit::MemoEditor> editor = kit::MemoEditor::Create(
      buffer.data(), capacity, {2, 2, 1 + width, 23}, {0x1F, 0x1F}, status);
  if (!editor) __builtin_trap();
  int errors = 0;
  auto check = [&](const kit::MemoEditor& e) {
    for (size_t i = capacity; i < buffer.size(); ++i) {
      if (buffer[i] != kCanary) __builtin_trap();
    }
    const uint32_t text_length = e.TextLength();
    if (text_length < 1 || text_length > capacity) __builtin_trap();
    if (buffer[text_length - 1] != kit::kEndOfText) __builtin_trap();
    if (std::memchr(buffer.data(), kit::kEndOfText, text_length - 1) != nullptr) __builtin_trap();
    if (e.Line() < 1 || e.Column() < 1) __builtin_trap();
    if (errors > 1) __builtin_trap();
    errors = 0;
  };
  editor->AddScrollBar();
  editor->SetJoinOnDelete(join);
  editor->SetStatusProcedure(check);
  editor->SetErrorProcedure([&](std::string_view) { ++errors; });
  if (editor->Run() != kit::kMemoQuit) __builtin_trap();
  check(*editor);
  editor->Erase();
  editor.reset();
  platform::SetKeyboard(nullptr);
  return 0;
}
