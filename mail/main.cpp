// Entry point of the mail program QX7800.EXE.
#include "mail/startup.h"
#include "platform/environment.h"
#include "platform/program.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  platform::SetProgramArguments(argc, argv);
  platform::StartTerminal();
  mail::MailMain();
  platform::EndProgram(0);
}
