// The one instance of the mail program's program-wide state.
#include "mail/mail_state.h"

namespace mail {
namespace {

MailProgramState& Instance() {
  static MailProgramState state;
  return state;
}

}  // namespace

MailProgramState& TheMailState() { return Instance(); }

void ResetMailState() { Instance() = MailProgramState{}; }

}  // namespace mail
