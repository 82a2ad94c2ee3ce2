// Key operations: each key's B-tree in the index file, and its cursor.
#include <cstring>
#include <optional>
#include <string>

#include "store/records.h"
#include "store/store.h"
#include "store/tree/btree.h"
#include "store/tree/key_pages.h"

namespace {

Key KeyOf(std::string_view text) { return Key(text.substr(0, kMaxKeyLength)); }

// Hands a key out into the caller's string, in its own buffer: a scan of
// one mailbox gets keys of one length, copied over the last.
void CopyKeyOut(const Key& value, std::string& key) {
  const std::string_view text = value.view();
  if (key.size() == text.size()) {
    std::memcpy(key.data(), text.data(), text.size());
  } else {
    key.assign(text);
  }
}

// Entry rules of a write operation on a key: the lock first, then the key
// number; nullptr with the status set when either fails.
Descriptor* EnterKeyWrite(FileBlock handle, int16_t key_number,
                          std::optional<OperationRules>& rules) {
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return nullptr;
  rules.emplace(*d, Access::kWrite);
  if (!rules->ok()) return nullptr;
  if (key_number < 1 || key_number > static_cast<int>(d->keys.size())) {
    SetStoreError(kInvalidKeyNumber);
    return nullptr;
  }
  return d;
}

// Entry rules of a read operation on a key: the key number, then the
// implicit read lock.
Descriptor* EnterKeyRead(FileBlock handle, int16_t key_number,
                         std::optional<OperationRules>& rules) {
  Descriptor* d = EnterKey(handle, key_number);
  if (d == nullptr) return nullptr;
  rules.emplace(*d, Access::kRead);
  return rules->ok() ? d : nullptr;
}

}  // namespace

void AddKey(FileBlock handle, int16_t key_number, int32_t record_number, std::string_view key) {
  ResetStatus();
  std::optional<OperationRules> rules;
  Descriptor* d = EnterKeyWrite(handle, key_number, rules);
  if (d == nullptr) return;
  KeyState& state = d->Key(key_number);
  d->Cursor(key_number).Invalidate();
  const Key value = KeyOf(key);
  if (static_cast<int>(value.size()) > state.key_length) return SetStoreError(kKeyTooLong);
  Modify(*d, kSaveModeAddKey, [&]() -> StoreCode {
    d->unit.TouchHeader(*d, key_number);
    KeyPages pages(*d, key_number);
    const StoreCode code = BTree(pages, state.key_length).Insert(value, record_number);
    if (code == kStoreOk) state.changed = true;
    return code;
  });
}

void DeleteKey(FileBlock handle, int16_t key_number, int32_t record_number, std::string_view key) {
  ResetStatus();
  std::optional<OperationRules> rules;
  Descriptor* d = EnterKeyWrite(handle, key_number, rules);
  if (d == nullptr) return;
  KeyState& state = d->Key(key_number);
  d->Cursor(key_number).Invalidate();
  const Key value = KeyOf(key);
  Modify(*d, kSaveModeDeleteKey, [&]() -> StoreCode {
    d->unit.TouchHeader(*d, key_number);
    KeyPages pages(*d, key_number);
    const StoreCode code = BTree(pages, state.key_length).Delete(value, record_number);
    if (code == kStoreOk) state.changed = true;
    return code;
  });
}

void FindKey(FileBlock handle, int16_t key_number, int32_t& record_number, std::string_view key) {
  ResetStatus();
  std::optional<OperationRules> rules;
  Descriptor* d = EnterKeyRead(handle, key_number, rules);
  if (d == nullptr) return;
  KeyState& state = d->Key(key_number);
  KeyPages pages(*d, key_number);
  SetStoreError(BTree(pages, state.key_length).Find(d->Cursor(key_number), KeyOf(key), &record_number));
}

namespace {

enum class Step { kNext, kPrev };

void StepKey(FileBlock handle, int16_t key_number, int32_t& record_number, std::string& key,
             Step step) {
  ResetStatus();
  std::optional<OperationRules> rules;
  Descriptor* d = EnterKeyRead(handle, key_number, rules);
  if (d == nullptr) return;
  KeyState& state = d->Key(key_number);
  if (const IndexEntry* entry = BTree::StepInKeptLeaf(d->Cursor(key_number), step == Step::kNext,
                                                      TheStore().pool.stamp(), state.key_length)) {
    CopyKeyOut(entry->key, key);
    record_number = entry->record;
    return;
  }
  KeyPages pages(*d, key_number);
  BTree tree(pages, state.key_length);
  // The caller's key and record number are only read to resume from an
  // invalid cursor.
  Key value;
  if (d->Cursor(key_number).state == KeyCursor::State::kInvalid) value = KeyOf(key);
  int32_t record = record_number;
  const StoreCode code = step == Step::kNext ? tree.Next(d->Cursor(key_number), &value, &record)
                                             : tree.Prev(d->Cursor(key_number), &value, &record);
  if (code == kStoreOk) {
    CopyKeyOut(value, key);
    record_number = record;
  }
  SetStoreError(code);
}

}  // namespace

void NextKey(FileBlock handle, int16_t key_number, int32_t& record_number, std::string& key) {
  StepKey(handle, key_number, record_number, key, Step::kNext);
}

void PrevKey(FileBlock handle, int16_t key_number, int32_t& record_number, std::string& key) {
  StepKey(handle, key_number, record_number, key, Step::kPrev);
}

void ClearKey(FileBlock handle, int16_t key_number) {
  ResetStatus();
  std::optional<OperationRules> rules;
  if (Descriptor* d = EnterKeyRead(handle, key_number, rules)) {
    BTree::Clear(d->Cursor(key_number));
  }
}

int32_t UsedKeys(FileBlock handle, int16_t key_number) {
  ResetStatus();
  std::optional<OperationRules> rules;
  Descriptor* d = EnterKeyRead(handle, key_number, rules);
  return d == nullptr ? 0 : d->Key(key_number).tree.entries;
}

void FindKeyAndRef(FileBlock handle, int16_t key_number, int32_t& record_number,
                   std::string& key, int16_t direction) {
  ResetStatus();
  std::optional<OperationRules> rules;
  Descriptor* d = EnterKeyRead(handle, key_number, rules);
  if (d == nullptr) return;
  KeyState& state = d->Key(key_number);
  KeyPages pages(*d, key_number);
  Key value = KeyOf(key);
  int32_t record = record_number;
  const StoreCode code =
      BTree(pages, state.key_length).FindAndRef(d->Cursor(key_number), &value, &record, direction);
  if (code == kStoreOk) {
    CopyKeyOut(value, key);
    record_number = record;
  }
  SetStoreError(code);
}

void KeyPosition(FileBlock handle, int16_t key_number, uint16_t& position, uint16_t scale,
                 std::string_view key, int32_t record_number) {
  ResetStatus();
  std::optional<OperationRules> rules;
  Descriptor* d = EnterKeyRead(handle, key_number, rules);
  if (d == nullptr) return;
  KeyState& state = d->Key(key_number);
  if (scale == 0) return SetStoreError(kScaleInvalid);
  if (state.tree.entries == 0 || state.tree.root == 0) return SetStoreError(kIndexEmpty);
  KeyPages pages(*d, key_number);
  SetStoreError(BTree(pages, state.key_length).Position(KeyOf(key), record_number, scale, &position));
}

bool KeyChanged(FileBlock handle, int16_t key_number) {
  ResetStatus();
  Descriptor* d = EnterKey(handle, key_number);
  if (d == nullptr || !Coordinated(*d) || d->net.write_locked || d->net.read_locked) return false;
  if (d->net.refresh_all_pending) return true;
  // The own station area, read without a lock: a missing coordination area
  // means a writer is at work or a repair is due, and changes will follow.
  // No lock drops the cached pages here, so the read does it itself.
  platform::Files().DropCache(d->dialog);
  bool present = false;
  AreaBits bits;
  const StoreCode code = ReadOwnArea(*d, &present, &bits);
  if (code != kStoreOk) {
    SetStoreError(code);
    return false;
  }
  return !present || (bits[key_number / 8] >> (key_number % 8) & 1) != 0;
}

void SetResumeByKey(FileBlock handle, int16_t key_number, bool on) {
  ResetStatus();
  if (Descriptor* d = EnterKey(handle, key_number)) d->Cursor(key_number).resume_by_key = on;
}
