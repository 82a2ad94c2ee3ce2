// The test host: headless screen, key queue, virtual clock, recording sound
// and printer, scripted NetWare shell and a fake environment, installed for
// the lifetime of one TestHost.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/netware.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/sound.h"

namespace platform::testing {

// Key codes in PC form. Entries may be pauses that advance the virtual
// clock; ReadKey on an empty queue fails the test and ends the program
// (EndProgram(99)) instead of waiting.
class KeyQueue : public Keyboard {
 public:
  explicit KeyQueue(VirtualClock* clock) : clock_(clock) {}
  bool KeyPressed() override;
  uint8_t ReadKey() override;

  KeyQueue& Text(const std::string& text);     // ordinary characters
  KeyQueue& Key(uint8_t character);            // one ordinary key
  KeyQueue& Extended(uint8_t scan_code);       // 0, scan code
  KeyQueue& Pause(uint32_t ms);                // clock moves on, no key
  bool empty() const { return entries_.empty(); }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    bool pause;
    uint32_t value;  // key byte or milliseconds
  };
  VirtualClock* clock_;
  std::deque<Entry> entries_;
  uint64_t pause_started_ = UINT64_MAX;
};

struct SoundEvent {
  enum Kind { kTone, kNoTone, kBell } kind;
  uint16_t hz;      // kTone only
  uint64_t at_ms;   // virtual clock time
};

class RecordingSound : public SoundDevice {
 public:
  explicit RecordingSound(Clock* clock) : clock_(clock) {}
  void Tone(uint16_t hz) override;
  void NoTone() override;
  void Bell() override;
  int Bells() const;
  // (hz, duration ms) of every tone, in order.
  std::vector<std::pair<uint16_t, uint64_t>> Tones() const;

  std::vector<SoundEvent> events;

 private:
  Clock* clock_;
};

class RecordingPrinter : public PrinterDevice {
 public:
  bool BeginJob() override;
  bool Write(uint8_t character) override;
  bool EndJob() override;

  std::vector<std::string> jobs;  // finished jobs, in order
  std::string current;            // job in progress
  int fail_writes = 0;            // the next n writes fail
  int fail_jobs = 0;              // the next n EndJobs fail
};

// Expects calls in order; each writes its reply bytes after the reply's
// length word and sets registers. An unexpected call fails the test.
class ScriptedShell : public NetWareShell {
 public:
  struct Exchange {
    uint8_t function;
    std::optional<std::vector<uint8_t>> request;  // whole buffer, length word included
    std::vector<uint8_t> reply;                   // bytes written from reply offset 2
    ShellRegisters registers_out;                 // set after the call
    bool set_registers = false;
  };
  void Call(uint8_t function, ShellRegisters& registers,
            const uint8_t* request, uint8_t* reply) override;
  void Expect(Exchange exchange) { expected.push_back(std::move(exchange)); }
  // Answers any call of this function the same way, without order.
  void Always(Exchange exchange);

  std::deque<Exchange> expected;
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> calls;  // function, request
  std::map<uint8_t, Exchange> standing;
};

class FakeEnvironment : public Environment {
 public:
  std::optional<std::string> Variable(const std::string& name) override;
  std::vector<std::string> Arguments() override { return arguments; }
  std::string HostName() override { return host_name; }
  std::string CurrentDirectory() override { return current_directory; }
  bool ChangeDirectory(const std::string& path) override;
  int64_t DiskSize(const std::string& path) override {
    disk_paths.push_back(path);
    return disk_size;
  }
  int64_t DiskFree(const std::string& path) override {
    disk_paths.push_back(path);
    return disk_free;
  }
  OsVersion SystemVersion() override { return system_version; }

  std::map<std::string, std::string> variables;
  std::vector<std::string> arguments;
  std::string host_name = "station1";
  std::string current_directory = "/tmp";
  int64_t disk_size = 100000000;
  int64_t disk_free = 25000000;
  OsVersion system_version{6, 1};
  std::vector<std::string> disk_paths;  // every path whose disk was asked
};

// Installs every fake and resets the screen and heap; the destructor puts
// the host's services back. EndProgram throws ProgramEnded while it lives.
class TestHost {
 public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Runs body; returns the exit code given to EndProgram, or nullopt when
  // body returned normally.
  std::optional<int> RunToEnd(const std::function<void()>& body);

  // Screen reading: characters of a row (1-based) as a string, character 0
  // shown as blank; a part of it; the attribute of one cell.
  std::string Row(int row) const;
  std::string Text(int row, int column, int length) const;
  uint8_t Attr(int row, int column) const;
  uint8_t Char(int row, int column) const;

  VirtualClock clock;
  KeyQueue keys{&clock};
  HeadlessDisplay display;
  RecordingSound sound{&clock};
  RecordingPrinter printer;
  ScriptedShell shell;
  FakeEnvironment environment;
};

}  // namespace platform::testing

namespace platform::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. path() ends with the separator.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// While it lives the process's umask is 0, so that a test sees the
// permissions a file was created with.
class NoUmask {
 public:
  NoUmask();
  ~NoUmask();
  NoUmask(const NoUmask&) = delete;
  NoUmask& operator=(const NoUmask&) = delete;

 private:
  unsigned before_;
};

// The permission bits (07777) of path; a failure of the test when it
// cannot be read.
unsigned Permissions(const std::string& path);

// Whole files as bytes, for format tests.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace platform::testing
