// Building, reusing and copying the benchmark's working files.
#include "bench/datasets.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "bench/messages.h"
#include "bench/our_side.h"
#include "bench/sqlite_side.h"

namespace bench {
namespace fs = std::filesystem;
namespace {

// Only an unset or empty variable gives the fallback. Text with no leading number reads as 0
// through atoll, so QX_BENCH_KEEP=yes counts as 0.
int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoll(value) : fallback;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our files of a file block: the extensions the store gives them.
const char* const kOurExtensions[] = {".DAT", ".IDX", ".DIA"};

}  // namespace

Config ReadConfig() {
  Config config;
  if (const char* dir = std::getenv("QX_BENCH_DIR"); dir && *dir) {
    config.dir = dir;
  } else {
    // A random suffix gives a run without QX_BENCH_DIR a directory of its own, so datasets carry
    // over between runs only when the variable names a directory.
    std::random_device random;
    config.dir = (fs::temp_directory_path() / ("qx-bench-" + std::to_string(random()))).string();
  }
  config.keep = EnvNumber("QX_BENCH_KEEP", 0) != 0;
  config.messages = EnvNumber("QX_BENCH_MESSAGES", config.messages);
  if (const char* scales = std::getenv("QX_BENCH_SCALES"); scales && *scales) {
    // The list replaces the default scales instead of adding to them: "1000,5000" leaves exactly
    // those two.
    config.scales.clear();
    std::stringstream list(scales);
    std::string item;
    while (std::getline(list, item, ',')) config.scales.push_back(std::atoll(item.c_str()));
  }
  config.saves = static_cast<int>(EnvNumber("QX_BENCH_SAVES", config.saves));
  config.scale_saves = config.saves;
  // A quarter of the saves, but at least 10: 200 saves give 50 per station, and 20 give 10 instead
  // of 5.
  config.station_saves = std::max(10, config.saves / 4);
  if (const char* file = std::getenv("QX_BENCH_CALLGRIND")) config.callgrind = file;
  return config;
}

int SqliteCacheKib() {
  // Widened to 64 bits before the multiplication, so the byte count cannot overflow an int on its
  // way to KiB. The pool size is 0 until StartOurStore has run, so the store must be started
  // first.
  return static_cast<int>(int64_t{OurPoolBuffers()} * kPageBufferSize / 1024);
}

// With dir "/tmp/b" and 1000 messages the files lie in "/tmp/b/m1000". No disk access happens
// here.
Dataset DatasetFor(const Config& config, int64_t messages) {
  Dataset dataset;
  dataset.dir = config.dir + "/m" + std::to_string(messages);
  dataset.ours = dataset.dir + "/QXMSG";
  dataset.sqlite = dataset.dir + "/sqlite.db";
  dataset.marker = dataset.dir + "/complete";
  return dataset;
}

// Call this before the first change, so that a run broken off halfway is rebuilt too. A marker
// that is already gone is no error.
void MarkChanged(const Dataset& dataset) {
  std::error_code ignored;
  fs::remove(dataset.marker, ignored);
}

bool EnsureDataset(const Dataset& dataset, int64_t messages, double* ours_seconds,
                   double* sqlite_seconds, std::string* error) {
  *ours_seconds = *sqlite_seconds = 0;
  OurSide ours;
  SqliteSide sqlite;
  if (!fs::exists(dataset.marker)) {
    std::error_code ec;
    // Without a marker the directory may hold part of a load, so it is emptied before building.
    fs::remove_all(dataset.dir, ec);
    fs::create_directories(dataset.dir, ec);
    if (ec) return *error = "cannot create " + dataset.dir, false;
    auto start = std::chrono::steady_clock::now();
    if (!ours.Create(dataset.ours) || !ours.Open(dataset.ours, false)) {
      return *error = ours.error(), false;
    }
    for (int64_t n = 0; n < messages; ++n) {
      if (!ours.Save(MakeMessage(n, true))) return *error = ours.error(), false;
    }
    // The block has to be closed before FlushOurFiles opens its files by path. Both steps count
    // towards our time.
    ours.Close();
    // On disk before anything is timed, as SQLite's commit puts its own.
    if (!FlushOurFiles(dataset.ours, error)) return false;
    *ours_seconds = Seconds(start);
    start = std::chrono::steady_clock::now();
    if (!sqlite.Open(dataset.sqlite, Sync::kFull, SqliteCacheKib()) || !sqlite.BeginBulk()) {
      return *error = sqlite.error(), false;
    }
    for (int64_t n = 0; n < messages; ++n) {
      if (!sqlite.Save(MakeMessage(n, true))) return *error = sqlite.error(), false;
    }
    if (!sqlite.EndBulk()) return *error = sqlite.error(), false;
    sqlite.Close();
    *sqlite_seconds = Seconds(start);
    // Written last: every failure above returns without a marker, so its presence means that both
    // loads finished.
    std::ofstream(dataset.marker) << messages << " " << *ours_seconds << " " << *sqlite_seconds
                                  << "\n";
  } else {
    // The message count is read only to get past it to the two times.
    int64_t count = 0;
    std::ifstream(dataset.marker) >> count >> *ours_seconds >> *sqlite_seconds;
  }
  // Both sides must hold the same mail: mailbox 0 has every 1000th message.
  const int64_t expected = (messages + kMailboxes - 1) / kMailboxes;
  if (!ours.Open(dataset.ours, true)) return *error = ours.error(), false;
  if (!sqlite.Open(dataset.sqlite, Sync::kFull, SqliteCacheKib())) {
    return *error = sqlite.error(), false;
  }
  // The expected number is rounded up because message 0 also lies in mailbox 0: 1500 messages give
  // (1500 + 999) / 1000 = 2, numbers 0 and 1000.
  const int ours_count = ours.Count(MailboxKey(0));
  const int sqlite_count = sqlite.Count(MailboxKey(0));
  if (ours_count != expected || sqlite_count != expected) {
    *error = "mailbox 0 holds " + std::to_string(ours_count) + " (ours) and " +
             std::to_string(sqlite_count) + " (SQLite) messages, expected " +
             std::to_string(expected) + (ours_count < 0 ? ": " + ours.error() : "");
    return false;
  }
  return true;
}

bool CopyDataset(const Dataset& from, const Dataset& to, std::string* error) {
  std::error_code ec;
  // The two directories must differ, since the target is deleted before the copy. Emptying it also
  // matters because copy_file reports an error for a file that exists.
  fs::remove_all(to.dir, ec);
  fs::create_directories(to.dir, ec);
  for (const char* extension : kOurExtensions) {
    const std::string source = from.ours + extension;
    // An extension that is absent at the source is skipped. The check below then still sees an
    // error left by create_directories.
    if (fs::exists(source)) fs::copy_file(source, to.ours + extension, ec);
    if (ec) return *error = "copy " + source + ": " + ec.message(), false;
  }
  // The database must exist, unlike our files above. Only this one file is copied, without any
  // journal beside it.
  fs::copy_file(from.sqlite, to.sqlite, ec);
  if (ec) return *error = "copy " + from.sqlite + ": " + ec.message(), false;
  return true;
}

}  // namespace bench
