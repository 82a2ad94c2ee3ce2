// Reads of a file through a window of many slots, for the rebuild, which
// reads its files front to back.
#pragma once

#include <cstdint>
#include <vector>

#include "store/files/file_io.h"

// A window over one file at a time, taken from the modelled heap. A read
// inside the window is a copy; one just past it moves the window on (with
// a few slots behind kept, where a record's continuation sections lie); any
// other read goes to the file alone. Results, status recording and codes
// are those of ReadAt.
class ReadWindow {
 public:
  ReadWindow() = default;
  ReadWindow(const ReadWindow&) = delete;
  ReadWindow& operator=(const ReadWindow&) = delete;
  ~ReadWindow() { Release(); }

  // A window of as many slots of slot_length bytes as memory allows with
  // `leave` bytes left free, up to about 62 KiB; without memory for two
  // slots every read goes to the file.
  void Reserve(uint32_t slot_length, uint32_t leave);
  void Release();
  // Forgets the content: the file has been written since, or another file
  // is read next.
  void Forget() { filled_ = 0; }

  [[nodiscard]] StoreCode Read(FileHandle handle, int64_t offset, void* out, uint32_t count);

 private:
  std::vector<uint8_t> bytes_;
  FileHandle handle_ = kNoHandle;
  int64_t start_ = 0;
  uint32_t filled_ = 0;  // bytes of the file from start_ in the window
  uint32_t behind_ = 0;  // bytes kept before the read that moves it on
};
