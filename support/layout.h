// Building blocks of fixed-layout records: little-endian integers and
// length-prefixed strings of a fixed capacity, all byte-aligned so that a
// record's C++ layout is its file layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// A little-endian integer of sizeof(T) bytes, stored as bytes (alignment 1).
template <typename T>
struct LittleEndian {
  static_assert(std::is_integral_v<T>);
  uint8_t bytes[sizeof(T)] = {};

  LittleEndian() = default;
  LittleEndian(T value) { Set(value); }  // NOLINT: plain assignment reads best
  operator T() const { return Get(); }   // NOLINT
  LittleEndian& operator=(T value) {
    Set(value);
    return *this;
  }

  T Get() const {
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<U>(bytes[i]) << (8 * i);
    return static_cast<T>(value);
  }
  void Set(T value) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
  }
};

using Le16 = LittleEndian<uint16_t>;
using LeI16 = LittleEndian<int16_t>;
using Le32 = LittleEndian<uint32_t>;
using LeI32 = LittleEndian<int32_t>;

static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1);
static_assert(sizeof(LeI32) == 4 && alignof(LeI32) == 1);

// Reads and writes little-endian values in a byte buffer.
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetLeI32(const uint8_t* p) { return static_cast<int32_t>(GetLe32(p)); }
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A length-prefixed string of at most N characters: one length byte, then
// the characters, then spare bytes up to the capacity (N + 1 bytes in all).
// Values longer than N are cut to N. The spare bytes are kept as they are
// (stored files carry whatever was there), except that Set clears them.
template <size_t N>
struct PString {
  static_assert(N >= 1 && N <= 255);
  static constexpr size_t kCapacity = N;

  uint8_t length = 0;
  char text[N] = {};

  PString() = default;
  PString(std::string_view value) { Set(value); }  // NOLINT
  PString& operator=(std::string_view value) {
    Set(value);
    return *this;
  }

  void Set(std::string_view value) {
    size_t n = std::min(value.size(), N);
    std::memset(text, 0, N);
    std::memcpy(text, value.data(), n);
    length = static_cast<uint8_t>(n);
  }
  // The value; a stored length above the capacity is read as the capacity.
  std::string_view view() const { return std::string_view(text, std::min<size_t>(length, N)); }
  std::string str() const { return std::string(view()); }
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }

  bool operator==(std::string_view other) const { return view() == other; }
  template <size_t M>
  bool operator==(const PString<M>& other) const {
    return view() == other.view();
  }
};

static_assert(sizeof(PString<25>) == 26 && alignof(PString<25>) == 1);
