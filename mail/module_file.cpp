// ModuleFile: the backward search for the configuration block and its
// rewrite, in place or through a renamed copy of a running executable.
#include "mail/module_file.h"

#include <algorithm>
#include <cstring>

#include "platform/file_mode.h"
#include "platform/heap.h"

namespace mail {

ModuleFile::~ModuleFile() {
  if (is_open()) {
    time_stamp_mode_ = kSystemTimeStamp;
    Close();
  }
}

void ModuleFile::Fail(const platform::DosStatus& status) {
  status_ = static_cast<uint16_t>(kModuleDosErrorBase + status.error);
}

void ModuleFile::Open(const std::string& name, uint8_t time_stamp_mode,
                      uint16_t buffer_size) {
  if (buffer_size < kModuleMinimumBuffer ||
      !platform::TheHeap().Take(buffer_size)) {
    status_ = kModuleNoMemory;
    return;
  }
  platform::DosStatus status;
  if (platform::IsReadOnly(name)) {
    // DOS refused a read-only file to everyone, the superuser included.
    status.error = platform::kDosAccessDenied;
  } else {
    status = platform::OpenForPatching(name, &handle_, &running_);
  }
  if (!status.ok()) {
    platform::TheHeap().Give(buffer_size);
    handle_ = platform::kNoHandle;
    Fail(status);
    return;
  }
  buffer_.assign(buffer_size, 0);
  name_ = name;
  time_stamp_mode_ = time_stamp_mode;
  have_found_time_ =
      platform::GetFileDateTime(handle_, &found_time_).ok();
}

bool ModuleFile::ReadWindow(int64_t position, uint32_t offset, uint32_t count,
                            uint32_t* done) {
  platform::DosStatus status = platform::Files().ReadAt(
      handle_, position, buffer_.data() + offset, count, done);
  if (!status.ok()) Fail(status);
  return status.ok();
}

bool ModuleFile::FindId(const uint8_t* pattern, uint16_t size, int32_t skip) {
  const int64_t buffer_size = static_cast<int64_t>(buffer_.size());
  if (!is_open() || size == 0 || size >= buffer_size) return false;
  const uint32_t n = size;
  const uint32_t step = static_cast<uint32_t>(buffer_size - n);

  int64_t file_size = 0;
  platform::DosStatus sized = platform::Files().FileSize(handle_, &file_size);
  if (!sized.ok()) {
    Fail(sized);
    return false;
  }
  // The first occurrence of the pattern in the first count bytes, or -1.
  auto search = [&](uint32_t count) -> int64_t {
    if (count < n) return -1;
    auto end = buffer_.begin() + count;
    auto found = std::search(buffer_.begin(), end, pattern, pattern + n);
    return found == end ? -1 : found - buffer_.begin();
  };

  int64_t pos = std::max<int64_t>(file_size - skip - buffer_size, 0);
  uint32_t count = 0;
  if (!ReadWindow(pos, 0, static_cast<uint32_t>(buffer_size), &count)) return false;
  int64_t offset = search(count);
  while (offset < 0) {
    if (pos <= 0) return false;
    // The first n bytes become the tail of the next, earlier window, so a
    // pattern across the border is found.
    std::memmove(buffer_.data() + step, buffer_.data(), n);
    // The window ends where the last began: a window clipped at the
    // file's start reads only the bytes before the last one, so the carried
    // bytes follow their true predecessors.
    const int64_t previous = pos;
    pos = std::max<int64_t>(pos - step, 0);
    const uint32_t wanted = static_cast<uint32_t>(previous - pos);
    if (!ReadWindow(pos, 0, wanted, &count)) return false;
    if (count < step) std::memmove(buffer_.data() + count, buffer_.data() + step, n);
    if (count > 0) offset = search(count + n);
  }
  position_ = static_cast<int32_t>(pos + offset);
  return true;
}

void ModuleFile::WriteAt(int32_t position, const void* data, uint16_t size) {
  if (!is_open()) {
    status_ = kModuleDosErrorBase + platform::kDosInvalidHandle;
    return;
  }
  if (running_) {
    WriteThroughCopy(position, data, size);
    return;
  }
  uint32_t done = 0;
  platform::DosStatus status =
      platform::Files().WriteAt(handle_, position, data, size, &done);
  if (!status.ok()) {
    Fail(status);
  } else if (done < size) {
    status_ = kModuleShortWrite;
  }
}

// The running file cannot be written: its contents are read whole, patched
// and put in place as a new file; the handle then follows the new file.
void ModuleFile::WriteThroughCopy(int32_t position, const void* data,
                                  uint16_t size) {
  int64_t file_size = 0;
  platform::DosStatus status = platform::Files().FileSize(handle_, &file_size);
  if (!status.ok()) return Fail(status);
  std::string contents(static_cast<size_t>(file_size), '\0');
  uint32_t done = 0;
  status = platform::Files().ReadAt(handle_, 0, contents.data(),
                                    static_cast<uint32_t>(file_size), &done);
  if (!status.ok()) return Fail(status);
  contents.resize(done);
  if (position < 0) {
    status_ = kModuleDosErrorBase + platform::kDosInvalidAccess;
    return;
  }
  const size_t end = static_cast<size_t>(position) + size;
  if (contents.size() < end) contents.resize(end, '\0');
  std::memcpy(contents.data() + position, data, size);
  status = platform::ReplaceFileContents(name_, contents);
  if (!status.ok()) return Fail(status);
  platform::FileHandle replaced;
  bool running = false;
  if (platform::OpenForPatching(name_, &replaced, &running).ok()) {
    (void)platform::Files().Close(handle_);
    handle_ = replaced;
    running_ = running;
  }
}

uint16_t ModuleFile::TakeStatus() {
  uint16_t status = status_;
  status_ = 0;
  return status;
}

void ModuleFile::Close() {
  if (!is_open()) return;
  platform::TheHeap().Give(static_cast<uint32_t>(buffer_.size()));
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (have_found_time_ && time_stamp_mode_ != kSystemTimeStamp) {
    platform::DateTime stamp = found_time_;
    if (time_stamp_mode_ == kTodayWithFoundTime) {
      platform::DateTime today = platform::TheClock().Now();
      stamp.year = today.year;
      stamp.month = today.month;
      stamp.day = today.day;
    }
    // Done by name: a file replaced through a copy has a new handle's file.
    (void)platform::SetFileDateTime(name_, stamp);
  }
  platform::DosStatus status = platform::Files().Close(handle_);
  handle_ = platform::kNoHandle;
  if (!status.ok()) Fail(status);
}

}  // namespace mail
