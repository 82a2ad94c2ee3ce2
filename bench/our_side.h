// The record store's side of the benchmarks: the mail program's message
// file block (sections of 512 bytes, three keys of 25 characters with
// duplicates) and the operations the workloads time.
#pragma once

#include <cstdint>
#include <string>

#include "bench/messages.h"
#include "store/store.h"

namespace bench {

// Starts the store single user with a page pool of about a fifth of the
// modelled heap, as the mail program asks for, and installs the host file
// services whose commits are counted. Returns the number of page buffers,
// 0 on failure.
int32_t StartOurStore();
void StopOurStore();
int32_t OurPoolBuffers();

class OurSide {
 public:
  ~OurSide() { Close(); }
  // base: the file block's path without extension.
  [[nodiscard]] bool Create(const std::string& base);
  [[nodiscard]] bool Open(const std::string& base, bool save_mode);
  void Close();

  // AddVariableRecord and AddKey for every non-empty key of the message.
  [[nodiscard]] bool Save(const Message& message);
  // Entries of the mailbox under key 1 by FindKey and NextKey.
  [[nodiscard]] int Count(const std::string& mailbox);
  // The same walk, reading every record; bytes read are added to *bytes.
  [[nodiscard]] int Read(const std::string& mailbox, uint64_t* bytes);
  // FindKey and GetVariableRecord of the mailbox's first message.
  [[nodiscard]] bool Lookup(const std::string& mailbox);
  // Marks every message of the mailbox removed, as the mail list does
  // before a purge (first 4 bytes FFFFFFFF); the count, -1 on failure.
  [[nodiscard]] int MarkRemoved(const std::string& mailbox);

  // Why the last operation failed ("" when none did).
  const std::string& error() const { return error_; }

 private:
  bool Check(const char* what);

  FileBlock handle_;
  std::string error_;
  uint8_t buffer_[kRecordCapacity];
};

// The key builder of the benchmark's records: keys 1 to 3 as MakeMessage
// gives them (the mailbox, the topic and the stamp fields of the header).
std::string BuildBenchKey(const void* record, int16_t key_number);

// RebuildVariableFileBlock of the file block at base with the three keys.
[[nodiscard]] bool RebuildOurs(const std::string& base, std::string* error);
// Flushes the data and index files of a closed file block to disk.
[[nodiscard]] bool FlushOurFiles(const std::string& base, std::string* error);

}  // namespace bench
