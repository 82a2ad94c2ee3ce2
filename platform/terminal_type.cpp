// The test of the terminal type, apart from the backend: <term.h> defines
// macros (lines, columns and many more) that clash with the backend's names.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include "platform/terminal_internal.h"

namespace platform {

bool TerminalTypeUsable() {
  int error = 0;
  // With error given, an unknown type is reported instead of ending the
  // program; unlike a failed newterm, nothing is left allocated.
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
  const char* sequence = tigetstr("cup");  // cursor addressing
  const bool usable = sequence != nullptr && sequence != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return usable;
}

}  // namespace platform
