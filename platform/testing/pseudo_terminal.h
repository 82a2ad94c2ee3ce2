// Pseudo-terminals and login records for tests of the host's message
// service: a terminal of the test's own, and a login records file naming it.
#pragma once

#include <string>
#include <string_view>

namespace platform::testing {

// A pseudo-terminal pair in raw mode; its device accepts messages (group
// write permission) until Refuse. The terminal side stays open so that
// what was written can be read at the other.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return terminal_ >= 0; }
  const std::string& device() const { return device_; }  // "/dev/pts/N"
  std::string line() const;                               // "pts/N"
  void Refuse();  // as `mesg n`: group write permission off
  // Everything written to the terminal so far, without waiting.
  std::string Written();

 private:
  int controller_ = -1;
  int terminal_ = -1;
  std::string device_;
};

// Appends one login record (a user process, or with dead a finished one)
// to the login records file at path.
void AddLoginRecord(const std::string& path, std::string_view user, std::string_view line,
                    bool dead = false);

}  // namespace platform::testing
