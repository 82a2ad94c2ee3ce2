// SQLite's side of the benchmarks: one table holding the same record bytes
// under the same keys, an index per key (partial, so an empty key enters no
// index, as in the record store), in rollback-journal mode.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/messages.h"

namespace bench {

// kExtra: FULL, and in DELETE mode the directory flushed once the journal is
// deleted, so a commit is on disk when it returns (as a unit of ours is).
enum class Sync : uint8_t { kOff, kNormal, kFull, kExtra };

class SqliteSide {
 public:
  ~SqliteSide() { Close(); }
  // Opens (creating when missing) with journal_mode=DELETE (WAL when wal),
  // the given synchronous level, a cache of cache_kib KiB and
  // busy_timeout_ms.
  [[nodiscard]] bool Open(const std::string& path, Sync sync, int cache_kib,
                          int busy_timeout_ms = 0, bool wal = false);
  void Close();
  [[nodiscard]] bool SetSync(Sync sync);

  // One transaction per message (BEGIN IMMEDIATE ... COMMIT) unless a bulk
  // transaction is open.
  [[nodiscard]] bool Save(const Message& message);
  [[nodiscard]] bool BeginBulk();
  [[nodiscard]] bool EndBulk();
  [[nodiscard]] int Count(const std::string& mailbox);  // SELECT COUNT(*)
  [[nodiscard]] int Read(const std::string& mailbox, uint64_t* bytes);
  [[nodiscard]] bool Lookup(const std::string& mailbox);
  [[nodiscard]] bool VacuumAndReindex();
  [[nodiscard]] bool Vacuum();
  // DELETE of every message of the mailboxes in one transaction, then VACUUM.
  [[nodiscard]] bool DeleteAndVacuum(const std::vector<std::string>& mailboxes);

  const std::string& error() const { return error_; }

 private:
  bool Exec(const char* sql);
  bool Fail(const char* what);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
  sqlite3_stmt* lookup_ = nullptr;
  bool bulk_ = false;
  std::string error_;
  uint8_t buffer_[kRecordCapacity];
};

}  // namespace bench
