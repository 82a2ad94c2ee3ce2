// The data file's layout: slot 0 holds the header, every other slot one
// record or one free slot; slot n lies at n * L.
//
// Header (first 21 bytes of slot 0; the rest of slot 0 stays zero):
//   0  4  first free slot (-1: chain empty)
//   4  4  number of free slots
//   8  4  number of records (highest slot allocated; never decreases)
//   12 4  record length L
//   16 4  number of keys (read from its first byte alone)
//   20 1  in use (1 while changes outside save mode are not written back)
// A free slot holds the next free slot's number (-1 at the end) in its
// first 4 bytes; the first 4 bytes of a slot in use are 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/files/status_codes.h"
#include "support/layout.h"

struct DataHeaderRecord {
  LeI32 first_free;
  LeI32 number_free;
  LeI32 number_of_records;
  LeI32 record_length;
  LeI32 number_of_keys;
  uint8_t in_use;
};
static_assert(sizeof(DataHeaderRecord) == 21);
static_assert(offsetof(DataHeaderRecord, record_length) == 12);
static_assert(offsetof(DataHeaderRecord, in_use) == 20);

constexpr int64_t kInUseOffset = offsetof(DataHeaderRecord, in_use);
constexpr int32_t kEndOfChain = -1;

// The header in host order, as the pager keeps it.
struct DataHeader {
  int32_t first_free = kEndOfChain;
  int32_t number_free = 0;
  int32_t number_of_records = 0;
  int32_t record_length = 0;
  uint8_t number_of_keys = 0;
  uint8_t in_use = 0;

  bool operator==(const DataHeader&) const = default;
};

DataHeaderRecord EncodeDataHeader(const DataHeader& header);
DataHeader DecodeDataHeader(const DataHeaderRecord& record);

// A header that cannot describe a data file (record length below 21,
// negative counters) gives 10010; more than 100 keys 10060.
[[nodiscard]] StoreCode CheckDataHeader(const DataHeader& header);

// True when slot is a record number of the file (1..number of records).
inline bool IsSlot(const DataHeader& header, int32_t slot) {
  return slot >= 1 && slot <= header.number_of_records;
}
// True for a free-chain link: the end mark or a slot of the file.
inline bool IsLink(const DataHeader& header, int32_t link) {
  return link == kEndOfChain || IsSlot(header, link);
}

inline int64_t SlotOffset(const DataHeader& header, int32_t slot) {
  return int64_t{slot} * header.record_length;
}
