// The memo editor's text model: finding the text, the line table, and
// putting bytes in and taking them out of the caller's buffer.
#include "kit/memo_text.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "kit/memo_editor.h"
#include "platform/heap.h"

namespace kit {
namespace {

// Edits happen directly in the caller's buffer, and the table of line starts is rebuilt from the
// bytes after each insertion or removal. Line counts, line lengths and offset lookups are read
// from that table, so Insert and Erase end with Index. The table's size is also charged to the
// modelled heap: Open takes it, and the object holding the charge gives it back when destroyed or
// assigned over.
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

}  // namespace

std::optional<MemoText> MemoText::Open(uint8_t* buffer, uint32_t capacity) {
  // Every line but the last ends in CR LF, so no text in the buffer has more
  // lines than this.
  const uint64_t table_bytes = (uint64_t{capacity} / 2 + 1) * sizeof(uint32_t);
  // Computed in 64 bits because a capacity near 4 GiB needs about 8 GiB of table. A capacity of 10
  // gives 6 entries, 24 bytes.
  if (table_bytes > UINT32_MAX || !platform::TheHeap().Take(static_cast<uint32_t>(table_bytes))) {
    return std::nullopt;
  }
  return MemoText(buffer, capacity, static_cast<uint32_t>(table_bytes));
}

MemoText::MemoText(uint8_t* buffer, uint32_t capacity, uint32_t table_bytes)
    : buffer_(buffer), capacity_(capacity), table_bytes_(table_bytes) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(buffer, kEndOfText, capacity));
  if (end == nullptr) {
    buffer_[0] = kEndOfText;
    end = buffer_;
  }
  // The 26 is counted, so an empty text has length 1.
  length_ = static_cast<uint32_t>(end - buffer_) + 1;
  starts_.reserve(table_bytes / sizeof(uint32_t));
  Index();
}

// Zeroing the source's charge keeps its destructor from giving the same bytes back twice.
MemoText::MemoText(MemoText&& other) noexcept
    : buffer_(other.buffer_),
      capacity_(other.capacity_),
      length_(other.length_),
      table_bytes_(std::exchange(other.table_bytes_, 0)),
      starts_(std::move(other.starts_)) {}

MemoText& MemoText::operator=(MemoText&& other) noexcept {
  if (this != &other) {
    // The old charge must go back before table_bytes_ is overwritten.
    if (table_bytes_ != 0) platform::TheHeap().Give(table_bytes_);
    buffer_ = other.buffer_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    table_bytes_ = std::exchange(other.table_bytes_, 0);
    starts_ = std::move(other.starts_);
  }
  return *this;
}

MemoText::~MemoText() {
  if (table_bytes_ != 0) platform::TheHeap().Give(table_bytes_);
}

void MemoText::Index() {
  starts_.clear();
  starts_.push_back(0);
  // A lone CR or LF starts no line. The five bytes A, CR, LF, B, 26 give starts 0 and 3.
  for (uint32_t i = 0; i + 1 < length_; ++i) {
    if (buffer_[i] == kCr && buffer_[i + 1] == kLf) starts_.push_back(i + 2);
  }
  assert(starts_.size() * sizeof(uint32_t) <= table_bytes_ || table_bytes_ == 0);
}

int MemoText::LineLength(int line) const {
  const uint32_t start = LineStart(line);
  const uint32_t end = line + 1 < Lines() ? LineStart(line + 1) - 2 : length_ - 1;
  return static_cast<int>(end - start);
}

std::string_view MemoText::LineText(int line) const {
  return {reinterpret_cast<const char*>(buffer_ + LineStart(line)),
          static_cast<size_t>(LineLength(line))};
}

void MemoText::Position(uint32_t offset, int& line, int& column) const {
  // Finds the first start beyond offset; the line before it holds the offset. An offset on the LF
  // is held to the column just after the line's text.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  line = static_cast<int>(after - starts_.begin()) - 1;
  column = std::min(static_cast<int>(offset - LineStart(line)), LineLength(line));
}

void MemoText::Insert(uint32_t offset, std::string_view bytes) {
  const auto count = static_cast<uint32_t>(bytes.size());
  assert(count <= Free() && offset < length_);
  // The tail moves first, its 26 included; the ranges may overlap, hence memmove.
  std::memmove(buffer_ + offset + count, buffer_ + offset, length_ - offset);
  std::memcpy(buffer_ + offset, bytes.data(), count);
  length_ += count;
  Index();
}

void MemoText::Erase(uint32_t offset, uint32_t count) {
  assert(offset + count < length_);
  std::memmove(buffer_ + offset, buffer_ + offset + count, length_ - offset - count);
  length_ -= count;
  Index();
}

}  // namespace kit
