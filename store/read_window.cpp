// The rebuild's read window: large reads instead of one per slot.
#include "store/read_window.h"

#include <algorithm>
#include <cstring>

#include "platform/heap.h"
#include "store/store_state.h"

namespace {

// Whole 2048-byte units, and one transfer of the file service.
constexpr uint32_t kMaxWindow = 63488;
// Of the window, the part kept behind a read that moves it on.
constexpr uint32_t kBehindShare = 8;

}  // namespace

void ReadWindow::Reserve(uint32_t slot_length, uint32_t leave) {
  Release();
  platform::Heap& heap = platform::TheHeap();
  const uint32_t free_bytes = std::min(heap.FreeBytes(), heap.LargestFreeBlock());
  if (slot_length == 0 || free_bytes <= leave) return;
  const uint32_t slots = std::min(kMaxWindow, free_bytes - leave) / slot_length;
  const uint32_t size = slots * slot_length;
  if (slots < 2 || !heap.Take(size)) return;
  bytes_.assign(size, 0);
  behind_ = size / kBehindShare / slot_length * slot_length;
}

void ReadWindow::Release() {
  if (!bytes_.empty()) platform::TheHeap().Give(static_cast<uint32_t>(bytes_.size()));
  bytes_.clear();
  bytes_.shrink_to_fit();
  filled_ = 0;
}

StoreCode ReadWindow::Read(FileHandle handle, int64_t offset, void* out, uint32_t count) {
  const auto size = static_cast<uint32_t>(bytes_.size());
  const int64_t end = start_ + filled_;
  const bool same_file = handle == handle_ && filled_ > 0;
  if (same_file && offset >= start_ && offset + count <= end) {
    std::memcpy(out, bytes_.data() + (offset - start_), count);
    return kStoreOk;
  }
  // Only a read just past the window (or into an empty one) moves it.
  const bool moves_on = !same_file || (offset >= end && offset < end + size);
  if (count > size - behind_ || !moves_on) return ReadAt(handle, offset, out, count, Trail());
  handle_ = handle;
  start_ = std::max<int64_t>(0, offset - behind_);
  filled_ = 0;
  uint32_t done = 0;
  const platform::DosStatus read =
      platform::Files().ReadAt(handle, start_, bytes_.data(), size, &done);
  NoteDosCall(read);
  if (!read.ok()) return TranslateDosFailure(DosService::kTransfer, read);
  filled_ = done;
  if (offset + count > start_ + filled_) return kReadError;
  std::memcpy(out, bytes_.data() + (offset - start_), count);
  return kStoreOk;
}
