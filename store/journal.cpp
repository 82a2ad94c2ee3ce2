// The save-mode journal of one modifying operation, and the repair.
#include "store/journal.h"

#include <algorithm>
#include <cstring>

#include "store/file_block.h"
#include "store/file_io.h"
#include "store/index_file.h"
#include "store/store_state.h"

namespace {

void PutHeaderImage(const Descriptor& d, int key, uint8_t* image) {
  std::memset(image, 0, kHeaderImageSize);
  if (key == 0) {
    const DataHeaderRecord record = EncodeDataHeader(d.header);
    std::memcpy(image, &record, sizeof record);
  } else {
    const KeyHeaderRecord record = EncodeKeyHeader(d.keys[key - 1]);
    std::memcpy(image, &record, sizeof record);
  }
}

void RestoreFromImage(Descriptor& d, int key, const uint8_t* image) {
  if (key == 0) {
    DataHeaderRecord record;
    std::memcpy(&record, image, sizeof record);
    d.header = DecodeDataHeader(record);
    return;
  }
  KeyHeaderRecord record;
  std::memcpy(&record, image, sizeof record);
  KeyState& state = d.keys[key - 1];
  state.first_free = record.first_free;
  state.number_free = record.number_free;
  state.tree.number_of_pages = record.number_of_pages;
  state.tree.root = record.root;
  state.tree.entries = record.entries;
}

void Append16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Append32(std::vector<uint8_t>& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

}  // namespace

void Operation::Begin(Descriptor&) {
  End();
  active_ = true;
}

void Operation::End() {
  active_ = false;
  files_written_ = false;
  journal_written_ = false;
  journal_end_ = 1;
  pending_.clear();
  befores_.clear();
  allocated_.clear();
  changed_.clear();
  held_.clear();
  headers_.clear();
  taken_.clear();
  overwritten_.clear();
}

void Operation::TouchHeader(const Descriptor& d, int key) {
  if (headers_.count(key) != 0) return;
  PutHeaderImage(d, key, headers_[key].image);
}

void Operation::NoteTaken(int key, int32_t link) { taken_.emplace(key, link); }

void Operation::NoteSlotOverwrite(int32_t slot, int32_t original) {
  overwritten_.emplace_back(slot, original);
}

bool Operation::HasBefore(int key, int32_t page) const {
  return std::any_of(befores_.begin(), befores_.end(),
                     [&](const Before& b) { return b.key == key && b.page == page; });
}

void Operation::NoteBefore(int key, int32_t page, const IndexPage& image) {
  befores_.push_back(Before{key, page, image});
}

void Operation::NoteAllocated(int key, int32_t page) { allocated_.emplace_back(key, page); }

bool Operation::Allocated(int key, int32_t page) const {
  return std::find(allocated_.begin(), allocated_.end(), std::make_pair(key, page)) !=
         allocated_.end();
}

void Operation::NoteChanged(int key, int32_t page) {
  if (std::find(changed_.begin(), changed_.end(), std::make_pair(key, page)) == changed_.end()) {
    changed_.emplace_back(key, page);
  }
}

StoreCode Operation::Write(Descriptor& d, FileKind file, int64_t offset, const void* bytes,
                           uint32_t count) {
  if (d.save_mode) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    held_.push_back(HeldWrite{file, offset, std::vector<uint8_t>(p, p + count)});
    return kStoreOk;
  }
  files_written_ = true;
  return WriteAt(file == FileKind::kData ? d.data : d.index, offset, bytes, count);
}

std::optional<int32_t> Operation::TakePendingLink(int64_t offset) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->file == FileKind::kIndex && it->offset == offset && it->bytes.size() == 4) {
      const int32_t link = GetLeI32(it->bytes.data());
      held_.erase(it);
      return link;
    }
  }
  return std::nullopt;
}

void Operation::AppendHeaderImage(const uint8_t* image, int key, int32_t link) {
  Append16(pending_, kHeaderImageTag);
  Append16(pending_, static_cast<uint16_t>(key));
  pending_.insert(pending_.end(), image, image + kHeaderImageSize);
  Append32(pending_, link);
}

StoreCode Operation::MakeDurable(Descriptor& d) {
  for (Before& b : befores_) {
    if (b.journalled || b.image.count == 0) continue;
    const int key_length = d.Key(b.key).key_length;
    std::vector<uint8_t> page(d.Key(b.key).page_size);
    const uint32_t used = EncodePage(b.image, key_length, page.data());
    Append16(pending_, b.image.count);
    Append16(pending_, static_cast<uint16_t>(b.key));
    Append16(pending_, 0);
    pending_.insert(pending_.end(), page.begin() + kPageHeadSize, page.begin() + used);
    Append32(pending_, b.page);
    Append32(pending_, b.image.child0);
    b.journalled = true;
  }
  // The images that give back overwritten slot bytes come before the
  // starting image, which is replayed last and so restores the header.
  for (const auto& [slot, original] : overwritten_) {
    uint8_t image[kHeaderImageSize];
    std::memcpy(image, headers_[0].image, kHeaderImageSize);
    PutLe32(image, static_cast<uint32_t>(slot));
    AppendHeaderImage(image, 0, original);
  }
  for (const auto& [key, start] : headers_) {
    auto taken = taken_.find(key);
    AppendHeaderImage(start.image, key, taken == taken_.end() ? kNoFreeLink : taken->second);
  }
  if (pending_.empty()) return kStoreOk;
  journal_written_ = true;
  StoreCode code = WriteAt(d.dialog, journal_end_, pending_.data(),
                           static_cast<uint32_t>(pending_.size()));
  if (code != kStoreOk) return code;
  journal_end_ += static_cast<int64_t>(pending_.size());
  pending_.clear();
  if (d.network) return kStoreOk;
  return CommitFile(d.dialog);
}

StoreCode Operation::Commit(Descriptor& d) {
  if (!d.save_mode) {
    End();
    return kStoreOk;
  }
  StoreCode code = MakeDurable(d);
  if (code != kStoreOk) return code;
  files_written_ = true;
  bool data_written = false;
  bool index_written = false;
  for (const HeldWrite& w : held_) {
    const bool data = w.file == FileKind::kData;
    code = WriteAt(data ? d.data : d.index, w.offset, w.bytes.data(),
                   static_cast<uint32_t>(w.bytes.size()));
    if (code != kStoreOk) return code;
    (data ? data_written : index_written) = true;
  }
  PagePool& pool = TheStore().pool;
  for (const auto& [key, page] : changed_) {
    const PageId id{d.slot, static_cast<uint16_t>(key), page};
    if (!pool.IsDirty(id)) continue;
    code = WritePageToFile(d, key, page, *pool.Find(id));
    if (code != kStoreOk) return code;
    pool.MarkClean(id);
    index_written = true;
  }
  for (const auto& entry : headers_) {
    const int key = entry.first;
    if (key == 0) {
      const DataHeaderRecord record = EncodeDataHeader(d.header);
      code = WriteAt(d.data, 0, &record, sizeof record);
      data_written = true;
    } else {
      code = WriteKeyHeader(d, key);
      d.Key(key).changed = false;
      index_written = true;
    }
    if (code != kStoreOk) return code;
  }
  if (!d.network) {
    if (data_written && (code = CommitFile(d.data)) != kStoreOk) return code;
    if (index_written && (code = CommitFile(d.index)) != kStoreOk) return code;
  }
  if (journal_written_) {
    code = TruncateAt(d.dialog, 1);
    if (code == kStoreOk && !d.network) code = CommitFile(d.dialog);
    if (code != kStoreOk) return code;
  }
  End();
  return kStoreOk;
}

void Operation::UndoInMemory(Descriptor& d) {
  for (const auto& [key, start] : headers_) RestoreFromImage(d, key, start.image);
  PagePool& pool = TheStore().pool;
  for (const auto& [key, page] : allocated_) pool.Drop(PageId{d.slot, static_cast<uint16_t>(key), page});
  if (d.save_mode) {
    for (const auto& [key, page] : changed_) pool.Drop(PageId{d.slot, static_cast<uint16_t>(key), page});
    return;
  }
  for (const Before& b : befores_) {
    const PageId id{d.slot, static_cast<uint16_t>(b.key), b.page};
    IndexPage* buffer = nullptr;
    bool fresh = false;
    if (pool.Claim(id, &buffer, &fresh) != kStoreOk) {
      pool.Drop(id);
      continue;
    }
    *buffer = b.image;
    pool.MarkDirty(id);
  }
}

StoreCode Operation::Abort(Descriptor& d, StoreCode code, StoreCode save_mode_code) {
  if (d.save_mode && files_written_) {
    End();
    // The repair reloads the headers; the undone call leaves the key
    // cursors and their switches where they stood before it.
    std::vector<KeyCursor> cursors;
    for (const KeyState& key : d.keys) cursors.push_back(key.cursor);
    const StoreCode repair = RepairFileBlock(d);
    if (repair != kStoreOk) return repair;
    for (size_t k = 0; k < d.keys.size() && k < cursors.size(); ++k) d.keys[k].cursor = cursors[k];
    return save_mode_code;
  }
  UndoInMemory(d);
  if (d.save_mode && journal_written_ && TruncateAt(d.dialog, 1) == kStoreOk && !d.network) {
    (void)CommitFile(d.dialog);
  }
  End();
  return code;
}

namespace {

// A journal that stops short of its end. The data and index files are
// written only once the journal entries that undo those writes are in the
// dialog file whole (and committed outside network use). Bytes that form no
// whole entry (a tag no entry has, zeros where the file's length reached
// the disk and its bytes did not, an entry cut off, or one naming a key,
// page or slot the file block does not have) therefore come from a journal
// write that never completed, and nothing was written to the files on
// their account: the entries before them are replayed, the rest is
// discarded.
constexpr size_t kHeaderEntrySize = 2 + 2 + kHeaderImageSize + 4;

// The index page image at bytes (tag first) as it would have been written:
// a page of the file and entries that hold a record number and a key that
// fits. key_length is the key's.
bool WholePageImage(const uint8_t* bytes, int key_length, int64_t index_pages) {
  const uint16_t count = GetLe16(bytes);
  const uint8_t* entries = bytes + 6;
  const size_t entry_size = EntrySize(key_length);
  const int32_t page = GetLeI32(entries + count * entry_size);
  if (page < 1 || page > index_pages) return false;
  for (size_t j = 0; j < count; ++j) {
    const uint8_t* e = entries + j * entry_size;
    if (GetLeI32(e) < 1 || e[8] > key_length) return false;
  }
  return true;
}

// The header image at bytes (tag first) as it would have been written: a
// header of this file block and a free link whose slot the file holds.
bool WholeHeaderImage(const Descriptor& d, const uint8_t* bytes, int64_t index_pages,
                      int64_t data_size) {
  const int key = GetLe16(bytes + 2);
  if (key > static_cast<int>(d.keys.size())) return false;
  const uint8_t* image = bytes + 4;
  const int32_t slot = GetLeI32(image);
  const int32_t link = GetLeI32(image + kHeaderImageSize);
  if (key == 0) {
    DataHeaderRecord record;
    std::memcpy(&record, image, sizeof record);
    const DataHeader header = DecodeDataHeader(record);
    if (header.record_length != d.header.record_length || header.number_of_records < 0 ||
        header.number_free < 0) {
      return false;
    }
    return link == kNoFreeLink ||
           (slot >= 1 && int64_t{slot} * d.header.record_length + 4 <= data_size);
  }
  KeyHeaderRecord record;
  std::memcpy(&record, image, sizeof record);
  if (record.page_size != d.keys[key - 1].page_size) return false;
  return link == kNoFreeLink || (slot >= 1 && slot <= index_pages);
}

// Where the whole entries lie, from the journal's start up to the end tag,
// the end of the bytes or the first bytes that form no whole entry.
std::vector<size_t> WholeEntries(const Descriptor& d, const std::vector<uint8_t>& bytes,
                                 int64_t index_pages, int64_t data_size) {
  std::vector<size_t> entries;
  const size_t n = bytes.size();
  const int keys = static_cast<int>(d.keys.size());
  for (size_t pos = 0; pos + 2 <= n;) {
    const uint8_t* entry = &bytes[pos];
    const uint16_t tag = GetLe16(entry);
    size_t size = 0;
    if (tag >= 1 && tag <= kEntriesPerPage) {
      if (pos + 4 > n) break;
      const int key = GetLe16(entry + 2);
      if (key < 1 || key > keys) break;
      const int key_length = d.keys[key - 1].key_length;
      size = 6 + size_t{tag} * EntrySize(key_length) + 8;
      if (pos + size > n || !WholePageImage(entry, key_length, index_pages)) break;
    } else if (tag == kHeaderImageTag) {
      size = kHeaderEntrySize;
      if (pos + size > n || !WholeHeaderImage(d, entry, index_pages, data_size)) break;
    } else {
      break;  // the end tag, or no entry's tag
    }
    entries.push_back(pos);
    pos += size;
  }
  return entries;
}

// Writes one whole entry back; 10180 when a write fails.
StoreCode Apply(Descriptor& d, const uint8_t* entry) {
  const uint16_t tag = GetLe16(entry);
  const int key = GetLe16(entry + 2);
  if (tag != kHeaderImageTag) {
    const size_t entries = size_t{tag} * EntrySize(d.Key(key).key_length);
    const int32_t page = GetLeI32(entry + 6 + entries);
    std::vector<uint8_t> out(kPageHeadSize + entries);
    PutLe16(out.data(), tag);
    std::memcpy(&out[2], entry + 6 + entries + 4, 4);
    std::memcpy(&out[kPageHeadSize], entry + 6, entries);
    return WriteAt(d.index, d.PageOffset(key, page), out.data(),
                   static_cast<uint32_t>(out.size())) == kStoreOk
               ? kStoreOk
               : kRepairFailed;
  }
  const uint8_t* image = entry + 4;
  const int32_t link = GetLeI32(image + kHeaderImageSize);
  const int32_t slot = GetLeI32(image);
  if (link != kNoFreeLink) {
    uint8_t link_bytes[4];
    PutLe32(link_bytes, static_cast<uint32_t>(link));
    const int64_t offset =
        key == 0 ? int64_t{slot} * d.header.record_length : d.PageOffset(key, slot);
    if (WriteAt(key == 0 ? d.data : d.index, offset, link_bytes, 4) != kStoreOk) {
      return kRepairFailed;
    }
  }
  const StoreCode code =
      key == 0 ? WriteAt(d.data, 0, image, sizeof(DataHeaderRecord))
               : WriteAt(d.index, d.Key(key).slot_offset, image, sizeof(KeyHeaderRecord));
  return code == kStoreOk ? kStoreOk : kRepairFailed;
}

// Applies the whole entries of the journal in bytes, in order.
StoreCode Replay(Descriptor& d, const std::vector<uint8_t>& bytes, int64_t index_pages,
                 int64_t data_size) {
  for (const size_t at : WholeEntries(d, bytes, index_pages, data_size)) {
    if (const StoreCode code = Apply(d, &bytes[at]); code != kStoreOk) return code;
  }
  return kStoreOk;
}

}  // namespace

StoreCode RepairFileBlock(Descriptor& d) {
  if (d.read_only) return kNoRepairReadOnly;
  TheStore().pool.DropBlock(d.slot);
  d.op = Operation{};
  const uint8_t lock_byte = 0;
  StoreCode code = WriteAt(d.dialog, 0, &lock_byte, 1);
  int64_t dialog_size = 0;
  if (code == kStoreOk) code = FileSizeOf(d.dialog, &dialog_size);
  std::vector<uint8_t> journal(dialog_size > 1 ? static_cast<size_t>(dialog_size - 1) : 0);
  if (code == kStoreOk && !journal.empty()) {
    code = ReadAt(d.dialog, 1, journal.data(), static_cast<uint32_t>(journal.size()));
  }
  int64_t index_size = 0, data_size = 0;
  if (code == kStoreOk && d.index != kNoHandle) code = FileSizeOf(d.index, &index_size);
  if (code == kStoreOk) code = FileSizeOf(d.data, &data_size);
  if (code != kStoreOk) return code;
  const int64_t index_pages =
      d.super_page_size > 0 ? index_size / d.super_page_size - 1 : 0;
  code = Replay(d, journal, index_pages, data_size);
  if (code != kStoreOk) return code;
  if ((code = LoadHeaders(d)) != kStoreOk) return code;
  // An interrupted operation may have grown the files; give them back the
  // lengths their headers describe.
  const int64_t data_length = (int64_t{d.header.number_of_records} + 1) * d.header.record_length;
  if (data_size > data_length && (code = TruncateAt(d.data, data_length)) != kStoreOk) return code;
  const int64_t index_length = (int64_t{d.super_pages} + 1) * d.super_page_size;
  if (d.index != kNoHandle && index_size > index_length &&
      (code = TruncateAt(d.index, index_length)) != kStoreOk) {
    return code;
  }
  if (!d.network) {
    if ((code = CommitFile(d.data)) != kStoreOk) return code;
    if (d.index != kNoHandle && (code = CommitFile(d.index)) != kStoreOk) return code;
  }
  code = TruncateAt(d.dialog, 1);
  if (code == kStoreOk && !d.network) code = CommitFile(d.dialog);
  return code;
}
