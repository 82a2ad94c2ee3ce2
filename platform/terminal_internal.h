// Internal links of the terminal backend: to the sound device, and the
// test of the terminal type.
#pragma once

namespace platform {

// Rings the terminal bell: through ncurses while it runs, else BEL to stdout.
void TerminalBell();

// Whether the terminal type that TERM names is known on this host and can
// place the cursor, as the screen needs.
bool TerminalTypeUsable();

}  // namespace platform
