// Record operations on the data file: add, get, put, delete, counts.
#include <cstring>
#include <vector>

#include "store/records.h"
#include "store/file_io.h"
#include "store/read_window.h"
#include "store/store_state.h"
#include "store/write_behind.h"

StoreCode ReadSlots(const Descriptor& d, int64_t offset, void* buffer, uint32_t count) {
  if (d.write_behind != nullptr) {
    if (const StoreCode code = d.write_behind->Flush(); code != kStoreOk) return code;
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
  Modify(d, kSaveModeAddRecord, [&]() -> StoreCode {
    DataHeader& h = d.header;
    d.unit.TouchHeader(d, 0);
    if (h.first_free != kEndOfChain) {
      if (!IsSlot(h, h.first_free)) return kConsistencyEndangered;
      uint8_t link_bytes[4];
      const StoreCode code = ReadSlots(d, SlotOffset(h, h.first_free), link_bytes, 4);
      if (code != kStoreOk) return code;
      const int32_t link = GetLeI32(link_bytes);
      if (!IsLink(h, link) || link == h.first_free) return kConsistencyEndangered;
      d.unit.NoteTaken(0, h.first_free, link);
      slot = h.first_free;
      h.first_free = link;
      --h.number_free;
    } else {
      slot = ++h.number_of_records;
    }
    d.header_changed = true;
    return d.unit.Write(d, FileKind::kData, SlotOffset(h, slot), record,
                        static_cast<uint32_t>(h.record_length));
  });
  // A failed add leaves the caller's record number alone.
  if (StoreOk()) *record_number = slot;
  return StoreError();
}

StoreCode DeleteRecordOf(Descriptor& d, int32_t record_number) {
  if (record_number == 0) {
    SetStoreError(kDeleteRecordZero);
    return StoreError();
  }
  Modify(d, kSaveModeDeleteRecord, [&]() -> StoreCode {
    DataHeader& h = d.header;
    if (!IsSlot(h, record_number)) return kConsistencyEndangered;
    d.unit.TouchHeader(d, 0);
    if (d.save_mode) {
      // The bytes the file held when the unit began (a slot the unit
      // appended needs none: a repair cuts it off).
      uint8_t original[4] = {0, 0, 0, 0};
      if (d.unit.SlotOnDisk(record_number)) {
        const StoreCode code = ReadAt(d.data, SlotOffset(h, record_number), original, 4);
        if (code != kStoreOk) return code;
      }
      d.unit.NoteFreedSlot(d, record_number, GetLeI32(original));
    }
    uint8_t link[4];
    PutLe32(link, static_cast<uint32_t>(h.first_free));
    const StoreCode code = d.unit.Write(d, FileKind::kData, SlotOffset(h, record_number), link, 4);
    if (code != kStoreOk) return code;
    h.first_free = record_number;
    ++h.number_free;
    d.header_changed = true;
    return kStoreOk;
  });
  return StoreError();
}

StoreCode PutRecordOf(Descriptor& d, int32_t record_number, const void* record) {
  StoreCode code = kStoreOk;
  const auto length = static_cast<uint32_t>(d.header.record_length);
  if (record_number == 0) {
    code = kPutRecordZero;
  } else if (!IsSlot(d.header, record_number)) {
    code = kConsistencyEndangered;
  } else if (d.save_mode && d.unit.locked()) {
    // Inside a locked unit the record goes with the unit, after its journal.
    code = d.unit.Write(d, FileKind::kData, SlotOffset(d.header, record_number), record, length);
  } else if ((code = MarkInUse(d)) == kStoreOk) {
    code = WriteAt(d.data, SlotOffset(d.header, record_number), record, length);
    if (code == kStoreOk && d.save_mode && !d.network) code = CommitFile(d.data);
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
        ReadAt(d.data, offset + 4, static_cast<uint8_t*>(buffer) + 4, length - 4) == kStoreOk) {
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
