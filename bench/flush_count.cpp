// Counts fsync and fdatasync by standing in for the C library's: the
// executable's definitions come first for the shared libraries too.
#include "bench/flush_count.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<uint64_t> flushes{0};
}  // namespace

extern "C" int fsync(int fd) {
  ++flushes;
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  ++flushes;
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace bench {

uint64_t ProcessFlushes() { return flushes.load(); }

}  // namespace bench
