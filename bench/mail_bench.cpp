// The mail program's own work on a mailbox of 1000 messages: opening its
// mail list, scrolling it from end to end, a search through all of it and
// its print to a file, single user and in network use (type 2, where every
// read takes its own read lock). The list and the search run as an
// operator drives them, on the headless screen, with keys from a script;
// the message file is a fresh one in a temporary directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <filesystem>
#include <string>

#include "mail/configuration.h"
#include "mail/mail_files.h"
#include "mail/mail_list.h"
#include "mail/mail_report.h"
#include "mail/mail_search.h"
#include "mail/mail_state.h"
#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "store/store.h"

namespace {

constexpr int kMessages = 1000;
constexpr int kPage = 15;  // rows of the mail list

// Keys from a script; the benchmark fills it before each run.
class ScriptKeyboard : public platform::Keyboard {
 public:
  bool KeyPressed() override { return !keys_.empty(); }
  uint8_t ReadKey() override {
    if (keys_.empty()) return 27;  // Esc ends whatever asks for more
    const uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void Text(const std::string& text) { keys_.insert(keys_.end(), text.begin(), text.end()); }
  void Extended(uint8_t scan_code, int times = 1) {
    for (int i = 0; i < times; ++i) keys_.insert(keys_.end(), {0, scan_code});
  }

 private:
  std::deque<uint8_t> keys_;
};

// A data directory with one mailbox of kMessages messages of 200 to 3200
// text bytes, opened as the mail program opens it (single user).
class Mailbox {
 public:
  explicit Mailbox(uint8_t network_type) : network_type(network_type) {
    directory_ = std::filesystem::temp_directory_path() / "qx_mail_bench";
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    mail::TheConfigurationBlock = mail::ShippedConfigurationBlock(directory_.string() + "/");
    ResetStoreForTests();
    setenv("WORKSTATION", "1", 1);
    InitStore(network_type, kBufferLimitFlag);
    mail::ControlMessageFile(mail::kOpenFile);
    mail::ControlUserFile(mail::kOpenFile);
    mail::MailProgramState& state = mail::TheMailState();
    (void)AllocVariableBuffer(state.MessageFile);
    state.CurrentMailbox = mail::MakeMailboxKey("JONES", "010000");
    LockFileBlock(state.MessageFile);
    for (int n = 0; n < kMessages; ++n) {
      mail::MessageRecord message{};
      message.MailState = mail::kCurrentMail;
      message.MailboxKey = state.CurrentMailbox.view();
      message.DateTaken = static_cast<uint16_t>(46000 + n % 365);
      message.TimeTaken = mail::TimeText(n % 24, n % 60);
      message.TakenBy = "OPERATOR";
      message.Topic = "MESSAGE NUMBER " + std::to_string(n);
      const size_t text = 200 + static_cast<size_t>(n * 37) % 3000;
      for (size_t i = 0; i < text - 1; ++i) {
        message.MessageText[i] = (i % 60 == 59) ? '\n' : static_cast<uint8_t>('a' + (n + i) % 26);
      }
      message.MessageText[text - 1] = mail::kTextEnd;
      message.TextLength = static_cast<uint16_t>(text);
      int32_t record = 0;
      AddVariableRecord(state.MessageFile, record, &message,
                        static_cast<uint16_t>(mail::kMessageHeaderLength + text));
      AddKey(state.MessageFile, mail::kCurrentMailKey, record, state.CurrentMailbox.view());
    }
    UnlockFileBlock(state.MessageFile);
    state.CurrentMailCount = kMessages;
    platform::SetKeyboard(&keys);
  }
  ~Mailbox() {
    platform::SetKeyboard(nullptr);
    mail::ControlMessageFile(mail::kCloseFile);
    mail::ControlUserFile(mail::kCloseFile);
    FreeVariableBuffer();
    ExitStore();
    std::filesystem::remove_all(directory_);
  }

  const uint8_t network_type;
  ScriptKeyboard keys;

 private:
  std::filesystem::path directory_;
};

// The mailbox of a network type; the store holds one at a time.
Mailbox& TheMailbox(uint8_t network_type) {
  static std::unique_ptr<Mailbox> mailbox;
  if (!mailbox || mailbox->network_type != network_type) {
    mailbox.reset();
    mailbox = std::make_unique<Mailbox>(network_type);
  }
  return *mailbox;
}

void OpenMailList(benchmark::State& state, uint8_t network_type) {
  Mailbox& mailbox = TheMailbox(network_type);
  for (auto _ : state) {
    mailbox.keys.Text("\x1B");
    mail::ReadMail(mail::kCurrentMailList);
  }
}

// Page by page to the last message and back to the first.
void PageThroughMailList(benchmark::State& state, uint8_t network_type) {
  Mailbox& mailbox = TheMailbox(network_type);
  for (auto _ : state) {
    mailbox.keys.Extended(platform::kScanPgDn, kMessages / kPage + 1);
    mailbox.keys.Extended(platform::kScanPgUp, kMessages / kPage + 1);
    mailbox.keys.Text("\x1B");
    mail::ReadMail(mail::kCurrentMailList);
  }
}

// The bar row by row over every message.
void ArrowThroughMailList(benchmark::State& state, uint8_t network_type) {
  Mailbox& mailbox = TheMailbox(network_type);
  for (auto _ : state) {
    mailbox.keys.Extended(platform::kScanDown, kMessages - 1);
    mailbox.keys.Text("\x1B");
    mail::ReadMail(mail::kCurrentMailList);
  }
}

// A string found nowhere: every message read and searched.
void SearchMailbox(benchmark::State& state, uint8_t network_type) {
  Mailbox& mailbox = TheMailbox(network_type);
  for (auto _ : state) {
    mailbox.keys.Text("NOWHERE TO BE FOUND\r");
    mail::SearchMailbox();
  }
}

// The report of the whole mailbox printed to a file named by QX7800_LPT1:
// spool file, transfer character by character, progress window. The
// virtual clock skips the tone before the transfer.
void PrintMailboxToFile(benchmark::State& state, uint8_t network_type) {
  TheMailbox(network_type);
  const std::filesystem::path lpt = std::filesystem::temp_directory_path() / "qx_mail_bench.prn";
  setenv("QX7800_LPT1", lpt.c_str(), 1);
  platform::VirtualClock clock;
  platform::SetClock(&clock);
  uintmax_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(lpt);
    state.ResumeTiming();
    mail::PrintMailbox();
    bytes = std::filesystem::file_size(lpt);
  }
  platform::SetClock(nullptr);
  std::filesystem::remove(lpt);
  state.counters["KiB printed"] = static_cast<double>(bytes) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  // All of one network type first: the mailbox is built once per type.
  for (const uint8_t network_type : {uint8_t{0}, uint8_t{2}}) {
    const std::string suffix = network_type == 0 ? "/single_user" : "/network";
    for (const auto& [name, workload] :
         {std::pair{"OpenMailList", &OpenMailList}, std::pair{"PageThroughMailList", &PageThroughMailList},
          std::pair{"ArrowThroughMailList", &ArrowThroughMailList},
          std::pair{"SearchMailbox", &SearchMailbox},
          std::pair{"PrintMailboxToFile", &PrintMailboxToFile}}) {
      benchmark::RegisterBenchmark((name + suffix).c_str(), workload, network_type)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
