// The record browser's source over one key of a file block.
#include "mail/browser_source.h"

#include <cstring>
#include <string>

using kit::BrowserEntry;
using kit::SourceResult;

namespace {

// Attempts at a step whose cursor another station's change invalidated
// between positioning and stepping.
constexpr int kStepAttempts = 3;

}  // namespace

StoreBrowserSource::StoreBrowserSource(FileBlock handle, int16_t key_number, Records records)
    : handle_(handle), key_number_(key_number), records_(records) {
  SetResumeByKey(handle_, key_number_, false);
}

SourceResult StoreBrowserSource::Outcome() {
  switch (StoreError()) {
    case kStoreOk:
      return SourceResult::kOk;
    case kKeyNotFound:
    case kNoLargerKey:
    case kNoSmallerKey:
    case kNoMatchingKeyAndRecord:
      return SourceResult::kEnd;
    case kRecordLocked:
      last_error_ = StoreError();
      return SourceResult::kLocked;
    default:
      last_error_ = StoreError();
      return SourceResult::kFailed;
  }
}

void StoreBrowserSource::NoteChanges() {
  if (KeyChanged(handle_, key_number_)) changed_ = true;
}

SourceResult StoreBrowserSource::Find(BrowserEntry& at, int direction) {
  NoteChanges();
  int32_t record_number = at.record_number;
  std::string key = at.key;
  const int16_t way = direction > 0 ? 1 : direction < 0 ? -1 : 0;
  FindKeyAndRef(handle_, key_number_, record_number, key, way);
  if (StoreOk()) at = {key, record_number};
  return Outcome();
}

// Positions on entry (or the first entry beyond it) and steps from there
// when entry itself is still in the index.
SourceResult StoreBrowserSource::Step(BrowserEntry& entry, int direction) {
  for (int attempt = 0; attempt < kStepAttempts; ++attempt) {
    NoteChanges();
    int32_t record_number = entry.record_number;
    std::string key = entry.key;
    FindKeyAndRef(handle_, key_number_, record_number, key, static_cast<int16_t>(direction));
    if (!StoreOk()) return Outcome();
    if (key != entry.key || record_number != entry.record_number) {
      entry = {key, record_number};
      return SourceResult::kOk;
    }
    if (direction > 0) {
      NextKey(handle_, key_number_, record_number, key);
    } else {
      PrevKey(handle_, key_number_, record_number, key);
    }
    const StoreCode code = StoreError();
    if (code == kSequentialNotAllowedNext || code == kSequentialNotAllowedPrev) {
      changed_ = true;  // only a refresh of a changed index drops the cursor here
      continue;
    }
    if (StoreOk()) entry = {key, record_number};
    return Outcome();
  }
  return Outcome();
}

SourceResult StoreBrowserSource::Next(BrowserEntry& entry) { return Step(entry, 1); }

SourceResult StoreBrowserSource::Prev(BrowserEntry& entry) { return Step(entry, -1); }

bool StoreBrowserSource::Position(const BrowserEntry& entry, uint16_t scale,
                                  uint16_t& position) {
  NoteChanges();
  KeyPosition(handle_, key_number_, position, scale, entry.key, entry.record_number);
  return Outcome() == SourceResult::kOk;
}

bool StoreBrowserSource::Changed() {
  NoteChanges();
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

int32_t StoreBrowserSource::RecordLength() { return ::RecordLength(handle_); }

// The browser made sure at its creation that capacity holds RecordLength.
SourceResult StoreBrowserSource::ReadRecord(int32_t record_number, void* buffer,
                                            uint32_t capacity) {
  NoteChanges();
  if (records_ == Records::kVariable) {
    uint16_t length = 0;
    GetVariableRecord(handle_, record_number, buffer, length, capacity);
    // Nothing of an earlier, longer record stays behind this one.
    if (length < capacity) std::memset(static_cast<uint8_t*>(buffer) + length, 0, capacity - length);
    return Outcome();
  }
  GetRecord(handle_, record_number, buffer);
  return Outcome();
}
