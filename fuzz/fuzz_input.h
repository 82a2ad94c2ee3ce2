// The input layout of the file-block fuzz target, shared with the corpus
// generator: data length (4, little-endian), index length (4), data bytes,
// index bytes, dialog bytes (the rest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

struct FileBlockInput {
  std::string data, index, dialog;
};

inline FileBlockInput SplitFileBlockInput(const uint8_t* bytes, size_t size) {
  auto length = [&](size_t at) -> size_t {
    if (size < at + 4) return 0;
    return size_t{bytes[at]} | size_t{bytes[at + 1]} << 8 | size_t{bytes[at + 2]} << 16 |
           size_t{bytes[at + 3]} << 24;
  };
  const size_t data_length = length(0), index_length = length(4);
  const size_t start = size < 8 ? size : 8;
  auto take = [&](size_t* at, size_t n) {
    const size_t k = n < size - *at ? n : size - *at;
    std::string part(reinterpret_cast<const char*>(bytes + *at), k);
    *at += k;
    return part;
  };
  size_t at = start;
  FileBlockInput input;
  input.data = take(&at, data_length);
  input.index = take(&at, index_length);
  input.dialog = take(&at, size - at);
  return input;
}

inline std::string JoinFileBlockInput(const FileBlockInput& input) {
  std::string bytes;
  for (size_t n : {input.data.size(), input.index.size()}) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  return bytes + input.data + input.index + input.dialog;
}

}  // namespace fuzz
