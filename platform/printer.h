// The printer device LPT1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One transfer is one job: BeginJob, the characters, EndJob. Every call
// reports success; a false EndJob means the job as a whole failed (the
// spooler could not be started or ended with an error).
class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  virtual bool BeginJob() = 0;
  virtual bool Write(uint8_t character) = 0;
  virtual bool EndJob() = 0;
};

// The host's LPT1. When QX7800_LPT1 (read from the environment in force at
// BeginJob) names a file or device, each job is appended to it. A device
// gets every character at once, so a device error shows on that character;
// a regular file gets them in blocks, a block that cannot be written
// failing the Write that would add to it (its repetition writes the block
// again) or, for the last one, EndJob.
// Otherwise each job is one run of the spooler command, started without a
// shell, its output discarded, the job fed to its standard input; a spooler
// that cannot be started, whose input breaks, or that exits with an error
// fails the job at EndJob (its Writes still report success, since writing
// the same character again into a dead pipe could never succeed).
// A Write outside a job begins one.
class HostPrinter : public PrinterDevice {
 public:
  HostPrinter();  // the spooler `lp -s -o raw -`
  explicit HostPrinter(std::vector<std::string> spooler);
  ~HostPrinter() override;
  HostPrinter(const HostPrinter&) = delete;
  HostPrinter& operator=(const HostPrinter&) = delete;

  bool BeginJob() override;
  bool Write(uint8_t character) override;
  bool EndJob() override;

 private:
  bool OpenFile();
  bool StartSpooler();
  bool FlushToFile();  // false when bytes stay pending
  void FlushToSpooler();

  std::vector<std::string> spooler_;
  bool in_job_ = false;
  std::string file_;     // QX7800_LPT1 of the job, empty for the spooler
  bool job_failed_ = false;
  int output_ = -1;      // the file, or the spooler's standard input
  int spooler_pid_ = -1;  // a pid_t
  bool to_regular_file_ = false;  // QX7800_LPT1 names a regular file
  std::string pending_;  // bytes for the spooler or the file not yet written
};

// On the host: the file or device named by QX7800_LPT1 (appended to), or
// else the spooler `lp -s -o raw -` started without a shell.
PrinterDevice& ThePrinter();
void SetPrinter(PrinterDevice* printer);  // nullptr restores the host's

}  // namespace platform
