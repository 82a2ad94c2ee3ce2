// The absent NetWare shell of the host, and the shell in force.
#include "platform/netware.h"

namespace platform {
namespace {

// No shell is loaded: a call returns with registers and reply untouched,
// as DOS did for a function nobody had taken over.
class AbsentShell : public NetWareShell {
 public:
  void Call(uint8_t, ShellRegisters&, const uint8_t*, uint8_t*) override {}
};

NetWareShell* installed_shell = nullptr;

}  // namespace

NetWareShell& TheShell() {
  static AbsentShell absent;
  return installed_shell ? *installed_shell : absent;
}

void SetShell(NetWareShell* shell) { installed_shell = shell; }

}  // namespace platform
