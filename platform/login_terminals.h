// The host's own message service: the terminals where a user is logged in,
// from the login records, and one line written to such a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TerminalMessages {
 public:
  virtual ~TerminalMessages() = default;
  // The terminal devices of every login record of a user process whose
  // user name is user (compared without regard to case: the system keeps
  // login names in capitals), in the order of the records, each once.
  virtual std::vector<std::string> UserTerminals(std::string_view user) = 0;
  // Writes line on a line of its own to the terminal when it is a
  // terminal whose owner accepts messages (group write permission, as
  // `mesg y` sets it), without waiting for it; control characters are shown
  // as "^X", as `write` does. False when nothing was written.
  virtual bool WriteLine(const std::string& terminal, std::string_view line) = 0;
};

// The login records of the host (utmp) and its devices under /dev/.
class HostTerminalMessages : public TerminalMessages {
 public:
  HostTerminalMessages();  // the host's login records file
  // records: a login records file; devices: the directory that the
  // records' terminal lines are relative to, ending with "/".
  HostTerminalMessages(std::string records, std::string devices);

  std::vector<std::string> UserTerminals(std::string_view user) override;
  bool WriteLine(const std::string& terminal, std::string_view line) override;

 private:
  std::string records_;
  std::string devices_;
};

TerminalMessages& TheTerminalMessages();
void SetTerminalMessages(TerminalMessages* messages);  // nullptr restores the host's

}  // namespace platform
