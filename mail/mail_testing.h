// Test helpers for the mail program's dialogs: a fixture with a started
// store and the mail file set in a temporary data directory, and a display
// that keeps every frame shown (before each key wait and delay).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mail/configuration.h"
#include "mail/mail_files.h"
#include "mail/mail_records.h"
#include "mail/mail_state.h"
#include "mail/installation_testing.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/testing/test_host.h"
#include "store/store.h"

namespace mail::testing {

// Keeps each frame the screen layer shows, with the virtual time it was shown.
class FrameRecorder : public platform::HeadlessDisplay {
 public:
  explicit FrameRecorder(platform::Clock* clock) : clock_(clock) {}
  void Show(const platform::ScreenCells& cells, int, int, platform::CursorShape shape) override {
    frames.push_back({cells, clock_->Milliseconds(), shape});
  }
  struct Frame {
    platform::ScreenCells cells;
    uint64_t at_ms;
    platform::CursorShape cursor;
    std::string Text(int row, int column, size_t length) const {
      std::string text;
      for (size_t i = 0; i < length; ++i) {
        const uint8_t c = cells[(row - 1) * platform::kScreenColumns + column - 1 + i].character;
        text += static_cast<char>(c == 0 ? ' ' : c);
      }
      return text;
    }
    uint8_t Attr(int row, int column) const {
      return cells[(row - 1) * platform::kScreenColumns + column - 1].attribute;
    }
  };
  // The first frame showing text at (row, column), or nullptr.
  const Frame* Find(const std::string& text, int row, int column) const {
    for (const Frame& frame : frames) {
      if (frame.Text(row, column, text.size()) == text) return &frame;
    }
    return nullptr;
  }
  std::vector<Frame> frames;

 private:
  platform::Clock* clock_;
};

// The test's virtual clock, showing the screen before each wait as the
// host's clock does, so that what stands during a delay is recorded.
class PresentingClock : public platform::Clock {
 public:
  explicit PresentingClock(platform::VirtualClock* clock) : clock_(clock) {}
  platform::DateTime Now() override { return clock_->Now(); }
  uint64_t Milliseconds() override { return clock_->Milliseconds(); }
  void Delay(uint32_t ms) override {
    platform::TheScreen().Present();
    clock_->Delay(ms);
  }

 private:
  platform::VirtualClock* clock_;
};

// A started store (single user) over a fresh data directory named by the
// configuration block, site code "01", the mail state reset.
// The test's keys, with a hook run just before the nth key byte is read.
class HookedKeyboard : public platform::Keyboard {
 public:
  HookedKeyboard(platform::Keyboard& keys, int at, std::function<void()> hook)
      : keys_(keys), at_(at), hook_(std::move(hook)) {}
  bool KeyPressed() override { return keys_.KeyPressed(); }
  uint8_t ReadKey() override {
    if (++reads_ == at_) hook_();
    return keys_.ReadKey();
  }

 private:
  platform::Keyboard& keys_;
  int at_;
  std::function<void()> hook_;
  int reads_ = 0;
};

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheConfigurationBlock = ShippedConfigurationBlock(dir.path());
    ResetConfiguration();
    WriteConfiguration(dir.path(), dir.path(), "01");
    TheConfiguration().SiteCode = "01";
    ResetMailState();
    ResetStoreForTests();
    ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
    platform::TheScreen().SetDisplay(&recorder);
    platform::SetClock(&clock);
  }
  void TearDown() override {
    platform::SetClock(&host.clock);
    platform::TheScreen().SetDisplay(&host.display);
    ResetStoreForTests();
    ResetMailState();
    ResetConfiguration();
    TheConfigurationBlock = ShippedConfigurationBlock("/QX7800/");
  }

  // Opens (creating when missing) both file blocks and the section buffer.
  void OpenMailFiles() {
    ControlMessageFile(kOpenFile);
    ControlUserFile(kOpenFile);
    ASSERT_FALSE(TheMailState().MessageFile.IsNil());
    ASSERT_FALSE(TheMailState().UserFile.IsNil());
    ASSERT_TRUE(AllocVariableBuffer(TheMailState().MessageFile));
  }

  // Stores a user directly through the store; returns its record number.
  int32_t StoreUser(const std::string& name, const std::string& address,
                    const std::string& password = "", bool protect = false) {
    UserRecord user{};
    user.MailboxKey = MakeMailboxKey(name, address);
    user.DestinationAddress = address;
    user.ProtectMail = protect ? 1 : 0;
    user.MailboxPassword = password;
    int32_t record = 0;
    AddRecord(TheMailState().UserFile, record, &user);
    EXPECT_TRUE(StoreOk()) << StoreError();
    AddKey(TheMailState().UserFile, kUserKey, record, user.MailboxKey.view());
    EXPECT_TRUE(StoreOk()) << StoreError();
    return record;
  }

  // The bar on a mailbox: CurrentMailbox and its user record, as the menu
  // leaves them.
  void SelectMailbox(const std::string& key) {
    MailProgramState& state = TheMailState();
    state.CurrentMailbox = key;
    FindKey(state.UserFile, kUserKey, state.CurrentRecord, key);
    ASSERT_TRUE(StoreOk());
    GetRecord(state.UserFile, state.CurrentRecord, &state.User);
  }

  // Stores a message of text (the closing 26 added) in state under key.
  int32_t StoreMessage(const std::string& mailbox_key, uint8_t state, const std::string& text) {
    MessageRecord message{};
    message.MailState = state;
    message.MailboxKey = mailbox_key;
    message.Topic = "TOPIC " + text;
    const std::string body = text + char(kTextEnd);
    std::copy(body.begin(), body.end(), message.MessageText);
    message.TextLength = static_cast<uint16_t>(body.size());
    int32_t record = 0;
    const FileBlock file = TheMailState().MessageFile;
    AddVariableRecord(file, record, &message,
                      static_cast<uint16_t>(kMessageHeaderLength + body.size()));
    EXPECT_TRUE(StoreOk()) << StoreError();
    AddKey(file, state == kCurrentMail ? kCurrentMailKey : kOldMailKey, record,
           mailbox_key);
    EXPECT_TRUE(StoreOk()) << StoreError();
    return record;
  }

  // The (key, record number) entries of one key, in order.
  std::vector<std::pair<std::string, int32_t>> Entries(FileBlock file, int16_t key_number) {
    std::vector<std::pair<std::string, int32_t>> entries;
    ClearKey(file, key_number);
    for (;;) {
      std::string key;
      int32_t record = 0;
      NextKey(file, key_number, record, key);
      if (!StoreOk()) break;
      entries.emplace_back(key, record);
    }
    return entries;
  }

  platform::testing::TempDir dir;
  platform::testing::TestHost host;
  FrameRecorder recorder{&host.clock};
  PresentingClock clock{&host.clock};
};

}  // namespace mail::testing
