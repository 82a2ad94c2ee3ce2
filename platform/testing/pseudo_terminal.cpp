// Pseudo-terminals and login records for tests.
#include "platform/testing/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cstring>
#include <fstream>

namespace platform::testing {

PseudoTerminal::PseudoTerminal() {
  controller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On an early return terminal_ is still -1, so ok() is false, and the destructor closes whatever
  // was opened.
  if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
  const char* name = ptsname(controller_);
  if (name == nullptr) return;
  device_ = name;
  terminal_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) return;
  struct termios modes;
  if (tcgetattr(terminal_, &modes) == 0) {
    // Without raw mode the terminal would rewrite output, such as a line feed into carriage return
    // and line feed, and Written would not return the exact bytes.
    cfmakeraw(&modes);
    tcsetattr(terminal_, TCSANOW, &modes);
  }
  // Written reads until read fails, so an empty controller must give an error at once instead of
  // blocking.
  fcntl(controller_, F_SETFL, O_NONBLOCK);
  chmod(name, 0620);
}

PseudoTerminal::~PseudoTerminal() {
  if (terminal_ >= 0) close(terminal_);
  if (controller_ >= 0) close(controller_);
}

// Needs ok(): "/dev/pts/3" gives "pts/3", but with an empty device_ substr throws.
std::string PseudoTerminal::line() const { return device_.substr(std::strlen("/dev/")); }

void PseudoTerminal::Refuse() { chmod(device_.c_str(), 0600); }

std::string PseudoTerminal::Written() {
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = read(controller_, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  return text;
}

void AddLoginRecord(const std::string& path, std::string_view user, std::string_view line,
                    bool dead) {
  struct utmp record;
  // Zeroing first pads short names with null bytes and leaves no stray memory in the file.
  std::memset(&record, 0, sizeof record);
  record.ut_type = dead ? DEAD_PROCESS : USER_PROCESS;
  record.ut_pid = 1;
  // A name longer than the field is cut, and one that fills it has no terminating null.
  std::memcpy(record.ut_user, user.data(), std::min(user.size(), sizeof record.ut_user));
  std::memcpy(record.ut_line, line.data(), std::min(line.size(), sizeof record.ut_line));
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(&record), sizeof record);
}

}  // namespace platform::testing
