// Internal link between the terminal backend and the sound device.
#pragma once

namespace platform {

// Rings the terminal bell: through ncurses while it runs, else BEL to stdout.
void TerminalBell();

}  // namespace platform
