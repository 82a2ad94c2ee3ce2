// The record store's side of the benchmarks.
#include "bench/our_side.h"

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/heap.h"
#include "store/rebuild/rebuild.h"

namespace bench {
namespace {

platform::HostFiles& CountingFiles() {
  // SetFiles receives a pointer to this object, so it is static and stays valid while the store
  // runs.
  static platform::HostFiles files;
  return files;
}

int32_t pool_buffers = 0;

// Creating and rebuilding both take their key descriptions from here, which keeps the two layouts
// alike. Duplicates are needed because many messages share a mailbox key.
KeyDescriptions MessageKeys() {
  KeyDescriptions keys{};
  for (int i = 0; i < kKeys; ++i) keys[i] = KeyDescription{kKeyLength, true};
  return keys;
}

std::string StoreFailure(const char* what) {
  return std::string(what) + " failed: " + std::to_string(StoreError()) + " " +
         StoreErrorText(StoreError());
}

}  // namespace

int32_t StartOurStore() {
  platform::SetFiles(&CountingFiles());
  ResetStoreForTests();
  // As the mail program does single user: a fifth of the free memory.
  const int64_t free_bytes = platform::TheHeap().FreeBytes();
  // With 500000 bytes free the argument is 400000, the four fifths that remain beside the pool's
  // share.
  pool_buffers = InitStore(0, static_cast<int32_t>(free_bytes - free_bytes / 5));
  if (!StoreOk()) return 0;
  return pool_buffers;
}

void StopOurStore() {
  FreeVariableBuffer();
  ExitStore();
}

int32_t OurPoolBuffers() { return pool_buffers; }

// Turns the store's status after a call into a result and keeps the error text. Success leaves
// error_ untouched, so read error() only after an operation has failed.
bool OurSide::Check(const char* what) {
  if (StoreOk()) return true;
  error_ = StoreFailure(what);
  return false;
}

// Creates the files but does not set handle_, so Open must follow before any other operation.
bool OurSide::Create(const std::string& base) {
  CreateFileBlock(base, kSectionLength, kKeys, MessageKeys());
  return Check("CreateFileBlock");
}

bool OurSide::Open(const std::string& base, bool save_mode) {
  // Lets one object be opened again without leaving its earlier block open.
  Close();
  OpenFileBlock(handle_, base, false, false, save_mode, false);
  if (!Check("OpenFileBlock")) return false;
  if (!AllocVariableBuffer(handle_)) {
    error_ = "AllocVariableBuffer failed";
    return false;
  }
  return true;
}

void OurSide::Close() {
  // The nil test lets the destructor and Open call this on an object that was never opened.
  if (!handle_.IsNil()) CloseFileBlock(handle_);
}

bool OurSide::Save(const Message& message) {
  // As the mail program saves a message: one change under the lock.
  LockFileBlock(handle_);
  if (!Check("LockFileBlock")) return false;
  // AddVariableRecord sets the record number that each AddKey then refers to, so the record has to
  // come first.
  int32_t record = 0;
  AddVariableRecord(handle_, record, message.bytes.data(),
                    static_cast<uint16_t>(message.bytes.size()));
  if (!Check("AddVariableRecord")) return false;
  for (int k = 0; k < kKeys; ++k) {
    if (message.keys[k].empty()) continue;
    // The store numbers keys from 1, the array from 0. Empty keys are skipped above, so a message
    // made without all_keys enters key 1 alone.
    AddKey(handle_, static_cast<int16_t>(k + 1), record, message.keys[k]);
    if (!Check("AddKey")) return false;
  }
  UnlockFileBlock(handle_);
  return Check("UnlockFileBlock");
}

bool FlushOurFiles(const std::string& base, std::string* error) {
  for (const char* extension : {".DAT", ".IDX"}) {
    platform::FileHandle handle = platform::kNoHandle;
    const std::string path = base + extension;
    if (!platform::Files().Open(path, platform::Access::kReadWrite, false, &handle).ok()) {
      return *error = "open " + path, false;
    }
    // The result is kept so that the handle is closed whether or not the flush succeeded.
    const bool flushed = platform::Files().Commit(handle).ok();
    (void)platform::Files().Close(handle);
    if (!flushed) return *error = "flush " + path, false;
  }
  return true;
}

int OurSide::Count(const std::string& mailbox) {
  int32_t record = 0;
  FindKey(handle_, 1, record, mailbox);
  // A missing mailbox is an ordinary count of 0. For other errors the comma expression lets Check
  // record the text before -1 is returned.
  if (!StoreOk()) return StoreError() == kKeyNotFound ? 0 : (Check("FindKey"), -1);
  int count = 1;
  std::string key;
  for (;;) {
    NextKey(handle_, 1, record, key);
    if (!StoreOk()) return StoreError() == kNoLargerKey ? count : (Check("NextKey"), -1);
    // Equal keys are adjacent in key order, so the first different key ends the mailbox. Running
    // out of larger keys ends it for the last mailbox in the index.
    if (key != mailbox) return count;
    ++count;
  }
}

int OurSide::Read(const std::string& mailbox, uint64_t* bytes) {
  int32_t record = 0;
  FindKey(handle_, 1, record, mailbox);
  if (!StoreOk()) return StoreError() == kKeyNotFound ? 0 : (Check("FindKey"), -1);
  int count = 0;
  std::string key = mailbox;
  while (key == mailbox) {
    uint16_t length = 0;
    // buffer_ holds kRecordCapacity bytes, 176 + 3200 = 3376, the longest record MakeMessage
    // builds.
    GetVariableRecord(handle_, record, buffer_, length, sizeof buffer_);
    if (!Check("GetVariableRecord")) return -1;
    *bytes += length;
    ++count;
    // Replaces both record and key, and the loop condition then tests whether the new entry still
    // belongs to the mailbox.
    NextKey(handle_, 1, record, key);
    if (!StoreOk()) return StoreError() == kNoLargerKey ? count : (Check("NextKey"), -1);
  }
  return count;
}

bool OurSide::Lookup(const std::string& mailbox) {
  int32_t record = 0;
  FindKey(handle_, 1, record, mailbox);
  // Here a missing mailbox is a failure, whereas Count and Read return 0 for it.
  if (!Check("FindKey")) return false;
  uint16_t length = 0;
  GetVariableRecord(handle_, record, buffer_, length, sizeof buffer_);
  return Check("GetVariableRecord");
}

int OurSide::MarkRemoved(const std::string& mailbox) {
  // The record numbers are collected first and the records rewritten afterwards, so no write falls
  // in the middle of the NextKey walk.
  std::vector<int32_t> records;
  int32_t record = 0;
  FindKey(handle_, 1, record, mailbox);
  if (!StoreOk()) return StoreError() == kKeyNotFound ? 0 : (Check("FindKey"), -1);
  for (std::string key = mailbox; key == mailbox;) {
    records.push_back(record);
    NextKey(handle_, 1, record, key);
    if (!StoreOk() && StoreError() != kNoLargerKey) return Check("NextKey"), -1;
    if (!StoreOk()) break;
  }
  for (int32_t removed : records) {
    uint16_t length = 0;
    GetVariableRecord(handle_, removed, buffer_, length, sizeof buffer_);
    if (!Check("GetVariableRecord")) return -1;
    // Only the first 4 bytes change, which MakeMessage leaves at 0. The record goes back at its
    // old length, and its keys stay in the index.
    std::memset(buffer_, 0xFF, 4);
    PutVariableRecord(handle_, removed, buffer_, length);
    if (!Check("PutVariableRecord")) return -1;
  }
  return static_cast<int>(records.size());
}

std::string BuildBenchKey(const void* record, int16_t key_number) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  // An empty string stands for no key, matching Save, which enters no empty keys.
  if (key_number != 1 && bytes[kAllKeysAt] == 0) return "";
  const int at = key_number == 1 ? kMailboxAt : key_number == 2 ? kTopicAt : kStampAt;
  // The stored length byte is capped at 25, so the key stays inside its field. For key 2, byte 30
  // holds the length and the characters start at 31.
  const int length = bytes[at] < kKeyLength ? bytes[at] : kKeyLength;
  return std::string(reinterpret_cast<const char*>(bytes + at + 1), length);
}

bool RebuildOurs(const std::string& base, std::string* error) {
  // Section length, key count and descriptions must equal those in Create. BuildBenchKey supplies
  // the keys from the record bytes.
  RebuildVariableFileBlock(base, kSectionLength, kKeys, MessageKeys(), BuildBenchKey);
  if (StoreOk()) return true;
  *error = StoreFailure("RebuildVariableFileBlock");
  return false;
}

}  // namespace bench
