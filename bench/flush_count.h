// Flushes of the whole process, both sides: fsync and fdatasync are counted
// where every caller reaches them (the store's host layer and SQLite's VFS).
#pragma once

#include <cstdint>

namespace bench {

uint64_t ProcessFlushes();

}  // namespace bench
