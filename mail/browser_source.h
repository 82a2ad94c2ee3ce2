// The record browser's view of one key of an open file block.
#pragma once

#include <cstdint>

#include "kit/record_browser.h"
#include "store/store.h"

// Serves a RecordBrowser from one key of a file block through the store's
// public operations. Every call leaves the store's status pair as its last
// store operation set it, so the caller can judge a failed read with the
// usual status test. Store outcomes map to: 10200, 10250, 10260, 10270 ->
// kEnd; 10205 -> kLocked; any other failure -> kFailed with the code kept
// for ErrorCode().
class StoreBrowserSource : public kit::BrowserSource {
 public:
  enum class Records : uint8_t {
    kFixed,     // GetRecord: RecordLength bytes
    kVariable,  // GetVariableRecord: up to the buffer's capacity
  };

  // REQUIRES: handle is open and key_number one of its keys; for kVariable
  // the variable-record buffer is allocated for this file block. Turns the
  // key's resume-by-key switch off: the source always positions by entry.
  StoreBrowserSource(FileBlock handle, int16_t key_number, Records records = Records::kFixed);

  [[nodiscard]] kit::SourceResult Find(kit::BrowserEntry& at, int direction) override;
  [[nodiscard]] kit::SourceResult Next(kit::BrowserEntry& entry) override;
  [[nodiscard]] kit::SourceResult Prev(kit::BrowserEntry& entry) override;
  [[nodiscard]] bool Position(const kit::BrowserEntry& entry, uint16_t scale,
                              uint16_t& position) override;
  // KeyChanged, also as seen before each read of this source: a read
  // refreshes the station's copy of the index and so clears what KeyChanged
  // reports, and a change must not be lost that way.
  [[nodiscard]] bool Changed() override;
  [[nodiscard]] int32_t RecordLength() override;
  // REQUIRES for kFixed: capacity >= RecordLength(). For kVariable the
  // bytes of the buffer after the record are zeroed.
  [[nodiscard]] kit::SourceResult ReadRecord(int32_t record_number, void* buffer,
                                                  uint32_t capacity) override;
  [[nodiscard]] int ErrorCode() override { return last_error_; }

 private:
  kit::SourceResult Step(kit::BrowserEntry& entry, int direction);
  kit::SourceResult Outcome();
  void NoteChanges();

  FileBlock handle_;
  int16_t key_number_;
  Records records_;
  bool changed_ = false;
  int last_error_ = 0;
};
