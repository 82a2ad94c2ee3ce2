// Entry point of the setup program QXCONFIG.EXE.
#include "platform/environment.h"
#include "platform/terminal.h"
#include "setup/setup_program.h"

int main(int argc, char** argv) {
  platform::SetProgramArguments(argc, argv);
  platform::StartTerminal();
  setup::RunSetup();
}
