// The printer device LPT1.
#pragma once

#include <cstdint>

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

// On the host: the file or device named by QX7800_LPT1 (appended to), or
// else the spooler `lp -s -o raw -` started without a shell.
PrinterDevice& ThePrinter();
void SetPrinter(PrinterDevice* printer);  // nullptr restores the host's

}  // namespace platform
