// The descriptor of an open file block and the lookups of the entry rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/coordination/lock_service.h"
#include "store/coordination/network.h"
#include "store/coordination/shared_block.h"
#include "store/files/file_names.h"
#include "store/store.h"

class ReadWindow;

// An open file block: its pager (files, headers, pages, unit), what the
// coordination among stations keeps about it, and its names.
struct Descriptor final : SharedBlock {
  FileBlockFiles names;
  // Set by a rebuild around its reads of records (GetRecordOf), which it
  // makes front to back; nullptr otherwise.
  ReadWindow* read_window = nullptr;
};

// Entry rules 2 and 3: the descriptor of an open file block, or nullptr with
// 10455 / 10445 set.
Descriptor* EnterFileBlock(FileBlock handle);
// As above, then the key number test (10164).
Descriptor* EnterKey(FileBlock handle, int16_t key_number);

// The network entry rules around one operation on an open file block: a
// write operation needs the write lock (10398, also all read only, which
// never holds it); a read operation without a lock takes the read lock for
// its own duration (a conflict gives 10399; not when all read only).
// At the end a lock conflict's 10140 becomes 10397 and the read lock taken
// is released (10341 when that fails).
enum class Access : uint8_t { kNone, kRead, kWrite };
// Outside network use, and for a read-write single-user file block, both
// ends are a test and nothing more.
class OperationRules {
 public:
  OperationRules(Descriptor& d, Access access) : d_(d) {
    if (d.network && !d.net.write_locked) Enter(access);
  }
  ~OperationRules() {
    if (d_.network || d_.read_only) Leave();
  }
  OperationRules(const OperationRules&) = delete;
  OperationRules& operator=(const OperationRules&) = delete;
  bool ok() const { return ok_; }

 private:
  void Enter(Access access);
  void Leave();
  Descriptor& d_;
  bool ok_ = true;
  bool took_read_lock_ = false;
};

// Writes back what is pending outside save mode, closes the files and
// releases the descriptor: 10160 when a close failed (the file block is
// closed all the same); a write-back failure's code leaves it open.
[[nodiscard]] StoreCode CloseDescriptor(Descriptor& d);
// Closes the files and releases the descriptor without writing anything back.
void DiscardDescriptor(Descriptor& d);
