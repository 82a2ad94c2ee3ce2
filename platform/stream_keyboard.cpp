// Reading and decoding the host's key bytes, with the Escape delay.
#include "platform/stream_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/program.h"
#include "platform/screen.h"

namespace platform {
namespace {

// Longest single wait, so that the end flag is seen even when a signal
// slipped in between the check and the poll.
constexpr int kMaxWaitMs = 200;
constexpr size_t kReadChunk = 256;

}  // namespace

void StreamKeyboard::Fill(int timeout_ms) {
  if (ended_) return;
  if (idle_hook_ != nullptr) idle_hook_();
  pollfd descriptor{fd_, POLLIN, 0};
  const int ready = ::poll(&descriptor, 1, timeout_ms);
  if (ready <= 0) return;  // timeout, or a signal (EINTR)
  uint8_t bytes[kReadChunk];
  const ssize_t count = ::read(fd_, bytes, sizeof bytes);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count <= 0) {
    // End of input (or a hung-up terminal): a pending Esc still counts.
    ended_ = true;
    decoded_.clear();
    decoder_.Timeout(&decoded_);
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
    return;
  }
  decoded_.clear();
  for (ssize_t i = 0; i < count; ++i) decoder_.Feed(bytes[i], &decoded_);
  keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
  last_byte_ = Clock::now();
}

int StreamKeyboard::EscapeWaitLeft() const {
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          Clock::now() - last_byte_)
                          .count();
  const int64_t left = static_cast<int64_t>(decoder_.escape_delay_ms()) - waited;
  return left > 0 ? static_cast<int>(left) : 0;
}

void StreamKeyboard::FlushLoneEscape() {
  if (!decoder_.Pending() || EscapeWaitLeft() > 0) return;
  decoded_.clear();
  decoder_.Timeout(&decoded_);
  keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
}

// An Escape still waiting for what may follow it is a key that has been
// typed (a lone Esc, Alt+key or a sequence), so it counts as waiting: an
// Esc typed ahead is seen at once, not only after the Escape delay.
bool StreamKeyboard::KeyPressed() {
  if (keys_.empty()) {
    Fill(0);
    FlushLoneEscape();
  }
  return !keys_.empty() || decoder_.Pending() || ended_ || EndRequested();
}

uint8_t StreamKeyboard::ReadKey() {
  for (;;) {
    if (!keys_.empty()) {
      const uint8_t key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (ended_) RequestEnd();
    if (EndRequested()) EndProgram(0);
    TheScreen().Present();
    Fill(decoder_.Pending() ? EscapeWaitLeft() : kMaxWaitMs);
    FlushLoneEscape();
  }
}

StreamKeyboard& HostKeyboard() {
  static StreamKeyboard keyboard(STDIN_FILENO);
  return keyboard;
}

}  // namespace platform
