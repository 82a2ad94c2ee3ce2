// The record store against SQLite on the same mail, in one run: durable
// saves, mailbox counts and scans, rebuild, several workstations, scale and
// the purge.
// Prints one table (stdout); Google Benchmark's own lines go to stderr.
//
//   store_bench [benchmark flags]      every workload, then the table
//   store_bench prepare                builds the datasets only
//   store_bench callgrind SIDE OP      SIDE ours|sqlite, OP count|read: the
//                                      workload-2 loop over 100 mailboxes
//                                      inside callgrind's instrumentation
// Sizes and the working directory come from the QX_BENCH_* variables
// (datasets.h).
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "bench/datasets.h"
#include "bench/flush_count.h"
#include "bench/messages.h"
#include "bench/our_side.h"
#include "bench/sqlite_side.h"
#include "bench/stations.h"
#include "platform/files.h"
#include "store/store.h"

namespace bench {
namespace {

using benchmark::State;

// Registers paired benchmarks for the two stores, runs them and prints their figures side by side.
// The workload functions only queue work: AddRow registers the bodies and keeps a Row with their
// names, TableReporter stores each result under its name, and PrintTable joins the two. A dataset
// is built by the first body that needs it. The rebuild and purge bodies change copies, while the
// scale saves change the datasets themselves and so are registered last. config and mailbox_keys
// must be filled before the workloads are registered.
constexpr int kCallgrindMailboxes = 100;
constexpr int kLockRetryLimit = 100000;

Config config;
std::vector<std::string> mailbox_keys;

// Mailboxes in a scattered order, the same for both sides.
const std::string& MailboxAt(int64_t i) {
  // The remainder keeps the index in range however far i grows. Because 389 is prime, kMailboxes
  // calls in a row visit each mailbox once, unless kMailboxes is a multiple of 389.
  return mailbox_keys[static_cast<size_t>((i * 389) % kMailboxes)];
}

std::vector<Message> Messages(int64_t first, int count, bool all_keys) {
  std::vector<Message> messages;
  for (int i = 0; i < count; ++i) messages.push_back(MakeMessage(first + i, all_keys));
  return messages;
}

// ---- The table -------------------------------------------------------------

// kMedian: the counter "median", microseconds per iteration.
enum class Value : uint8_t { kTime, kMedian, kCounter };

// One line of the table, tied to its figures only by the two names. Several rows may share a
// benchmark: the SQLite modes of workload 1 are all set against w1|ours, which is registered once.
struct Row {
  std::string label;
  std::string ours, sqlite;      // benchmark names
  Value value = Value::kTime;
  std::string counter;           // for kCounter: higher is better
  // Items are separated by commas, so a label cannot contain one. "flushes=flushes/msg" prints the
  // counter "flushes" as "flushes/msg 4.0".
  std::string note;              // counters shown as notes: "name=label"
};
std::vector<Row> rows;

// ran stays false for a benchmark that was filtered out or never registered, and the table then
// shows "-" instead of a zero.
struct Result {
  bool ran = false;
  std::string error;
  double micros = 0;
  std::map<std::string, double> counters;
};
std::map<std::string, Result> results;

// Figures measured outside Google Benchmark (bulk loads, callgrind, pool).
struct Fixed {
  std::string label, ours, sqlite, ratio, note;
};
std::vector<Fixed> fixed_rows;

// Picks the unit by size, from microseconds: 950 gives "950.00 us", 1500 gives "1.50 ms" and
// 2500000 gives "2.50 s".
std::string Duration(double micros) {
  char text[32];
  if (micros < 1000) std::snprintf(text, sizeof text, "%.2f us", micros);
  else if (micros < 1e6) std::snprintf(text, sizeof text, "%.2f ms", micros / 1000);
  else std::snprintf(text, sizeof text, "%.2f s", micros / 1e6);
  return text;
}

std::string Number(double value, const char* format = "%.1f") {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Ratio(double value) { return Number(value, "%.2fx"); }

void PrintTable() {
  std::printf("\n%-50s %14s %14s %9s  %s\n", "workload", "ours", "SQLite", "ours/SQL",
              "notes (ours/SQL: how many times better ours is)");
  std::printf("%s\n", std::string(120, '-').c_str());
  auto line = [](const std::string& label, const std::string& ours, const std::string& sqlite,
                 const std::string& ratio, const std::string& note) {
    std::printf("%-50s %14s %14s %9s  %s\n", label.c_str(), ours.c_str(), sqlite.c_str(),
                ratio.c_str(), note.c_str());
  };
  for (const Row& row : rows) {
    // Looking up a name that never ran adds an empty Result, which prints as "-". References into
    // a std::map survive insertions, so the second lookup leaves the first one valid.
    const Result& ours = results[row.ours];
    const Result& sqlite = results[row.sqlite];
    auto figure = [&](const Result& r) -> std::string {
      if (!r.ran) return "-";
      // The reason for an "n/a" goes into the note below. This test must come before the counters
      // are read, since at() throws for a counter that a failed run never set.
      if (!r.error.empty()) return "n/a";
      if (row.value == Value::kTime) return Duration(r.micros);
      if (row.value == Value::kMedian) return Duration(r.counters.at("median"));
      return Number(r.counters.at(row.counter));
    };
    std::string ratio = "-";
    if (ours.ran && sqlite.ran && ours.error.empty() && sqlite.error.empty()) {
      if (row.value == Value::kTime) {
        // Less time is better, so SQLite's figure goes on top: 50 us for ours against 200 us for
        // SQLite gives 4.00x.
        ratio = Ratio(sqlite.micros / ours.micros);
      } else if (row.value == Value::kMedian) {
        ratio = Ratio(sqlite.counters.at("median") / ours.counters.at("median"));
      } else {
        // Counter rows hold rates, where more is better, so the division is turned round: 300
        // messages/s for ours against 100 gives 3.00x. Above 1 thus means the same thing in every
        // row.
        ratio = Ratio(ours.counters.at(row.counter) / sqlite.counters.at(row.counter));
      }
    }
    std::string note;
    if (!ours.error.empty()) note += "ours: " + ours.error + "; ";
    if (!sqlite.error.empty()) note += "SQLite: " + sqlite.error + "; ";
    if (ours.ran && ours.error.empty() && !row.note.empty()) {
      std::stringstream notes(row.note);
      std::string item;
      while (std::getline(notes, item, ',')) {
        const size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        // The notes follow ours: a counter it did not set is left out even if SQLite has it.
        // SQLite's value is added in brackets only where it set the same counter, so "removed" in
        // the purge row stands alone.
        if (ours.counters.count(name)) {
          note += item.substr(eq + 1) + " " + Number(ours.counters.at(name));
          if (sqlite.ran && sqlite.error.empty() && sqlite.counters.count(name)) {
            note += " (SQLite " + Number(sqlite.counters.at(name)) + ")";
          }
          note += "  ";
        }
      }
    }
    line(row.label, figure(ours), figure(sqlite), ratio, note);
  }
  for (const Fixed& f : fixed_rows) line(f.label, f.ours, f.sqlite, f.ratio, f.note);
  std::printf("\nSQLite in WAL mode is a reference only: its index of the log lives in shared\n"
              "memory, which stations on different hosts sharing a data directory over a\n"
              "network file system do not have, and that shared directory is what this\n"
              "system is for. Flushes are the process's fsync and fdatasync calls.\n");
}

// Passes each run on to the console reporter and keeps its figures for the table, which Finalize
// prints once the last benchmark has ended. Under repetitions a later run overwrites an earlier
// one of the same name, so the table shows the last.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the library also reports mean, median and deviation as runs under the
      // same function name; stored, they would replace the measured figures.
      if (run.run_type != Run::RT_Iteration) continue;
      // function_name leaves out the suffixes the library appends, such as
      // "/iterations:100/real_time", so it equals the name given in the Row.
      Result& result = results[run.run_name.function_name];
      result.ran = true;
      result.error = run.error_occurred ? run.error_message : "";
      // This is time per iteration in the benchmark's own unit, which is microseconds only because
      // Register sets that unit for every benchmark.
      result.micros = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintTable();
  }
};

// ---- Workloads -----------------------------------------------------------

using Body = std::function<void(State&)>;

// The table relies on both settings: Duration takes its input as microseconds, and wall time
// includes waits for the disk and for child processes, which the CPU time of this process would
// miss.
benchmark::internal::Benchmark* Register(const std::string& name, Body body) {
  return benchmark::RegisterBenchmark(name.c_str(), [body](State& state) { body(state); })
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
}

// Registers the bodies that are given and adds the row in any case. A null body means that an
// earlier row has registered the name, or that the side has no counterpart. Giving the body again
// would run the benchmark twice, the second result replacing the first.
void AddRow(Row row, const std::function<void(benchmark::internal::Benchmark*)>& ours_setup,
            Body ours, const std::function<void(benchmark::internal::Benchmark*)>& sqlite_setup,
            Body sqlite) {
  if (ours) ours_setup(Register(row.ours, std::move(ours)));
  if (sqlite) sqlite_setup(Register(row.sqlite, std::move(sqlite)));
  // The move must stay last, as the registrations above read the names from row.
  rows.push_back(std::move(row));
}

// SkipWithError only marks the run as failed and does not leave the body, so callers return right
// after it.
void Fail(State& state, const std::string& error) { state.SkipWithError(error.c_str()); }

// Datasets are built at most once per run; the first benchmark that needs
// one builds it and records the bulk-load times.
bool NeedDataset(State& state, int64_t messages, Dataset* dataset) {
  // Kept for the life of the process, so each size is checked once. A failed build is not entered,
  // and the next benchmark of that size tries again.
  static std::map<int64_t, bool> checked;
  *dataset = DatasetFor(config, messages);
  if (checked[messages]) return true;
  double ours = 0, sqlite = 0;
  std::string error;
  if (!EnsureDataset(*dataset, messages, &ours, &sqlite, &error)) {
    Fail(state, error);
    return false;
  }
  checked[messages] = true;
  // Both times start at 0, so the row appears only when EnsureDataset reports a time for each
  // side, which also keeps the ratio from dividing by zero. The row is added while benchmarks run,
  // still ahead of the printing in Finalize.
  if (ours > 0 && sqlite > 0) {
    fixed_rows.push_back({"bulk load of " + std::to_string(messages) + ", flushed once",
                          Duration(ours * 1e6), Duration(sqlite * 1e6), Ratio(sqlite / ours),
                          "setup: no save mode, files flushed / one transaction"});
  }
  return true;
}

// Times each save on its own: the median goes to the counter "median"
// (microseconds), the flushes of the process per save to "flushes".
template <typename SaveOne>
void TimeSaves(State& state, int count, SaveOne save_one) {
  std::vector<double> micros;
  // Taken after the caller has opened its side, so flushes made while creating or opening files
  // are not charged to the saves.
  const uint64_t flushes = ProcessFlushes();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // micros grows by one per finished save, so its size is the number of the current one. On
    // false the error has already been reported by save_one, and no counters are set.
    if (!save_one(micros.size())) return;
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (micros.empty()) return;
  // Puts only the middle value in place, without a full sort. For an even count it is the upper of
  // the two middle values: of 100 times, index 50, the 51st smallest.
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  state.counters["median"] = micros[micros.size() / 2];
  // count has to match the iterations fixed at registration for this to be a figure per save: 400
  // flushes over 100 saves give 4.0.
  state.counters["flushes"] = static_cast<double>(ProcessFlushes() - flushes) / count;
}

// Durable saves of messages [first, first + count) into the file block
// or database, each message one change under the lock or one transaction.
Body OurSaves(std::function<bool(State&, OurSide&)> open, int64_t first, int count) {
  return [open, first, count](State& state) {
    OurSide side;
    if (!open(state, side)) return;
    // The messages are made before the timed loop, so their construction costs neither side
    // anything in the figures.
    const std::vector<Message> messages = Messages(first, count, false);
    TimeSaves(state, count, [&](size_t i) {
      if (side.Save(messages[i % messages.size()])) return true;
      Fail(state, side.error());
      return false;
    });
  };
}

Body SqliteSaves(std::function<bool(State&, SqliteSide&, Sync)> open, Sync sync,
                 int64_t first, int count) {
  return [open, sync, first, count](State& state) {
    SqliteSide side;
    // open receives sync because one opener serves several levels; it must report its own error,
    // as nothing is added here when it returns false.
    if (!open(state, side, sync)) return;
    const std::vector<Message> messages = Messages(first, count, false);
    TimeSaves(state, count, [&](size_t i) {
      if (side.Save(messages[i % messages.size()])) return true;
      Fail(state, side.error());
      return false;
    });
  };
}

void Workload1() {
  const std::string dir = config.dir + "/save";
  auto open_ours = [dir](State& state, OurSide& side) {
    std::filesystem::create_directories(dir);
    if (!side.Create(dir + "/QXMSG") || !side.Open(dir + "/QXMSG", true)) {
      Fail(state, side.error());
      return false;
    }
    return true;
  };
  auto open_sqlite = [dir](bool wal) {
    return [dir, wal](State& state, SqliteSide& side, Sync sync) {
      std::filesystem::create_directories(dir);
      // Each mode gets its own file, for example "/wal-full.db" or "/delete-extra.db", so no mode
      // inherits the journal mode or rows of another.
      const std::string path = dir + (wal ? "/wal" : "/delete") +
                               (sync == Sync::kExtra  ? "-extra.db"
                                : sync == Sync::kFull ? "-full.db"
                                                      : "-normal.db");
      // The side files go together with the database: SQLite could take a leftover journal or log
      // for the state of the new file.
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(path + suffix);
      }
      if (!side.Open(path, sync, SqliteCacheKib(), 0, wal)) {
        Fail(state, side.error());
        return false;
      }
      return true;
    };
  };
  // Fixes the iterations at n, the number TimeSaves divides by. Left to itself the library would
  // choose its own count and the flushes per message would be wrong.
  auto fixed = [](int n) {
    return [n](benchmark::internal::Benchmark* b) { b->Iterations(n); };
  };
  const int n = config.saves;
  const std::string saves = " (median of " + std::to_string(n) + ")";
  AddRow({"1 durable save" + saves + ", SQLite DELETE/FULL", "w1|ours", "w1|sqlite-full",
          Value::kMedian, "", "flushes=flushes/msg"},
         fixed(n), OurSaves(open_ours, 0, n), fixed(n),
         SqliteSaves(open_sqlite(false), Sync::kFull, 0, n));
  // FULL leaves the deletion of the journal, SQLite's commit, unflushed: a
  // power loss soon after may roll the commit back. Ours flushes the cut of
  // its journal; EXTRA is SQLite with the same promise.
  AddRow({"1 durable save, SQLite DELETE/EXTRA", "w1|ours", "w1|sqlite-extra", Value::kMedian,
          "", "flushes=flushes/msg"},
         fixed(n), nullptr, fixed(n), SqliteSaves(open_sqlite(false), Sync::kExtra, 0, n));
  AddRow({"1 durable save, SQLite DELETE/NORMAL", "w1|ours", "w1|sqlite-normal", Value::kMedian,
          "", "flushes=flushes/msg"},
         fixed(n), nullptr, fixed(n), SqliteSaves(open_sqlite(false), Sync::kNormal, 0, n));
  // WAL keeps its index in shared memory, which stations on different hosts
  // of a network file system do not share: a reference only.
  AddRow({"1 durable save, SQLite WAL/FULL (local only)", "w1|ours", "w1|sqlite-wal-full",
          Value::kMedian, "", "flushes=flushes/msg"},
         fixed(n), nullptr, fixed(n), SqliteSaves(open_sqlite(true), Sync::kFull, 0, n));
  AddRow({"1 durable save, SQLite WAL/NORMAL (local only)", "w1|ours", "w1|sqlite-wal-normal",
          Value::kMedian, "", "flushes=flushes/msg"},
         fixed(n), nullptr, fixed(n), SqliteSaves(open_sqlite(true), Sync::kNormal, 0, n));
}

// Count (FindKey / NextKey, COUNT(*)) or read (also every record) one
// mailbox per iteration.
template <typename Side>
Body MailboxLoop(int64_t messages, bool read, bool lookup) {
  return [messages, read, lookup](State& state) {
    Dataset dataset;
    if (!NeedDataset(state, messages, &dataset)) return;
    Side side;
    bool opened;
    // The two Open methods take different arguments, so the choice has to be made at compile time;
    // an ordinary if would have to compile both calls for each Side.
    if constexpr (std::is_same_v<Side, OurSide>) {
      opened = side.Open(dataset.ours, true);
    } else {
      opened = side.Open(dataset.sqlite, Sync::kFull, SqliteCacheKib());
    }
    if (!opened) return Fail(state, side.error());
    int64_t i = 0, entries = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
      const std::string& mailbox = MailboxAt(i++);
      if (lookup) {
        if (!side.Lookup(mailbox)) return Fail(state, side.error());
        // A lookup adds nothing to entries, so its counter stays 0 and the lookup rows ask for no
        // such note.
        continue;
      }
      const int count = read ? side.Read(mailbox, &bytes) : side.Count(mailbox);
      if (count < 0) return Fail(state, side.error());
      entries += count;
    }
    // The average number of messages per mailbox visited. Shown for both sides, it tells whether
    // they found the same mail: 600 entries in 20 iterations give 30.
    state.counters["entries"] = static_cast<double>(entries) / static_cast<double>(i);
  };
}

void Workload2() {
  const int64_t n = config.messages;
  const std::string at = std::to_string(n);
  // Leaves the iteration count to the library, which repeats these short reads until the time is
  // steady enough; they change nothing, so any count will do.
  auto automatic = [](benchmark::internal::Benchmark*) {};
  AddRow({"2 count one mailbox of " + at, "w2count|ours", "w2count|sqlite", Value::kTime, "",
          "entries=entries"},
         automatic, MailboxLoop<OurSide>(n, false, false), automatic,
         MailboxLoop<SqliteSide>(n, false, false));
  AddRow({"2 count and read one mailbox of " + at, "w2read|ours", "w2read|sqlite", Value::kTime,
          "", "entries=entries"},
         automatic, MailboxLoop<OurSide>(n, true, false), automatic,
         MailboxLoop<SqliteSide>(n, true, false));
}

// Where a workload that changes a dataset works on a copy of it.
Dataset WorkingCopy(const Dataset& dataset, const std::string& name) {
  // Changes the paths only. Nothing exists on disk under the new directory until CopyDataset is
  // called with the result.
  Dataset copy = dataset;
  copy.dir = config.dir + "/" + name;
  copy.ours = copy.dir + "/QXMSG";
  copy.sqlite = copy.dir + "/sqlite.db";
  return copy;
}

void Workload3() {
  const int64_t n = config.messages;
  auto once = [](benchmark::internal::Benchmark* b) { b->Iterations(1); };
  // ours: the rebuild; otherwise VACUUM, with REINDEX when reindex.
  auto body = [n](bool ours, bool reindex) {
    return [n, ours, reindex](State& state) {
      Dataset dataset;
      if (!NeedDataset(state, n, &dataset)) return;
      const Dataset copy = WorkingCopy(dataset, "rebuild");
      std::string error;
      const uint64_t flushes = ProcessFlushes();
      for (auto _ : state) {
        // Copying the dataset and opening the SQLite side are setup and stay out of the time. Each
        // iteration starts from a new copy, because the work rewrites the file.
        state.PauseTiming();
        if (!CopyDataset(dataset, copy, &error)) return Fail(state, error);
        SqliteSide sqlite;
        if (!ours && !sqlite.Open(copy.sqlite, Sync::kFull, SqliteCacheKib())) {
          return Fail(state, sqlite.error());
        }
        state.ResumeTiming();
        const bool done = ours      ? RebuildOurs(copy.ours, &error)
                          : reindex ? sqlite.VacuumAndReindex()
                                    : sqlite.Vacuum();
        if (!done) {
          return Fail(state, ours ? error : sqlite.error());
        }
      }
      if (ours) {
        state.counters["flushes"] = static_cast<double>(ProcessFlushes() - flushes);
        // Opens the rebuilt file again after the timed loop and counts mailbox 0, so the note
        // shows whether its entries came through the rebuild.
        OurSide check;
        if (!check.Open(copy.ours, true)) return Fail(state, check.error());
        state.counters["entries"] = check.Count(MailboxKey(0));
      }
    };
  };
  AddRow({"3 rebuild of " + std::to_string(n) + ", SQLite VACUUM+REINDEX", "w3|ours",
          "w3|sqlite", Value::kTime, "", "flushes=flushes,entries=mailbox 0 after"},
         once, body(true, false), once, body(false, true));
  AddRow({"3 rebuild of " + std::to_string(n) + ", SQLite VACUUM alone", "w3|ours",
          "w3|sqlite-vacuum", Value::kTime, "", ""},
         once, nullptr, once, body(false, false));
}

// Four stations saving messages, each one per lock or transaction.
void Workload4() {
  const int per = config.station_saves;
  const int stations = config.stations;
  auto once = [](benchmark::internal::Benchmark* b) { b->Iterations(1); };
  auto report = [per, stations](State& state, const StationsResult& r) {
    if (!r.error.empty()) return Fail(state, r.error);
    double slowest = 0;
    for (double s : r.seconds) slowest = std::max(slowest, s);
    // The total uses the wall time of the whole group, the slowest rate the longest single time: 4
    // stations with 100 saves each give 200 messages/s over 2 s, and a station that took 2 s alone
    // gives 50.
    state.counters["total"] = stations * per / r.wall_seconds;
    state.counters["slowest"] = per / slowest;
  };
  const std::string dir = config.dir + "/stations";
  // drop: what a lock does with the kernel's cache of the file; on this
  // local disk the default skips the drop, kAlways makes it as on a network
  // file system, so the two rows give its cost.
  auto ours_with = [=](platform::CacheDrop drop) -> Body {
    return [=](State& state) {
        std::filesystem::create_directories(dir);
        OurSide creator;
        if (!creator.Create(dir + "/QXMSG")) return Fail(state, creator.error());
        for (auto _ : state) {
          const StationsResult r = RunStations(stations, [&](int station) {
            // From here to the return the code runs in a forked child, which has inherited the
            // parent's store state. It is reset before this station starts the store for itself.
            ResetStoreForTests();
            platform::SetCacheDrop(drop);
            // Set in the child, so the parent and the other stations keep their own environment.
            setenv("WORKSTATION", std::to_string(station).c_str(), 1);
            InitStore(2, kBufferLimitFlag);
            if (!StoreOk()) return kStationUnavailable;
            // Messages go to stderr, which is unbuffered, because the child ends with _exit and
            // that would drop buffered output.
            auto failed = [station](const char* what) {
              std::fprintf(stderr, "station %d: %s failed: %d\n", station, what, StoreError());
              return kStationFailed;
            };
            FileBlock handle;
            // Another station's open or repair holds the file block a moment.
            int tries = 0;
            // Only the lock error is retried; any other error ends the loop at once. The bound
            // allows 100000 attempts in all, after which the station reports a failure instead of
            // hanging.
            do OpenFileBlock(handle, dir + "/QXMSG", false, false, true, true);
            while (!StoreOk() && StoreError() == kLockPreventsOpen && ++tries < kLockRetryLimit);
            if (!StoreOk()) return failed("OpenFileBlock");
            if (!AllocVariableBuffer(handle)) return failed("AllocVariableBuffer");
            for (int i = 0; i < per; ++i) {
              // A million numbers per station keeps the messages apart as long as per does not
              // exceed that: station 1 starts at 1000000, station 2 at 2000000. The SQLite
              // stations use the same numbers.
              const Message m = MakeMessage(int64_t{station} * 1000000 + i, false);
              tries = 0;
              do LockFileBlock(handle);
              while (!StoreOk() && StoreError() == kLockFailed && ++tries < kLockRetryLimit);
              if (!StoreOk()) return failed("LockFileBlock");
              // record links the two calls: the message goes in first and its key is then added
              // for that record. Both happen under one lock, the counterpart of one SQLite
              // transaction per message.
              int32_t record = 0;
              AddVariableRecord(handle, record, m.bytes.data(),
                                static_cast<uint16_t>(m.bytes.size()));
              if (!StoreOk()) return failed("AddVariableRecord");
              AddKey(handle, 1, record, m.keys[0]);
              if (!StoreOk()) return failed("AddKey");
              UnlockFileBlock(handle);
              if (!StoreOk()) return failed("UnlockFileBlock");
            }
            FreeVariableBuffer();
            CloseFileBlock(handle);
            ExitStore();
            return StoreOk() ? kStationDone : failed("CloseFileBlock");
          });
          // InitStore(2) in this process gives the reason the stations saw.
          if (r.unavailable) {
            ResetStoreForTests();
            InitStore(2, kBufferLimitFlag);
            const StoreCode code = StoreError();
            // Undoes the trial start. StartOurStore then sets the store up again as main did,
            // since later benchmarks in this process use it.
            ResetStoreForTests();
            (void)StartOurStore();
            return Fail(state, "not available (InitStore(2) gives " + std::to_string(code) + ")");
          }
          report(state, r);
        }
    };
  };
  Body sqlite = [=](State& state) {
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/sqlite.db";
    std::filesystem::remove(path);
    {
      // Creates the table before the stations compete for it. The block closes the connection
      // before the fork, because an SQLite connection must not be carried into a child process.
      SqliteSide creator;
      if (!creator.Open(path, Sync::kFull, SqliteCacheKib())) return Fail(state, creator.error());
    }
    const int cache = SqliteCacheKib();
    for (auto _ : state) {
      const StationsResult r = RunStations(stations, [&](int station) {
        SqliteSide side;
        // A station waits up to 60000 ms for another's write lock. With the default of 0 its BEGIN
        // IMMEDIATE would fail as soon as two stations met.
        if (!side.Open(path, Sync::kFull, cache, 60000)) return kStationFailed;
        for (int i = 0; i < per; ++i) {
          if (!side.Save(MakeMessage(int64_t{station} * 1000000 + i, false))) {
            std::fprintf(stderr, "station %d: %s\n", station, side.error().c_str());
            return kStationFailed;
          }
        }
        return kStationDone;
      });
      report(state, r);
    }
  };
  AddRow({"4 four stations, messages/s in all", "w4|ours", "w4|sqlite", Value::kCounter,
          "total", ""},
         once, ours_with(platform::CacheDrop::kByFileSystem), once, sqlite);
  // Takes a second counter from the benchmarks registered just above, so the row is added directly
  // and nothing runs again.
  rows.push_back({"4 slowest station, messages/s", "w4|ours", "w4|sqlite", Value::kCounter,
                  "slowest", ""});
  // There is no SQLite counterpart, so its name is empty and both its column and the ratio print
  // "-".
  AddRow({"4 the same, cache dropped at every lock", "w4drop|ours", "", Value::kCounter,
          "total", ""},
         once, ours_with(platform::CacheDrop::kAlways), once, nullptr);
  rows.push_back({"4 slowest station, cache dropped", "w4drop|ours", "", Value::kCounter,
                  "slowest", ""});
}

void Workload5() {
  auto automatic = [](benchmark::internal::Benchmark*) {};
  for (int64_t n : config.scales) {
    // The size is part of each benchmark name, for example "w5count5000|ours" for 5000. Results
    // are keyed by name, so without it one scale would overwrite another.
    const std::string at = std::to_string(n);
    AddRow({"5 lookup (find + read first) @" + at, "w5lookup" + at + "|ours",
            "w5lookup" + at + "|sqlite", Value::kTime, "", ""},
           automatic, MailboxLoop<OurSide>(n, false, true), automatic,
           MailboxLoop<SqliteSide>(n, false, true));
    AddRow({"5 count one mailbox @" + at, "w5count" + at + "|ours", "w5count" + at + "|sqlite",
            Value::kTime, "", "entries=entries"},
           automatic, MailboxLoop<OurSide>(n, false, false), automatic,
           MailboxLoop<SqliteSide>(n, false, false));
  }
  // Saves last: they add messages to the datasets.
  const int count = config.scale_saves;
  auto fixed = [count](benchmark::internal::Benchmark* b) { b->Iterations(count); };
  for (int64_t n : config.scales) {
    const std::string at = std::to_string(n);
    auto open_ours = [n](State& state, OurSide& side) {
      Dataset dataset;
      if (!NeedDataset(state, n, &dataset)) return false;
      // Comes before the open, and so before the first save, so that a run which fails midway has
      // made this call too.
      MarkChanged(dataset);
      if (!side.Open(dataset.ours, true)) return Fail(state, side.error()), false;
      return true;
    };
    auto open_sqlite = [n](State& state, SqliteSide& side, Sync sync) {
      Dataset dataset;
      if (!NeedDataset(state, n, &dataset)) return false;
      MarkChanged(dataset);
      if (!side.Open(dataset.sqlite, sync, SqliteCacheKib())) {
        return Fail(state, side.error()), false;
      }
      return true;
    };
    AddRow({"5 durable save (median, FULL) @" + at, "w5save" + at + "|ours",
            "w5save" + at + "|sqlite", Value::kMedian, "", "flushes=flushes/msg"},
           fixed, OurSaves(open_ours, n, count), fixed,
           SqliteSaves(open_sqlite, Sync::kFull, n, count));
  }
}

// The purge: a tenth of the messages (every tenth mailbox) removed
// beforehand as the mail list removes them, then the rebuild that drops
// them; SQLite deletes the same rows and vacuums.
void Workload6() {
  const int64_t n = config.messages;
  auto once = [](benchmark::internal::Benchmark* b) { b->Iterations(1); };
  auto body = [n](bool ours) {
    return [n, ours](State& state) {
      Dataset dataset;
      if (!NeedDataset(state, n, &dataset)) return;
      const Dataset copy = WorkingCopy(dataset, "purge");
      std::vector<std::string> removed;
      // Takes mailboxes 0, 10, 20 and so on: mailbox 0 is purged and mailbox 1 stays, which the
      // check after the loop depends on.
      for (int m = 0; m < kMailboxes; m += 10) removed.push_back(mailbox_keys[m]);
      std::string error;
      int64_t marked = 0;
      for (auto _ : state) {
        state.PauseTiming();
        if (!CopyDataset(dataset, copy, &error)) return Fail(state, error);
        SqliteSide sqlite;
        if (ours) {
          // side lives only in this block, so it is gone before RebuildOurs works on the same
          // file. The marking is untimed, whereas SQLite's deletes run inside the timed
          // DeleteAndVacuum.
          OurSide side;
          if (!side.Open(copy.ours, false)) return Fail(state, side.error());
          for (const std::string& mailbox : removed) {
            const int count = side.MarkRemoved(mailbox);
            if (count < 0) return Fail(state, side.error());
            marked += count;
          }
        } else if (!sqlite.Open(copy.sqlite, Sync::kFull, SqliteCacheKib())) {
          return Fail(state, sqlite.error());
        }
        state.ResumeTiming();
        if (ours ? !RebuildOurs(copy.ours, &error) : !sqlite.DeleteAndVacuum(removed)) {
          return Fail(state, ours ? error : sqlite.error());
        }
      }
      if (ours) {
        state.counters["removed"] = static_cast<double>(marked);
        OurSide check;
        if (!check.Open(copy.ours, true)) return Fail(state, check.error());
        // Mailbox 0 was removed and mailbox 1 was not, so after a complete purge the sum equals
        // the count of mailbox 1 alone.
        state.counters["left"] = check.Count(MailboxKey(0)) + check.Count(MailboxKey(1));
      }
    };
  };
  AddRow({"6 purge of " + std::to_string(n) + ", 10% removed", "w6|ours", "w6|sqlite",
          Value::kTime, "", "removed=removed,left=mailboxes 0+1 after"},
         once, body(true), once, body(false));
}

void AddFixedRows() {
  // Widened to 64 bits before the multiplication so that a large pool cannot overflow int;
  // dividing by 1024.0 keeps the fraction.
  const double pool_kib = int64_t{OurPoolBuffers()} * kPageBufferSize / 1024.0;
  fixed_rows.push_back({"5 page pool / SQLite cache", Number(pool_kib, "%.0f KiB"),
                        Number(SqliteCacheKib(), "%.0f KiB"), "-",
                        std::to_string(OurPoolBuffers()) + " buffers of 2436 bytes, all scales"});
  if (config.callgrind.empty()) return;
  std::ifstream file(config.callgrind);
  std::string op;
  double ours = 0, sqlite = 0;
  // Each entry is an operation and two instruction counts: "count 5000 20000" becomes a row with
  // 5000, 20000 and 4.00x. Reading ends at the first entry that does not fit this form.
  while (file >> op >> ours >> sqlite) {
    fixed_rows.push_back({"2 " + op + " one mailbox, instructions", Number(ours, "%.0f"),
                          Number(sqlite, "%.0f"), Ratio(sqlite / ours),
                          "callgrind Ir per mailbox, user space only"});
  }
}

// The workload-2 loop under callgrind: instrumentation covers only the
// timed part, after a warm-up pass over every mailbox.
template <typename Side>
int Callgrind(Side& side, bool read) {
  uint64_t bytes = 0;
  // Touches each mailbox once before measuring, so one-time costs such as filling the caches fall
  // outside the instrumented loop, and an unreadable dataset ends the run here.
  for (int m = 0; m < kMailboxes; ++m) {
    if ((read ? side.Read(mailbox_keys[m], &bytes) : side.Count(mailbox_keys[m])) < 0) {
      std::fprintf(stderr, "%s\n", side.error().c_str());
      return 1;
    }
  }
  int64_t entries = 0;
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < kCallgrindMailboxes; ++i) {
    entries += read ? side.Read(MailboxAt(i), &bytes) : side.Count(MailboxAt(i));
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  std::printf("%d mailboxes, %lld entries\n", kCallgrindMailboxes,
              static_cast<long long>(entries));
  return 0;
}

int CallgrindMode(const std::string& which, const std::string& op) {
  const Dataset dataset = DatasetFor(config, config.messages);
  // This mode never builds a dataset. Without the marker it stops with 1, so the build cannot end
  // up running under callgrind.
  if (!std::filesystem::exists(dataset.marker)) {
    std::fprintf(stderr, "run 'store_bench prepare' first\n");
    return 1;
  }
  // Any operation other than "read" counts, and below any side other than "ours" is SQLite; a
  // mistyped argument is not reported.
  const bool read = op == "read";
  if (which == "ours") {
    OurSide side;
    if (!side.Open(dataset.ours, true)) return std::fprintf(stderr, "%s\n", side.error().c_str()), 1;
    return Callgrind(side, read);
  }
  SqliteSide side;
  if (!side.Open(dataset.sqlite, Sync::kFull, SqliteCacheKib())) {
    return std::fprintf(stderr, "%s\n", side.error().c_str()), 1;
  }
  return Callgrind(side, read);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  config = ReadConfig();
  // MailboxAt and the purge index this list up to kMailboxes, so it must be complete before any
  // mode starts.
  for (int m = 0; m < kMailboxes; ++m) mailbox_keys.push_back(MailboxKey(m));
  if (StartOurStore() == 0) {
    std::fprintf(stderr, "InitStore failed: %d\n", StoreError());
    return 1;
  }
  std::filesystem::create_directories(config.dir);
  int rc = 0;
  if (argc > 1 && std::strcmp(argv[1], "prepare") == 0) {
    double ours = 0, sqlite = 0;
    std::string error;
    for (int64_t n : {config.messages}) {
      if (!EnsureDataset(DatasetFor(config, n), n, &ours, &sqlite, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        rc = 1;
      }
    }
  } else if (argc > 3 && std::strcmp(argv[1], "callgrind") == 0) {
    rc = CallgrindMode(argv[2], argv[3]);
  } else {
    // The library runs benchmarks in the order they are registered. Workload5 comes last because
    // its saves add to datasets that the other workloads may also read, when a scale equals
    // config.messages.
    Workload1();
    Workload2();
    Workload3();
    Workload4();
    Workload6();
    Workload5();
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    // These rows go in before the run, so they print ahead of the bulk-load rows that NeedDataset
    // adds during it.
    AddFixedRows();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
  }
  StopOurStore();
  // Without keep the whole working directory goes, after "prepare" and "callgrind" too, so files
  // there last for a later run only when keep is set. The error_code form keeps a failed removal
  // from throwing, and rc stays as it was.
  if (!config.keep) {
    std::error_code ignored;
    std::filesystem::remove_all(config.dir, ignored);
  }
  return rc;
}
