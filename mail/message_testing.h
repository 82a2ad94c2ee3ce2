// Test helpers for the message dialogs: a mail test with both file blocks
// open and a mailbox under the bar, stored messages with every field, and
// the stored records read back byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mail/mail_testing.h"

namespace mail::testing {

class MessageTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
    StoreUser("JONES", "010000");
    SelectMailbox(jones);
  }
  // Runs body as a dialog; every key must be used.
  void Run(const std::function<void()>& body) {
    recorder.frames.clear();
    host.sound.events.clear();
    ASSERT_EQ(host.RunToEnd(body), std::nullopt);
    EXPECT_TRUE(host.keys.empty()) << "keys left over";
  }
  // Stores a message with every field; returns its record number.
  int32_t StoreFull(const std::string& mailbox_key, uint8_t mail_state, const std::string& topic,
                    const std::string& text, uint16_t day = 33736, const std::string& time = "14:05",
                    const std::string& taken_by = "ANN") {
    MessageRecord message{};
    message.MailState = mail_state;
    message.MailboxKey = mailbox_key;
    message.DateTaken = day;
    message.TimeTaken = time;
    message.TakenBy = taken_by;
    message.Topic = topic;
    const std::string body = text + char(kTextEnd);
    std::copy(body.begin(), body.end(), message.MessageText);
    message.TextLength = static_cast<uint16_t>(body.size());
    int32_t record = 0;
    const FileBlock file = messages();
    AddVariableRecord(file, record, &message,
                      static_cast<uint16_t>(kMessageHeaderLength + body.size()));
    EXPECT_TRUE(StoreOk()) << StoreError();
    AddKey(file, mail_state == kCurrentMail ? kCurrentMailKey : kOldMailKey, record, mailbox_key);
    EXPECT_TRUE(StoreOk()) << StoreError();
    return record;
  }
  // The stored bytes of a record.
  std::string StoredBytes(int32_t record) {
    MessageRecord buffer{};
    uint16_t length = 0;
    GetVariableRecord(messages(), record, &buffer, length, sizeof buffer);
    EXPECT_TRUE(StoreOk()) << StoreError();
    return std::string(reinterpret_cast<const char*>(&buffer), length);
  }
  MessageRecord Stored(int32_t record) {
    MessageRecord message{};
    const std::string bytes = StoredBytes(record);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(&message));
    return message;
  }
  static std::string Text(const MessageRecord& message) {
    const auto* text = reinterpret_cast<const char*>(message.MessageText);
    return std::string(text, std::find(text, text + kMaxTextLength, char(kTextEnd)));
  }
  // Another station's removal of a current message: the record marked
  // removed, written back at its stored length, and its entry taken out.
  void RemoveCurrent(int32_t record, const std::string& mailbox_key) {
    MessageRecord message = Stored(record);
    message.RecordStatus = kRemovedRecord;
    PutVariableRecord(messages(), record, &message,
                      static_cast<uint16_t>(StoredBytes(record).size()));
    DeleteKey(messages(), kCurrentMailKey, record, mailbox_key);
  }
  // The record numbers of one mailbox's entries under a key, in order.
  std::vector<int32_t> RecordsOf(int16_t key_number, const std::string& mailbox_key) {
    std::vector<int32_t> records;
    for (const auto& [key, record] : Entries(messages(), key_number)) {
      if (key == mailbox_key) records.push_back(record);
    }
    return records;
  }
  // A fresh mailbox under the bar, for one case of a table.
  std::string NewMailbox(const std::string& name) {
    StoreUser(name, "010000");
    const std::string key = MakeMailboxKey(name, "010000");
    SelectMailbox(key);
    return key;
  }
  FileBlock messages() const { return TheMailState().MessageFile; }
  // A frame's row as text.
  static std::string Row(const FrameRecorder::Frame& frame, int row) { return frame.Text(row, 1, 80); }
  // The first frame that shows text anywhere on row, or nullptr.
  const FrameRecorder::Frame* FrameWith(const std::string& text, int row) const {
    for (const auto& frame : recorder.frames) {
      if (Row(frame, row).find(text) != std::string::npos) return &frame;
    }
    return nullptr;
  }

  const std::string jones = MakeMailboxKey("JONES", "010000");
};

}  // namespace mail::testing
