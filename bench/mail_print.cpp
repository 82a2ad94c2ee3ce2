// The mail program's mailbox report printed to a file, for the benchmarks.
#include "bench/mail_print.h"

#include <cstdlib>
#include <filesystem>

#include "bench/messages.h"
#include "mail/configuration.h"
#include "mail/mail_files.h"
#include "mail/mail_records.h"
#include "mail/mail_report.h"
#include "mail/mail_state.h"
#include "platform/clock.h"
#include "store/store.h"

// The mail library's configuration block, as each program defines it.
[[gnu::used]] constinit mail::ConfigurationBlock mail::TheConfigurationBlock =
    mail::ShippedConfigurationBlock("");

namespace bench {
namespace {

// The print's tones wait on the clock; the benchmark times the print only.
platform::VirtualClock silent_clock;

}  // namespace

bool PrepareMailboxToPrint(const std::string& directory, int count, std::string* error) {
  std::filesystem::remove_all(directory);  // a kept directory from an earlier run
  std::filesystem::create_directories(directory);
  mail::TheConfigurationBlock.DataDirectory = directory;
  mail::ResetMailState();
  mail::ControlMessageFile(mail::kOpenFile);
  mail::MailProgramState& state = mail::TheMailState();
  const FileBlock file = state.MessageFile;
  if (file.IsNil() || !AllocVariableBuffer(file)) {
    *error = "the message file block cannot be opened";
    return false;
  }
  state.CurrentMailbox = MailboxKey(0);
  // One locked change: one journal for the whole load.
  LockFileBlock(file);
  for (int i = 0; i < count && StoreOk(); ++i) {
    const Message source = MakeMessage(int64_t{i} * kMailboxes, false);
    mail::MessageRecord& message = state.Message;
    message = mail::MessageRecord{};
    message.MailState = mail::kCurrentMail;
    message.MailboxKey = state.CurrentMailbox.view();
    message.Topic = "MESSAGE " + std::to_string(i);
    message.TakenBy = "OPERATOR";
    message.DateTaken = mail::TodayDayNumber();
    message.TimeTaken = "14:30";
    const std::string text = source.bytes.substr(kHeaderBytes);  // ends with 26
    text.copy(reinterpret_cast<char*>(message.MessageText), text.size());
    message.TextLength = static_cast<uint16_t>(text.size());
    int32_t record = 0;
    AddVariableRecord(file, record, &message,
                      static_cast<uint16_t>(mail::kMessageHeaderLength + text.size()));
    if (StoreOk()) AddKey(file, mail::kCurrentMailKey, record, state.CurrentMailbox.view());
  }
  const bool stored = StoreOk();
  UnlockFileBlock(file);
  if (!stored || !StoreOk()) {
    *error = "storing the messages failed: " + std::to_string(StoreError());
    return false;
  }
  return true;
}

int64_t PrintMailboxToFile(const std::string& lpt) {
  setenv("QX7800_LPT1", lpt.c_str(), 1);
  platform::SetClock(&silent_clock);
  std::error_code ignored;
  const auto before = std::filesystem::exists(lpt) ? std::filesystem::file_size(lpt) : 0;
  mail::PrintMailbox();
  platform::SetClock(nullptr);
  return static_cast<int64_t>(std::filesystem::file_size(lpt, ignored) - before);
}

void ClosePrintedMailbox() { mail::ControlMessageFile(mail::kCloseFile); }

}  // namespace bench
