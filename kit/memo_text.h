// The memo editor's text model: the caller's buffer of CR LF ended lines
// closed by one character 26, and the line table telling where each line
// starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kit {

// Works in place on the buffer; the bytes after the closing 26 are spare.
// Invariant after every call: the text holds exactly one 26, at its end,
// and never reaches past the buffer's capacity.
//
// The line table is sized once for the most lines the buffer can hold and
// taken from the modelled heap, so editing never runs out of memory.
class MemoText {
 public:
  // The text of buffer up to its first 26; a buffer without one is made
  // empty (the 26 at its start). nullopt when the modelled heap cannot give
  // the line table. REQUIRES: buffer != nullptr, capacity >= 1.
  [[nodiscard]] static std::optional<MemoText> Open(uint8_t* buffer, uint32_t capacity);
  MemoText(MemoText&& other) noexcept;
  MemoText& operator=(MemoText&& other) noexcept;
  MemoText(const MemoText&) = delete;
  MemoText& operator=(const MemoText&) = delete;
  ~MemoText();

  // Bytes of text including the closing 26.
  uint32_t Length() const { return length_; }
  // Bytes that can still be added.
  uint32_t Free() const { return capacity_ - length_; }
  int Lines() const { return static_cast<int>(starts_.size()); }
  // REQUIRES: 0 <= line < Lines().
  uint32_t LineStart(int line) const { return starts_[static_cast<size_t>(line)]; }
  // Bytes of the line before its CR LF (or before the 26 on the last line).
  int LineLength(int line) const;
  std::string_view LineText(int line) const;
  uint8_t At(uint32_t offset) const { return buffer_[offset]; }
  // The line holding offset (0 .. Length() - 1) and the column within it.
  void Position(uint32_t offset, int& line, int& column) const;

  // Puts bytes in at offset (0 .. Length() - 1). REQUIRES: bytes hold no 26
  // and bytes.size() <= Free().
  void Insert(uint32_t offset, std::string_view bytes);
  // Takes count bytes out from offset. REQUIRES: offset + count < Length()
  // (the 26 stays).
  void Erase(uint32_t offset, uint32_t count);
  // Replaces one byte of text. REQUIRES: offset < Length() - 1, byte != 26.
  void Replace(uint32_t offset, uint8_t byte) { buffer_[offset] = byte; }

 private:
  MemoText(uint8_t* buffer, uint32_t capacity, uint32_t table_bytes);
  // Rebuilds the line table from the text.
  void Index();

  uint8_t* buffer_;
  uint32_t capacity_;
  uint32_t length_ = 0;
  uint32_t table_bytes_;  // taken from the modelled heap; 0 once moved from
  std::vector<uint32_t> starts_;
};

}  // namespace kit
