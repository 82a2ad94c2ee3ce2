// Record operations on the data file: add, get, put, delete, counts.
#include <cstring>
#include <vector>

#include "store/data/slots.h"
#include "store/files/file_io.h"
#include "store/files/write_behind.h"
#include "store/read_window.h"
#include "store/records.h"
#include "store/store_state.h"

StoreCode ReadSlots(const Descriptor& d, int64_t offset, void* buffer, uint32_t count) {
  if (d.write_behind != nullptr) {
    if (const StoreCode code = d.write_behind->Flush(d.trail); code != kStoreOk) return code;
  }
  if (d.read_window != nullptr && !d.unit.HoldsData()) {
    return d.read_window->Read(d.data, offset, buffer, count);
  }
  return d.unit.ReadData(d, offset, buffer, count);
}

StoreCode AddRecordTo(Descriptor& d, int32_t* record_number, const void* record) {
  // A slot this unit freed holds bytes the journal cannot give back: the
  // unit so far is written out before the slot is taken again.
  if (d.header.first_free != kEndOfChain && d.unit.FreedSlot(d.header.first_free)) {
    const StoreCode code = d.unit.EndEarly(d);
    if (code != kStoreOk) {
      SetStoreError(code);
      return code;
    }
  }
  int32_t slot = 0;
  Modify(d, kSaveModeAddRecord, [&] { return TakeSlot(d, record, &slot); });
  // A failed add leaves the caller's record number alone.
  if (StoreOk()) *record_number = slot;
  return StoreError();
}

StoreCode DeleteRecordOf(Descriptor& d, int32_t record_number) {
  if (record_number == 0) {
    SetStoreError(kDeleteRecordZero);
    return StoreError();
  }
  Modify(d, kSaveModeDeleteRecord, [&] { return FreeSlot(d, record_number); });
  return StoreError();
}

StoreCode PutRecordOf(Descriptor& d, int32_t record_number, const void* record) {
  StoreCode code = kStoreOk;
  if (record_number == 0) {
    code = kPutRecordZero;
  } else if (!IsSlot(d.header, record_number)) {
    code = kConsistencyEndangered;
  } else if ((code = MarkInUse(d)) == kStoreOk) {
    code = RewriteSlot(d, record_number, record);
  }
  SetStoreError(code);
  return code;
}

StoreCode GetRecordOf(Descriptor& d, int32_t record_number, void* buffer) {
  StoreCode code = kStoreOk;
  // Not bounded by the count held here: another station may have added the
  // record since (a slot past the end of the file reads short, 10070).
  if (record_number < 0) {
    code = kReadError;
  } else {
    const int64_t offset = SlotOffset(d.header, record_number);
    const auto length = static_cast<uint32_t>(d.header.record_length);
    code = ReadSlots(d, offset, buffer, length);
    // A lock held on the record's first 4 bytes: read the rest.
    if (code == kAccessNotPossible && length > 4 &&
        ReadAt(d.data, offset + 4, static_cast<uint8_t*>(buffer) + 4, length - 4, Trail()) == kStoreOk) {
      code = kRecordLocked;
    }
  }
  SetStoreError(code);
  return code;
}

void AddRecord(FileBlock handle, int32_t& record_number, const void* record) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  OperationRules rules(*d, Access::kWrite);
  if (rules.ok()) (void)AddRecordTo(*d, &record_number, record);
}

void GetRecord(FileBlock handle, int32_t record_number, void* buffer) {
  ResetStatus();
  if (Descriptor* d = EnterFileBlock(handle)) (void)GetRecordOf(*d, record_number, buffer);
}

void PutRecord(FileBlock handle, int32_t record_number, const void* record, bool unlocked) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  OperationRules rules(*d, unlocked ? Access::kNone : Access::kWrite);
  if (rules.ok()) (void)PutRecordOf(*d, record_number, record);
}

void DeleteRecord(FileBlock handle, int32_t record_number) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  OperationRules rules(*d, Access::kWrite);
  if (rules.ok()) (void)DeleteRecordOf(*d, record_number);
}

int32_t UsedRecords(FileBlock handle) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return 0;
  OperationRules rules(*d, Access::kRead);
  return rules.ok() ? d->header.number_of_records - d->header.number_free : 0;
}

int32_t RecordLength(FileBlock handle) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  return d == nullptr ? 0 : d->header.record_length;
}
