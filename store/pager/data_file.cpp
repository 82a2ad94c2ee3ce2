// Data file header conversion and checks.
#include "store/pager/data_file.h"

#include "store/pager/index_format.h"

// Converts the data file's header between its 21 stored bytes and host-order fields; range checks
// are a separate step, so decoding itself accepts whatever the bytes hold.
DataHeaderRecord EncodeDataHeader(const DataHeader& header) {
  DataHeaderRecord record;
  record.first_free = header.first_free;
  record.number_free = header.number_free;
  record.number_of_records = header.number_of_records;
  record.record_length = header.record_length;
  record.number_of_keys = header.number_of_keys;
  record.in_use = header.in_use;
  return record;
}

DataHeader DecodeDataHeader(const DataHeaderRecord& record) {
  DataHeader header;
  header.first_free = record.first_free;
  header.number_free = record.number_free;
  header.number_of_records = record.number_of_records;
  header.record_length = record.record_length;
  // Stored bytes 5 1 0 0 give 5 keys, not 261.
  header.number_of_keys = record.number_of_keys.bytes[0];
  header.in_use = record.in_use;
  return header;
}

StoreCode CheckDataHeader(const DataHeader& header) {
  if (header.number_of_keys > kMaxKeys) return kTooManyKeys;
  // Slot 0 is one record long and must hold the 21-byte header, hence the lower bound; zero
  // counters pass.
  if (header.record_length < 21 || header.number_of_records < 0 || header.number_free < 0) {
    return kFileDefect;
  }
  return kStoreOk;
}
