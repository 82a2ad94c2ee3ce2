// The test host's key queue, recording sound, screen reading and installation.
#include "platform/testing/test_host.h"

#include <gtest/gtest.h>

#include "platform/heap.h"
#include "platform/login_terminals.h"
#include "platform/program.h"
#include "platform/program_internal.h"

namespace platform::testing {

// A pause starts counting when it reaches the head of the queue.
bool KeyQueue::KeyPressed() {
  // Polling never moves the clock, so a caller that loops on this must advance it. A Pause(50)
  // first seen at 100 holds back the keys behind it until 150. Pauses in a row are timed one after
  // the other.
  while (!entries_.empty() && entries_.front().pause) {
    const uint64_t now = clock_->Milliseconds();
    if (pause_started_ == UINT64_MAX) pause_started_ = now;
    if (now - pause_started_ < entries_.front().value) return false;
    entries_.pop_front();
    pause_started_ = UINT64_MAX;
  }
  return !entries_.empty();
}

uint8_t KeyQueue::ReadKey() {
  // Brings the screen up to date before the key is taken, as a user would see it when asked for
  // input.
  TheScreen().Present();
  while (!entries_.empty() && entries_.front().pause) {
    const uint64_t now = clock_->Milliseconds();
    if (pause_started_ == UINT64_MAX) pause_started_ = now;
    const uint64_t end = pause_started_ + entries_.front().value;
    // Only the rest of a pause is added: one of 50 ms that KeyPressed started at 100 needs 20 more
    // when the clock stands at 130.
    if (now < end) clock_->Advance(end - now);
    entries_.pop_front();
    pause_started_ = UINT64_MAX;
  }
  if (entries_.empty()) {
    ADD_FAILURE() << "a key was read from an empty key queue";
    // ADD_FAILURE only records the failure and execution goes on, so the program must be ended
    // before front() is called on an empty queue.
    EndProgram(99);
  }
  const auto key = static_cast<uint8_t>(entries_.front().value);
  entries_.pop_front();
  return key;
}

KeyQueue& KeyQueue::Text(const std::string& text) {
  for (char c : text) Key(static_cast<uint8_t>(c));
  return *this;
}

KeyQueue& KeyQueue::Key(uint8_t character) {
  entries_.push_back({false, character});
  return *this;
}

KeyQueue& KeyQueue::Extended(uint8_t scan_code) {
  // Queued as two entries, so the program needs two ReadKey calls to take one extended key.
  Key(0);
  return Key(scan_code);
}

KeyQueue& KeyQueue::Pause(uint32_t ms) {
  entries_.push_back({true, ms});
  return *this;
}

void RecordingSound::Tone(uint16_t hz) {
  events.push_back({SoundEvent::kTone, hz, clock_->Milliseconds()});
}

void RecordingSound::NoTone() {
  events.push_back({SoundEvent::kNoTone, 0, clock_->Milliseconds()});
}

void RecordingSound::Bell() {
  events.push_back({SoundEvent::kBell, 0, clock_->Milliseconds()});
}

int RecordingSound::Bells() const {
  int bells = 0;
  for (const SoundEvent& event : events) bells += event.kind == SoundEvent::kBell;
  return bells;
}

// A tone lasts until the next NoTone or Tone; one still sounding lasts
// until now.
std::vector<std::pair<uint16_t, uint64_t>> RecordingSound::Tones() const {
  std::vector<std::pair<uint16_t, uint64_t>> tones;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind != SoundEvent::kTone) continue;
    // Stays the end when no later Tone or NoTone is found, so the length of a tone still sounding
    // grows with the clock.
    uint64_t end = clock_->Milliseconds();
    for (size_t j = i + 1; j < events.size(); ++j) {
      // A bell does not cut a tone short: Tone(440) at 100, Bell at 120 and NoTone at 150 give
      // (440, 50).
      if (events[j].kind != SoundEvent::kBell) {
        end = events[j].at_ms;
        break;
      }
    }
    tones.emplace_back(events[i].hz, end - events[i].at_ms);
  }
  return tones;
}

TestHost::TestHost() {
  ResetProgramState();
  // RunToEnd depends on this: EndProgram then throws ProgramEnded, which unwinds the program's
  // code back to the test.
  SetEndThrows(true);
  SetClock(&clock);
  SetKeyboard(&keys);
  TheScreen().Reset();
  TheScreen().SetDisplay(&display);
  SetSound(&sound);
  SetPrinter(&printer);
  SetShell(&shell);
  SetEnvironment(&environment);
  TheHeap().Reset(QX_HEAP_CAPACITY);
}

TestHost::~TestHost() {
  // The installed pointers refer to members of this object, so they are taken back here, before
  // those members are destroyed.
  SetEnvironment(nullptr);
  SetShell(nullptr);
  SetPrinter(nullptr);
  // The constructor installs no such service; this clears one that a test may have set itself.
  SetTerminalMessages(nullptr);
  SetSound(nullptr);
  TheScreen().SetDisplay(nullptr);
  SetKeyboard(nullptr);
  SetClock(nullptr);
  SetEndThrows(false);
  ResetProgramState();
}

// Only ProgramEnded is caught; any other exception from body passes on to the caller. An exit code
// of 0 is still a value, distinct from nullopt.
std::optional<int> TestHost::RunToEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnded& ended) {
    return ended.exit_code;
  }
  return std::nullopt;
}

std::string TestHost::Row(int row) const { return Text(row, 1, kScreenColumns); }

std::string TestHost::Text(int row, int column, int length) const {
  std::string text;
  // Columns count from 1, so length 3 at column 5 reads cells 5 to 7. A length of 0 or less gives
  // an empty string.
  for (int i = 0; i < length; ++i) {
    const uint8_t character = Char(row, column + i);
    text.push_back(static_cast<char>(character == 0 ? ' ' : character));
  }
  return text;
}

uint8_t TestHost::Attr(int row, int column) const {
  return TheScreen().Get(row, column).attribute;
}

uint8_t TestHost::Char(int row, int column) const {
  return TheScreen().Get(row, column).character;
}

}  // namespace platform::testing
