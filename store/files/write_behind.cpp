// The rebuild's write buffer: large writes instead of one per section.
#include "store/files/write_behind.h"

#include <algorithm>
#include <cstring>

#include "platform/heap.h"

namespace {

// As the read window: one transfer of the file service.
constexpr uint32_t kMaxBuffer = 63488;

}  // namespace

void WriteBehind::Reserve(uint32_t least, uint32_t leave) {
  // Gives back the old buffer first so that its memory counts as free. Bytes still waiting in it
  // are dropped, so they must be flushed beforehand.
  Release();
  platform::Heap& heap = platform::TheHeap();
  const uint32_t free_bytes = std::min(heap.FreeBytes(), heap.LargestFreeBlock());
  // Keeps the unsigned subtraction below from wrapping around.
  if (free_bytes <= leave) return;
  const uint32_t size = std::min(kMaxBuffer, free_bytes - leave);
  if (size < least || !heap.Take(size)) return;
  bytes_.assign(size, 0);
}

void WriteBehind::Release() {
  if (!bytes_.empty()) platform::TheHeap().Give(static_cast<uint32_t>(bytes_.size()));
  bytes_.clear();
  bytes_.shrink_to_fit();
  filled_ = 0;
}

StoreCode WriteBehind::Write(FileHandle handle, int64_t offset, const void* bytes, uint32_t count,
                             DosTrail* trail) {
  const auto size = static_cast<uint32_t>(bytes_.size());
  const bool continues = filled_ > 0 && handle == handle_ && offset == start_ + filled_;
  // Bytes are gathered only while each write starts where the last one ended. Without a buffer
  // size is 0, and the data goes straight to the file.
  if (!continues || count > size - filled_) {
    if (const StoreCode code = Flush(trail); code != kStoreOk) return code;
    if (count > size) return WriteAt(handle, offset, bytes, count, trail);
    handle_ = handle;
    start_ = offset;
  }
  std::memcpy(bytes_.data() + filled_, bytes, count);
  filled_ += count;
  return kStoreOk;
}

StoreCode WriteBehind::Flush(DosTrail* trail) {
  if (filled_ == 0) return kStoreOk;
  const uint32_t count = filled_;
  // Cleared before the write, so a failed flush is not tried again. Its error may surface in a
  // later Write than the one that supplied the bytes.
  filled_ = 0;
  return WriteAt(handle_, start_, bytes_.data(), count, trail);
}
