// SQLite's side of the benchmarks.
#include "bench/sqlite_side.h"

#include <cstring>

namespace bench {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS msg(id INTEGER PRIMARY KEY, k1 BLOB, k2 BLOB, k3 BLOB,"
    " body BLOB);"
    "CREATE INDEX IF NOT EXISTS msg_k1 ON msg(k1);"
    "CREATE INDEX IF NOT EXISTS msg_k2 ON msg(k2) WHERE k2 IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS msg_k3 ON msg(k3) WHERE k3 IS NOT NULL;";

const char* SyncPragma(Sync sync) {
  switch (sync) {
    case Sync::kOff: return "PRAGMA synchronous=OFF";
    case Sync::kNormal: return "PRAGMA synchronous=NORMAL";
    case Sync::kFull: return "PRAGMA synchronous=FULL";
    case Sync::kExtra: return "PRAGMA synchronous=EXTRA";
  }
  return "";
}

// An empty key is bound as NULL, which keeps the row out of the partial indexes; as a search value
// it matches no row. SQLITE_STATIC makes SQLite keep the pointer, so key must outlive the step.
void BindKey(sqlite3_stmt* statement, int column, const std::string& key) {
  if (key.empty()) {
    sqlite3_bind_null(statement, column);
  } else {
    sqlite3_bind_blob(statement, column, key.data(), static_cast<int>(key.size()),
                      SQLITE_STATIC);
  }
}

}  // namespace

bool SqliteSide::Fail(const char* what) {
  error_ = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "no database");
  return false;
}

bool SqliteSide::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error_ = std::string(sql) + ": " + (message ? message : "?");
  sqlite3_free(message);
  return false;
}

bool SqliteSide::Open(const std::string& path, Sync sync, int cache_kib, int busy_timeout_ms,
                      bool wal) {
  Close();
  // sqlite3_open normally sets db_ even when it fails, so Fail can read the message and a later
  // Close releases the handle.
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return Fail("open");
  if (busy_timeout_ms > 0) sqlite3_busy_timeout(db_, busy_timeout_ms);
  // A negative cache_size counts KiB, a positive one pages: 2048 gives "-2048", a 2 MiB cache at
  // any page size.
  const std::string cache = "PRAGMA cache_size=-" + std::to_string(cache_kib);
  if (!Exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE") || !SetSync(sync) || !Exec(cache.c_str()) ||
      !Exec(kSchema)) {
    return false;
  }
  // INDEXED BY makes the prepare fail if msg_k1 cannot serve the query, so a table scan never
  // takes its place silently.
  if (sqlite3_prepare_v2(db_, "INSERT INTO msg(k1, k2, k3, body) VALUES(?, ?, ?, ?)", -1,
                         &insert_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM msg INDEXED BY msg_k1 WHERE k1 = ?", -1,
                         &count_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "SELECT body FROM msg INDEXED BY msg_k1 WHERE k1 = ?", -1,
                         &read_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "SELECT body FROM msg INDEXED BY msg_k1 WHERE k1 = ? LIMIT 1",
                         -1, &lookup_, nullptr) != SQLITE_OK) {
    return Fail("prepare");
  }
  return true;
}

void SqliteSide::Close() {
  // sqlite3_close refuses while statements are outstanding, so they go first. Finalizing null does
  // nothing, which lets Close run on a side that was never opened.
  for (sqlite3_stmt** statement : {&insert_, &count_, &read_, &lookup_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  bulk_ = false;
}

bool SqliteSide::SetSync(Sync sync) { return Exec(SyncPragma(sync)); }

bool SqliteSide::BeginBulk() {
  bulk_ = Exec("BEGIN");
  return bulk_;
}

bool SqliteSide::EndBulk() {
  bulk_ = false;
  return Exec("COMMIT");
}

bool SqliteSide::Save(const Message& message) {
  if (!bulk_ && !Exec("BEGIN IMMEDIATE")) return false;
  for (int k = 0; k < kKeys; ++k) BindKey(insert_, k + 1, message.keys[k]);
  sqlite3_bind_blob(insert_, 4, message.bytes.data(), static_cast<int>(message.bytes.size()),
                    SQLITE_STATIC);
  const int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (rc != SQLITE_DONE) {
    Fail("insert");
    // Only a transaction begun by this call is rolled back; in a bulk transaction the earlier
    // inserts stay pending.
    if (!bulk_) (void)Exec("ROLLBACK");
    return false;
  }
  return bulk_ || Exec("COMMIT");
}

int SqliteSide::Count(const std::string& mailbox) {
  BindKey(count_, 1, mailbox);
  // COUNT(*) yields a row even without a match, so an unknown mailbox gives 0 and -1 means the
  // step failed.
  int count = -1;
  if (sqlite3_step(count_) == SQLITE_ROW) count = sqlite3_column_int(count_, 0);
  sqlite3_reset(count_);
  if (count < 0) Fail("count");
  return count;
}

int SqliteSide::Read(const std::string& mailbox, uint64_t* bytes) {
  BindKey(read_, 1, mailbox);
  int count = 0;
  int rc;
  while ((rc = sqlite3_step(read_)) == SQLITE_ROW) {
    const int length = sqlite3_column_bytes(read_, 0);
    // A longer body is cut to buffer_, and *bytes grows by the length copied, not the length
    // stored.
    const size_t n = length < static_cast<int>(sizeof buffer_) ? length : sizeof buffer_;
    std::memcpy(buffer_, sqlite3_column_blob(read_, 0), n);
    *bytes += n;
    ++count;
  }
  sqlite3_reset(read_);
  if (rc != SQLITE_DONE) return Fail("read"), -1;
  return count;
}

bool SqliteSide::Lookup(const std::string& mailbox) {
  BindKey(lookup_, 1, mailbox);
  const bool found = sqlite3_step(lookup_) == SQLITE_ROW;
  if (found) {
    const int length = sqlite3_column_bytes(lookup_, 0);
    const size_t n = length < static_cast<int>(sizeof buffer_) ? length : sizeof buffer_;
    std::memcpy(buffer_, sqlite3_column_blob(lookup_, 0), n);
  }
  sqlite3_reset(lookup_);
  // A mailbox without messages is a failure here, while Count and Read return 0 for it.
  return found || Fail("lookup");
}

bool SqliteSide::VacuumAndReindex() { return Exec("VACUUM") && Exec("REINDEX"); }
bool SqliteSide::Vacuum() { return Exec("VACUUM"); }

bool SqliteSide::DeleteAndVacuum(const std::vector<std::string>& mailboxes) {
  sqlite3_stmt* remove = nullptr;
  if (sqlite3_prepare_v2(db_, "DELETE FROM msg WHERE k1 = ?", -1, &remove, nullptr) !=
      SQLITE_OK) {
    return Fail("prepare");
  }
  bool ok = Exec("BEGIN IMMEDIATE");
  for (size_t i = 0; ok && i < mailboxes.size(); ++i) {
    BindKey(remove, 1, mailboxes[i]);
    ok = sqlite3_step(remove) == SQLITE_DONE || Fail("delete");
    sqlite3_reset(remove);
  }
  // VACUUM fails inside a transaction or beside a running statement, so the delete is finalized
  // and the transaction committed before it.
  sqlite3_finalize(remove);
  return ok && Exec("COMMIT") && Exec("VACUUM");
}

}  // namespace bench
