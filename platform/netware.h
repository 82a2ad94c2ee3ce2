// The NetWare shell interface: function, registers, request and reply buffers.
#pragma once

#include <cstdint>

namespace platform {

// Registers as the shell sees them; AL is the low byte of ax.
struct ShellRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
};

// Each buffer starts with its 16-bit little-endian length word (request:
// bytes after the word; reply: bytes the shell may write after the word).
// Either buffer may be null for functions that take none.
class NetWareShell {
 public:
  virtual ~NetWareShell() = default;
  virtual void Call(uint8_t function, ShellRegisters& registers,
                    const uint8_t* request, uint8_t* reply) = 0;
};

// The host has no shell: registers and reply are left as they were.
NetWareShell& TheShell();
void SetShell(NetWareShell* shell);  // nullptr restores the absent shell

}  // namespace platform
