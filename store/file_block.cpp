// File blocks: create, open (with the dialog file's states), close, name,
// and the descriptor lookups of the entry rules.
#include "store/file_block.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/files/file_io.h"
#include "store/store_state.h"
#include "store/tree/key_pages.h"

namespace {

// Clean dialog file outside network use: marker and the area of station 0.
int64_t CoordinationAreaSize(const Descriptor& d) {
  const int64_t area = (static_cast<int64_t>(d.keys.size()) + 1) / 8 + 1;
  const int64_t stations = 0;  // maximum stations of network type 0
  return 3 + (stations + 1) * area;
}

// Creates the missing dialog file, one byte long (its lock byte), and opens
// it. Several stations may find it missing at once: the creation is
// exclusive, and a station that another one beat to it opens that file as
// it is, instead of emptying it.
StoreCode CreateDialogFile(const std::string& path, FileHandle* handle, bool deny_none) {
  bool created = false;
  StoreCode code = CreateNewFile(path, handle, &created, Trail());
  if (code != kStoreOk) return code;
  if (created) {
    const uint8_t lock_byte = 0;
    code = WriteAt(*handle, 0, &lock_byte, 1, Trail());
    const StoreCode closed = CloseFile(handle, Trail());
    if (code == kStoreOk) code = closed;
  }
  if (code == kStoreOk) code = OpenFile(path, false, handle, Trail(), deny_none);
  return code;
}

// Closes every file of a descriptor that failed to open or is being closed;
// the first failure's code.
StoreCode CloseFiles(Descriptor& d) {
  StoreCode first = kStoreOk;
  for (FileHandle* handle : {&d.dialog, &d.index, &d.data}) {
    const StoreCode code = CloseFile(handle, Trail());
    if (first == kStoreOk) first = code;
  }
  return first;
}

// A free slot of the descriptor table.
uint32_t FreeSlot() {
  StoreState& store = TheStore();
  for (uint32_t i = 0; i < store.slots.size(); ++i) {
    if (!store.slots[i]) return i;
  }
  store.slots.emplace_back();
  store.generations.push_back(0);
  return static_cast<uint32_t>(store.slots.size() - 1);
}

FileBlock HandleOf(uint32_t slot) {
  return FileBlock{(uint32_t{TheStore().generations[slot]} << 16) | (slot + 1)};
}

void ReleaseSlot(uint32_t slot) {
  StoreState& store = TheStore();
  store.pool.DropBlock(static_cast<uint16_t>(slot));
  store.slots[slot].reset();
  ++store.generations[slot];
  store.open_order.erase(std::remove(store.open_order.begin(), store.open_order.end(), slot),
                         store.open_order.end());
}

// Step 5 outside network use. The dialog file: fresh (1 byte), clean (a
// coordination area), or holding the journal of an interrupted operation.
StoreCode EvaluateOwnDialog(Descriptor& d, bool read_only) {
  if (d.dialog == kNoHandle) return kStoreOk;
  int64_t size = 0;
  StoreCode code = FileSizeOf(d.dialog, &size, Trail());
  if (code != kStoreOk) return code;
  if (size == 1) return kStoreOk;
  if (read_only) return kNoDialogReadOnly;
  if (size == CoordinationAreaSize(d)) {
    uint8_t marker[2];
    if ((code = ReadAt(d.dialog, 1, marker, 2, Trail())) != kStoreOk) return code;
    if (GetLe16(marker) == kCoordinationMarker) return kStoreOk;
  }
  return RepairFileBlock(d);
}

// After any repair: headers whose counts do not fit their files (records
// or pages beyond the end, a free chain starting outside the records) are
// a defect for the rebuild, not something to open and fail on later.
StoreCode CheckHeadersFitFiles(Descriptor& d) {
  const DataHeader& h = d.header;
  int64_t size = 0;
  StoreCode code = FileSizeOf(d.data, &size, Trail());
  if (code != kStoreOk) return code;
  if ((int64_t{h.number_of_records} + 1) * h.record_length > size || !IsLink(h, h.first_free) ||
      h.number_free > h.number_of_records) {
    return kFileDefect;
  }
  if (d.index == kNoHandle) return kStoreOk;
  if ((code = FileSizeOf(d.index, &size, Trail())) != kStoreOk) return code;
  return (int64_t{d.super_pages} + 1) * d.super_page_size > size ? kFileDefect : kStoreOk;
}

bool SaveFileExists(const std::string& data_name) {
  return platform::Files().GetAttributes(WithExtension(data_name, "SAV"), nullptr).ok();
}

// Steps 2 to 6 of an open, on a registered descriptor. in_use_expected:
// the data file's in-use byte may be 1 (a file block being rebuilt).
StoreCode OpenFiles(Descriptor& d, bool read_only, bool in_use_expected) {
  const bool coordinated = Coordinated(d);
  // The data file first, so that a missing file block leaves no dialog
  // file behind.
  StoreCode code = OpenFile(d.names.data, read_only, &d.data, Trail(), d.network);
  // A rebuild stopped after setting the data file aside left the records in
  // the save file: that is a defect for the rebuild to finish, not a missing
  // file block to be created empty.
  if (code == kFileNotFound && SaveFileExists(d.names.data)) return kFileDefect;
  if (code != kStoreOk) return code;
  // Every file block keeps its dialog file open for the in-use lock; a
  // read-only open goes without one when it does not exist. A station in
  // network use needs write access to it for its lock regions.
  // A missing dialog file is no failure: its open leaves no DOS error for
  // a later failure of this open to be reported with.
  const StoreStatus before_dialog = TheStore().status;
  code = OpenFile(d.names.dialog, read_only && !coordinated, &d.dialog, Trail(), d.network);
  if (code == kFileNotFound) TheStore().status = before_dialog;
  if (code == kFileNotFound && !read_only) {
    code = CreateDialogFile(d.names.dialog, &d.dialog, d.network);
  }
  if (code == kFileNotFound && coordinated) return kNoDialogReadOnly;
  if (code != kStoreOk && code != kFileNotFound) return code;
  // Shared among stations in network use; a single-user open has the file
  // block to itself. A read-only open without a dialog file holds the data
  // file's byte instead.
  code = d.dialog != kNoHandle
             ? LockByte(d.dialog, kInUseLockOffset, read_only || d.network, Trail())
             : LockByte(d.data, kDataInUseLockOffset, true, Trail());
  if (code != kStoreOk) {
    // A file system without working locks is reported at once.
    if (d.network && LastFailureWasNoLockService(d)) return kNetworkInitError;
    return code;
  }
  if (coordinated && (code = LockForOpen(d)) != kStoreOk) return code;
  DataHeaderRecord record;
  if ((code = ReadAt(d.data, 0, &record, sizeof record, Trail())) != kStoreOk) return code;
  const DataHeader header = DecodeDataHeader(record);
  if ((code = CheckDataHeader(header)) != kStoreOk) return code;
  // Checked before the index, which an interrupted rebuild may have left
  // missing or partly written.
  if (header.in_use != 0 && !in_use_expected) return kFileDefect;
  if (header.number_of_keys > 0) {
    code = OpenFile(d.names.index, read_only, &d.index, Trail(), d.network);
    if (code == kTooManyOpenFiles || code == kDriveNotReady) return code;
    if (code != kStoreOk) return kFileDefect;
  }
  if ((code = LoadHeaders(d)) != kStoreOk) return code;
  code = coordinated ? EvaluateSharedDialog(d) : EvaluateOwnDialog(d, read_only);
  if (code == kStoreOk) code = CheckHeadersFitFiles(d);
  if (code != kStoreOk) return code;
  // After the dialog file's repair, which may load headers with another
  // number of keys.
  d.cursors.assign(d.keys.size(), KeyCursor{});
  if (!coordinated) return kStoreOk;
  d.net.byte_zero_held = false;
  return UnlockByteZero(d) == kStoreOk ? kStoreOk : kOpenUnlockFailed;
}

}  // namespace

Descriptor* EnterFileBlock(FileBlock handle) {
  StoreState& store = TheStore();
  if (!store.initialised) {
    SetStoreError(kNotInitialised);
    return nullptr;
  }
  const uint32_t slot = (handle.id & 0xFFFF) - 1;
  if (handle.IsNil() || slot >= store.slots.size() || !store.slots[slot] ||
      store.generations[slot] != handle.id >> 16) {
    SetStoreError(kInvalidFileBlock);
    return nullptr;
  }
  return store.slots[slot].get();
}

Descriptor* EnterKey(FileBlock handle, int16_t key_number) {
  Descriptor* d = EnterFileBlock(handle);
  if (d != nullptr && (key_number < 1 || key_number > static_cast<int>(d->keys.size()))) {
    SetStoreError(kInvalidKeyNumber);
    return nullptr;
  }
  return d;
}

namespace {

void Create(const std::string& name, int32_t record_length, int16_t keys,
            const KeyDescriptions& descriptions, uint8_t in_use) {
  ResetStatus();
  if (!TheStore().initialised) return SetStoreError(kNotInitialised);
  if (record_length < kMinRecordLength) SetStoreError(kBadRecordLength);
  if (keys < 0 || keys > kMaxKeys) SetStoreError(kBadNumberOfKeys);
  if (!StoreOk()) return;
  const FileBlockFiles names = FileNamesOf(name);

  // Refused while the file block is open anywhere.
  {
    InUseHold hold;
    if (const StoreCode code = hold.Take(names); code != kStoreOk) return SetStoreError(code);
  }
  for (const std::string* path : {&names.index, &names.dialog, &names.data}) {
    (void)DeleteFile(*path, Trail());
  }
  ResetStatus();

  FileHandle data = kNoHandle;
  StoreCode code = CreateFile(names.data, &data, Trail());
  if (code != kStoreOk) return SetStoreError(code);
  {
    // Slot 0: the header, then zeros up to the record length. The zeros
    // are the file's extension by its last byte, so that no record length
    // needs a buffer of its size.
    DataHeader header;
    header.record_length = record_length;
    header.number_of_keys = static_cast<uint8_t>(keys);
    header.in_use = in_use;
    DataHeaderRecord record = EncodeDataHeader(header);
    record.number_of_keys = keys;
    code = WriteAt(data, 0, &record, sizeof record, Trail());
    const uint8_t zero = 0;
    if (code == kStoreOk && record_length > static_cast<int32_t>(sizeof record)) {
      code = WriteAt(data, int64_t{record_length} - 1, &zero, 1, Trail());
    }
    const StoreCode closed = CloseFile(&data, Trail());
    if (code == kStoreOk) code = closed;
  }
  bool index_created = false;
  if (code == kStoreOk && keys > 0) {
    std::vector<KeyHeaderRecord> headers;
    int32_t super_page = 0;
    for (int k = 0; k < keys && code == kStoreOk; ++k) {
      const int length = descriptions[k].key_length;
      if (length < 1 || length > kMaxKeyLength) {
        code = kKeyLengthInvalid;
        break;
      }
      KeyState key;
      key.page_size = PageSize(length);
      key.tree.duplicates = descriptions[k].duplicates;
      headers.push_back(EncodeKeyHeader(key));
      super_page += PageSize(length);
    }
    FileHandle index = kNoHandle;
    if (code == kStoreOk) code = CreateFile(names.index, &index, Trail());
    if (code == kStoreOk) {
      index_created = true;
      std::vector<uint8_t> page0(super_page, 0);
      int32_t offset = 0;
      for (const KeyHeaderRecord& header : headers) {
        std::memcpy(&page0[offset], &header, sizeof header);
        offset += header.page_size;
      }
      code = WriteAt(index, 0, page0.data(), static_cast<uint32_t>(page0.size()), Trail());
      const StoreCode closed = CloseFile(&index, Trail());
      if (code == kStoreOk) code = closed;
    }
  }
  if (code != kStoreOk) {
    const StoreStatus failed = TheStore().status;
    if (index_created) (void)DeleteFile(names.index, Trail());
    (void)DeleteFile(names.data, Trail());
    TheStore().status = failed;
    SetStoreError(code);
  }
}

void Open(FileBlock& handle, const std::string& name, bool read_only, bool all_read_only,
          bool save_mode, bool network, bool in_use_expected) {
  ResetStatus();
  StoreState& store = TheStore();
  if (!store.initialised) return SetStoreError(kNotInitialised);
  if (all_read_only) read_only = true;
  if (read_only) save_mode = false;
  const uint32_t slot = FreeSlot();
  store.slots[slot] = std::make_unique<Descriptor>();
  Descriptor& d = *store.slots[slot];
  d.slot = static_cast<uint16_t>(slot);
  d.pool = &store.pool;
  d.trail = Trail();
  d.station = Station{store.network_type, store.station, store.max_stations};
  d.names = FileNamesOf(name);
  d.read_only = read_only;
  d.save_mode = save_mode;
  d.network = network && store.network_type != 0;
  d.net.all_read_only = all_read_only;
  d.in_use_written = in_use_expected;
  StoreCode code = OpenFiles(d, read_only, in_use_expected);
  if (code != kStoreOk) {
    // Another station holding the file block is waited for by repeating.
    if (d.network && code == kAccessNotPossible && LastFailureWasConflict(d)) {
      code = kLockPreventsOpen;
    }
    if (d.net.byte_zero_held) (void)UnlockByteZero(d);
    const StoreStatus failed = store.status;
    (void)CloseFiles(d);
    store.status = failed;
    ReleaseSlot(slot);
    return SetStoreError(code);
  }
  store.open_order.push_back(slot);
  handle = HandleOf(slot);
}

}  // namespace

void CreateFileBlock(const std::string& name, int32_t record_length, int16_t keys,
                     const KeyDescriptions& descriptions) {
  Create(name, record_length, keys, descriptions, 0);
}

void OpenFileBlock(FileBlock& handle, const std::string& name, bool read_only,
                   bool all_read_only, bool save_mode, bool network) {
  Open(handle, name, read_only, all_read_only, save_mode, network, false);
}

void CreateFileBlockInUse(const std::string& name, int32_t record_length, int16_t keys,
                          const KeyDescriptions& descriptions) {
  Create(name, record_length, keys, descriptions, 1);
}

void OpenFileBlockInUse(FileBlock& handle, const std::string& name) {
  Open(handle, name, false, false, false, false, true);
}

// Writes back what is pending and closes; the code of the first failure.
StoreCode CloseDescriptor(Descriptor& d) {
  if (Coordinated(d) && ReleaseLock(d) != kStoreOk) return kCloseLockNotRemovable;
  // A single-user unit still locked is written out as at its unlock.
  if (const StoreCode code = d.unit.Unlock(d); code != kStoreOk) return code;
  if (!d.network && !d.save_mode && !d.read_only) {
    if (const StoreCode code = WriteBackChanges(d); code != kStoreOk) return code;
  }
  const uint32_t slot = d.slot;
  const StoreCode closed = CloseFiles(d);
  ReleaseSlot(slot);
  return closed == kStoreOk ? kStoreOk : kNotClosedCorrectly;
}

StoreCode InUseHold::Take(const FileBlockFiles& names) {
  const std::pair<const std::string*, FileHandle*> files[] = {{&names.dialog, &dialog_},
                                                              {&names.data, &data_}};
  for (const auto& [path, handle] : files) {
    const StoreStatus before = TheStore().status;
    if (OpenFile(*path, false, handle, Trail()) != kStoreOk) {
      TheStore().status = before;
      continue;
    }
    const uint32_t offset = handle == &dialog_ ? kInUseLockOffset : kDataInUseLockOffset;
    if (const StoreCode code = LockByte(*handle, offset, false, Trail()); code != kStoreOk) {
      Release();
      return code;
    }
  }
  return kStoreOk;
}

void InUseHold::Release() {
  (void)CloseFile(&dialog_, Trail());
  (void)CloseFile(&data_, Trail());
}

void DiscardDescriptor(Descriptor& d) {
  const uint32_t slot = d.slot;
  (void)CloseFiles(d);
  ReleaseSlot(slot);
}

void CloseFileBlock(FileBlock& handle) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  const StoreCode code = CloseDescriptor(*d);
  if (code != kNotClosedCorrectly && code != kStoreOk) return SetStoreError(code);
  handle = FileBlock{};
  SetStoreError(code);
}

std::string FileBlockName(FileBlock handle) {
  const StoreStatus before = TheStore().status;
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return "";
  TheStore().status = before;
  return d->names.data.substr(0, 64);
}
