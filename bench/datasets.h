// The benchmark's working files: one directory per message count holding
// the record store's file block and the SQLite database with the same
// messages, built once and reused while their marker file is present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Config {
  std::string dir;                 // QX_BENCH_DIR, else a temporary directory
  bool keep = false;               // QX_BENCH_KEEP=1: leave the files
  int64_t messages = 100000;       // QX_BENCH_MESSAGES: workloads 2 and 3
  std::vector<int64_t> scales{1000, 10000, 100000};  // QX_BENCH_SCALES
  int saves = 200;                 // QX_BENCH_SAVES: durable saves of workload 1
  int scale_saves = 200;           // durable saves per scale of workload 5
  int stations = 4;
  int station_saves = 50;          // messages per station of workload 4
  std::string callgrind;           // QX_BENCH_CALLGRIND: instruction counts file
};
Config ReadConfig();

// The SQLite cache given to every connection: as large as our page pool.
int SqliteCacheKib();

struct Dataset {
  std::string dir;
  std::string ours;    // file block base name
  std::string sqlite;  // database path
  std::string marker;
};
Dataset DatasetFor(const Config& config, int64_t messages);

// Builds the dataset of that many messages (all three keys each) unless its
// marker says it is complete, then checks that both sides count the same
// entries in a mailbox. Bulk loads are not durable per message (one
// transaction on SQLite's side, no save mode on ours) but end on disk (the
// commit; our files flushed after the close); their times go to
// *ours_seconds / *sqlite_seconds (kept in the marker for a reused dataset).
// False with *error.
[[nodiscard]] bool EnsureDataset(const Dataset& dataset, int64_t messages,
                                 double* ours_seconds, double* sqlite_seconds,
                                 std::string* error);

// The dataset is about to change: the next run builds it again.
void MarkChanged(const Dataset& dataset);

// Copies the dataset's files into a directory, for a rebuild that must not
// touch the originals.
[[nodiscard]] bool CopyDataset(const Dataset& from, const Dataset& to, std::string* error);

}  // namespace bench
