// Writes of a file gathered into large ones, for the rebuild, which appends
// the sections of its new data file front to back.
#pragma once

#include <cstdint>
#include <vector>

#include "store/files/file_io.h"

// A buffer over one file, taken from the modelled heap. A write that
// continues the gathered bytes joins them; any other write, and a full
// buffer, first writes out what is gathered. What reaches the file, and the
// codes and noted status of each write, are those of WriteAt; a failure
// shows at the write or Flush that sends the bytes out.
class WriteBehind {
 public:
  WriteBehind() = default;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  ~WriteBehind() { Release(); }

  // A buffer of as much as memory allows with `leave` bytes left free, up
  // to about 62 KiB; with less than `least` bytes every write goes to the
  // file at once.
  void Reserve(uint32_t least, uint32_t leave);
  // Drops the buffer and anything still gathered in it.
  void Release();

  [[nodiscard]] StoreCode Write(FileHandle handle, int64_t offset, const void* bytes,
                                uint32_t count, DosTrail* trail);
  // Writes out what is gathered.
  [[nodiscard]] StoreCode Flush(DosTrail* trail);
  bool Holds() const { return filled_ > 0; }

 private:
  std::vector<uint8_t> bytes_;
  FileHandle handle_ = kNoHandle;
  int64_t start_ = 0;
  uint32_t filled_ = 0;
};
