// ModuleFile: an executable file opened to find and rewrite the
// configuration block inside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

namespace mail {

// How Close leaves the file's date and time.
enum ModuleTimeStamp : uint8_t {
  kKeepFoundTimeStamp = 0,    // the date and time found at Open
  kTodayWithFoundTime = 1,    // today's date, the time of day found at Open
  kSystemTimeStamp = 2,       // as the system sets it for a written file
};

constexpr uint16_t kModuleNoMemory = 8;          // status: no work buffer
constexpr uint16_t kModuleDosErrorBase = 10000;  // status: DOS error + this
constexpr uint16_t kModuleMinimumBuffer = 512;
// Status of a write that the disk could not take whole (DOS's disk write
// error, 101).
constexpr uint16_t kModuleShortWrite = kModuleDosErrorBase + 101;

// The file is read through a work buffer taken from the modelled heap. On
// the host a running executable cannot be opened for writing: such a file
// is opened for reading, and WriteAt writes a patched copy beside it (same
// permissions, flushed) and renames it over the original. Any other file is
// patched in place. Each operation sets the status only on failure; the
// caller reads it with TakeStatus.
class ModuleFile {
 public:
  ModuleFile() = default;
  ~ModuleFile();  // closes an open file (keeps the time stamp as the system sets it)
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  // Status 8 when buffer_size < 512 or the heap cannot give it; else opens
  // name for reading and writing, status DOS error + 10000 on failure (the
  // buffer is then given back); a file without write permission bits is
  // refused with access denied (5). On success the file's date and time are
  // remembered for Close. REQUIRES: not open.
  void Open(const std::string& name, uint8_t time_stamp_mode,
            uint16_t buffer_size);
  bool is_open() const { return handle_ != platform::kNoHandle; }

  // Searches the file backwards from (file size - skip) in windows of the
  // buffer size that overlap by size bytes, taking the first occurrence
  // within the window where one is found. True with FoundPosition at the
  // pattern's first byte. False when not found, when size is 0 or not
  // smaller than the buffer, or on a read error (status set).
  [[nodiscard]] bool FindId(const uint8_t* pattern, uint16_t size,
                            int32_t skip);

  // Writes size bytes at position; status DOS error + 10000 on failure,
  // kModuleShortWrite when the disk took fewer bytes.
  void WriteAt(int32_t position, const void* data, uint16_t size);

  // The status (0 = no error), reset to 0.
  [[nodiscard]] uint16_t TakeStatus();
  // The last found position while the status is 0, else 0.
  int32_t FoundPosition() const { return status_ == 0 ? position_ : 0; }

  // Gives back the buffer, sets the time stamp by the mode given to Open,
  // closes the file; a failing close sets the status.
  void Close();

 private:
  void Fail(const platform::DosStatus& status);
  bool ReadWindow(int64_t position, uint32_t offset, uint32_t count,
                  uint32_t* done);
  void WriteThroughCopy(int32_t position, const void* data, uint16_t size);

  std::string name_;
  platform::FileHandle handle_ = platform::kNoHandle;
  bool running_ = false;  // opened read-only: a running executable
  uint8_t time_stamp_mode_ = kSystemTimeStamp;
  platform::DateTime found_time_{};
  bool have_found_time_ = false;
  std::vector<uint8_t> buffer_;
  int32_t position_ = 0;
  uint16_t status_ = 0;
};

}  // namespace mail
