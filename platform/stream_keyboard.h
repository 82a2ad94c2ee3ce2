// The host keyboard: terminal bytes read from a descriptor and decoded.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace platform {

// Reads bytes from fd (a raw terminal or a script on standard input) and
// decodes them with KeyDecoder. ReadKey shows the screen before it waits;
// it ends the program in order (EndProgram(0)) when the end was requested
// or the input has ended. KeyPressed is true in those cases too, so that a
// polling loop reaches ReadKey, and while an Escape waits for the bytes that
// may follow it.
class StreamKeyboard : public Keyboard {
 public:
  explicit StreamKeyboard(int fd) : fd_(fd) {}
  bool KeyPressed() override;
  uint8_t ReadKey() override;

  void SetEscapeDelay(uint32_t ms) { decoder_ = KeyDecoder(ms); }
  // Called before every look at the input, by KeyPressed and by each wait
  // of ReadKey (the terminal's resize check): every key wait of the
  // programs, also a loop that polls KeyPressed, passes through it.
  void SetIdleHook(void (*hook)()) { idle_hook_ = hook; }

 private:
  using Clock = std::chrono::steady_clock;
  // Waits at most timeout_ms for input and decodes what arrived.
  void Fill(int timeout_ms);
  void FlushLoneEscape();
  int EscapeWaitLeft() const;

  int fd_;
  KeyDecoder decoder_;
  std::deque<uint8_t> keys_;
  std::vector<uint8_t> decoded_;
  Clock::time_point last_byte_{};
  bool ended_ = false;
  void (*idle_hook_)() = nullptr;
};

// The process's keyboard on standard input.
StreamKeyboard& HostKeyboard();

}  // namespace platform
