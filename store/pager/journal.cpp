// The save-mode unit of change with its journal, and the repair.
#include "store/pager/journal.h"

#include <algorithm>
#include <cstring>

#include "store/files/file_io.h"
#include "store/files/write_behind.h"
#include "store/pager/pager.h"

namespace {

void PutHeaderImage(const Pager& d, int key, uint8_t* image) {
  std::memset(image, 0, kHeaderImageSize);
  if (key == 0) {
    const DataHeaderRecord record = EncodeDataHeader(d.header);
    std::memcpy(image, &record, sizeof record);
  } else {
    const KeyHeaderRecord record = EncodeKeyHeader(d.keys[key - 1]);
    std::memcpy(image, &record, sizeof record);
  }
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

void Unit::Reset(const Pager& d) {
  Discard();
  started_ = true;
  disk_records_ = d.header.number_of_records;
  disk_super_pages_ = d.super_pages;
}

void Unit::Discard() {
  started_ = false;
  files_written_ = false;
  journal_written_ = false;
  journal_unsynced_ = false;
  holds_data_ = false;
  journal_end_ = 1;
  befores_.clear();
  before_pages_.clear();
  allocated_.clear();
  freed_pages_.clear();
  changed_.clear();
  changed_set_.clear();
  held_.clear();
  headers_.clear();
  taken_.clear();
  overwritten_.clear();
  overwritten_journalled_ = 0;
  freed_slots_.clear();
  ResetCall();
}

void Unit::ResetCall() {
  call_files_written_ = false;
  call_held_ = held_.size();
  call_keys_.clear();
  call_befores_.clear();
  call_allocated_.clear();
  call_taken_.clear();
}

void Unit::BeginCall(Pager& d) {
  if (!started_) Reset(d);
  ResetCall();
  call_header_ = d.header;
  call_header_changed_ = d.header_changed;
  call_super_pages_ = d.super_pages;
  for (const KeyState& key : d.keys) {
    call_keys_.push_back(KeyCheckpoint{key.first_free, key.number_free, key.tree, key.changed});
  }
}

void Unit::TouchHeader(const Pager& d, int key) {
  if (!d.save_mode || headers_.count(key) != 0) return;
  PutHeaderImage(d, key, headers_[key].image);
}

void Unit::NoteTaken(int key, int32_t slot, int32_t link) {
  taken_.push_back(Taken{key, slot, link});
  call_taken_.insert(key);
}

void Unit::NoteFreedSlot(const Pager& d, int32_t slot, int32_t original) {
  if (!d.save_mode) return;
  freed_slots_.insert(slot);
  if (SlotOnDisk(slot)) overwritten_.emplace_back(slot, original);
}

bool Unit::KnowsPage(int key, int32_t page) const {
  const uint64_t id = PageKey(key, page);
  return call_befores_.count(id) != 0 || call_allocated_.count(id) != 0;
}

void Unit::NoteBefore(const Pager& d, int key, int32_t page, const IndexPage& image) {
  const uint64_t id = PageKey(key, page);
  call_befores_.emplace(id, image);
  if (!d.save_mode || before_pages_.count(id) != 0 || allocated_.count(id) != 0) return;
  before_pages_.insert(id);
  befores_.push_back(Before{key, page, image});
}

void Unit::NoteAllocated(int key, int32_t page) {
  allocated_.insert(PageKey(key, page));
  call_allocated_.insert(PageKey(key, page));
}

void Unit::NoteChanged(const Pager& d, int key, int32_t page) {
  if (d.save_mode && changed_set_.insert(PageKey(key, page)).second) {
    changed_.emplace_back(key, page);
  }
}

StoreCode Unit::GrowIndex(Pager& d) {
  if (d.save_mode) {
    // Written with the unit (ExtendIndex).
    ++d.super_pages;
    return kStoreOk;
  }
  std::vector<uint8_t> zeros(d.super_page_size, 0);
  files_written_ = call_files_written_ = true;
  const StoreCode code = WriteAt(d.index, (int64_t{d.super_pages} + 1) * d.super_page_size,
                                 zeros.data(), d.super_page_size, d.trail);
  if (code == kStoreOk) ++d.super_pages;
  return code;
}

StoreCode Unit::ExtendIndex(Pager& d) {
  if (d.index == kNoHandle || d.super_pages == disk_super_pages_) return kStoreOk;
  const int64_t size = d.super_page_size;
  StoreCode code = kStoreOk;
  if (d.super_pages < disk_super_pages_) {
    // A call that grew the file early was undone.
    code = TruncateAt(d.index, (int64_t{d.super_pages} + 1) * size, d.trail);
  } else {
    std::vector<uint8_t> zeros(size_t(d.super_pages - disk_super_pages_) * size, 0);
    code = WriteAt(d.index, (int64_t{disk_super_pages_} + 1) * size, zeros.data(),
                   static_cast<uint32_t>(zeros.size()), d.trail);
  }
  if (code == kStoreOk) disk_super_pages_ = d.super_pages;
  return code;
}

StoreCode Unit::Write(Pager& d, FileKind file, int64_t offset, const void* bytes,
                      uint32_t count) {
  if (!d.save_mode) {
    files_written_ = call_files_written_ = true;
    if (file == FileKind::kData && d.write_behind != nullptr) {
      return d.write_behind->Write(d.data, offset, bytes, count, d.trail);
    }
    return WriteAt(file == FileKind::kData ? d.data : d.index, offset, bytes, count, d.trail);
  }
  if (!started_) Reset(d);
  const auto* p = static_cast<const uint8_t*>(bytes);
  held_.push_back(HeldWrite{file, offset, std::vector<uint8_t>(p, p + count)});
  if (file == FileKind::kData) holds_data_ = true;
  return kStoreOk;
}

std::optional<int32_t> Unit::PendingLink(int64_t offset) const {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->file == FileKind::kIndex && it->offset == offset && it->bytes.size() == 4) {
      return GetLeI32(it->bytes.data());
    }
  }
  return std::nullopt;
}

StoreCode Unit::ReadData(const Pager& d, int64_t offset, void* buffer, uint32_t count) const {
  if (!holds_data_) return ReadAt(d.data, offset, buffer, count, d.trail);
  auto* out = static_cast<uint8_t*>(buffer);
  const int64_t disk_end = (int64_t{disk_records_} + 1) * d.header.record_length;
  const int64_t on_disk = std::clamp<int64_t>(disk_end - offset, 0, count);
  if (on_disk > 0) {
    const StoreCode code = ReadAt(d.data, offset, out, static_cast<uint32_t>(on_disk), d.trail);
    if (code != kStoreOk) return code;
  }
  std::memset(out + on_disk, 0, count - on_disk);
  const int64_t end = offset + count;
  int64_t held_end = disk_end;
  for (const HeldWrite& w : held_) {
    if (w.file != FileKind::kData) continue;
    const int64_t w_end = w.offset + static_cast<int64_t>(w.bytes.size());
    held_end = std::max(held_end, w_end);
    const int64_t from = std::max(offset, w.offset);
    const int64_t to = std::min(end, w_end);
    if (from < to) std::memcpy(out + (from - offset), &w.bytes[from - w.offset], to - from);
  }
  // Past the end of the file as the unit has grown it: a short read.
  return end > held_end ? kReadError : kStoreOk;
}

void Unit::AppendHeaderImage(const uint8_t* image, int key, int32_t link) {
  Append16(pending_bytes_, kHeaderImageTag);
  Append16(pending_bytes_, static_cast<uint16_t>(key));
  pending_bytes_.insert(pending_bytes_.end(), image, image + kHeaderImageSize);
  Append32(pending_bytes_, link);
}

StoreCode Unit::MakeDurable(Pager& d) {
  // What counts as journalled changes only once the entries are written.
  const std::vector<Before> befores = befores_;
  const std::vector<Taken> taken = taken_;
  const std::map<int, HeaderStart> headers = headers_;
  const size_t overwritten = overwritten_journalled_;
  const auto rollback = [&] {
    befores_ = befores;
    taken_ = taken;
    headers_ = headers;
    overwritten_journalled_ = overwritten;
  };
  pending_bytes_.clear();
  for (Before& b : befores_) {
    if (b.journalled) continue;
    b.journalled = true;
    if (b.image.count == 0) continue;
    const int key_length = d.Key(b.key).key_length;
    std::vector<uint8_t> page(d.Key(b.key).page_size);
    const uint32_t used = EncodePage(b.image, key_length, page.data());
    Append16(pending_bytes_, b.image.count);
    Append16(pending_bytes_, static_cast<uint16_t>(b.key));
    Append16(pending_bytes_, 0);
    pending_bytes_.insert(pending_bytes_.end(), page.begin() + kPageHeadSize, page.begin() + used);
    Append32(pending_bytes_, b.page);
    Append32(pending_bytes_, b.image.child0);
  }
  // The first slot a unit takes from a chain goes with the header's
  // starting image; every further one gets an image of its own, as does
  // every data slot whose first bytes a free link overwrote. They come
  // before the starting images, which are replayed last.
  for (Taken& t : taken_) {
    if (t.journalled) continue;
    t.journalled = true;
    HeaderStart& start = headers_[t.key];
    if (!start.journalled && start.link == kNoFreeLink) {
      start.link = t.link;
      continue;
    }
    uint8_t image[kHeaderImageSize];
    std::memcpy(image, start.image, kHeaderImageSize);
    PutLe32(image, static_cast<uint32_t>(t.slot));
    AppendHeaderImage(image, t.key, t.link);
  }
  for (; overwritten_journalled_ < overwritten_.size(); ++overwritten_journalled_) {
    const auto [slot, original] = overwritten_[overwritten_journalled_];
    uint8_t image[kHeaderImageSize];
    std::memcpy(image, headers_[0].image, kHeaderImageSize);
    PutLe32(image, static_cast<uint32_t>(slot));
    AppendHeaderImage(image, 0, original);
  }
  bool fresh = !pending_bytes_.empty();
  for (const auto& entry : headers_) fresh = fresh || !entry.second.journalled;
  if (fresh) {
    for (auto& [key, start] : headers_) {
      AppendHeaderImage(start.image, key, start.link);
      start.journalled = true;
    }
    journal_written_ = true;
    const StoreCode code = WriteAt(d.dialog, journal_end_, pending_bytes_.data(),
                                   static_cast<uint32_t>(pending_bytes_.size()), d.trail);
    if (code != kStoreOk) {
      rollback();
      return code;
    }
    journal_end_ += static_cast<int64_t>(pending_bytes_.size());
    pending_bytes_.clear();
    journal_unsynced_ = true;
  }
  if (d.network || !journal_unsynced_) return kStoreOk;
  const StoreCode code = CommitFile(d.dialog, d.trail);
  if (code == kStoreOk) journal_unsynced_ = false;
  return code;
}

StoreCode Unit::WriteBack(Pager& d, int key, int32_t page, const IndexPage& image) {
  if (d.save_mode && pending()) {
    StoreCode code = MakeDurable(d);
    if (code == kStoreOk) code = ExtendIndex(d);
    files_written_ = call_files_written_ = true;
    if (code != kStoreOk) return code;
  }
  return WritePageToFile(d, key, page, image);
}

StoreCode Unit::WriteOut(Pager& d) {
  if (!d.save_mode || !pending()) {
    Discard();
    return kStoreOk;
  }
  StoreCode code = MakeDurable(d);
  if (code != kStoreOk) return code;
  files_written_ = true;
  bool data_written = false;
  bool index_written = false;
  if ((code = ExtendIndex(d)) != kStoreOk) return code;
  // Writes that follow each other in one file (the sections of a record
  // appended in turn) go out as one.
  for (size_t i = 0; i < held_.size();) {
    const HeldWrite& w = held_[i];
    std::vector<uint8_t> run = w.bytes;
    for (++i; i < held_.size() && held_[i].file == w.file &&
              held_[i].offset == w.offset + static_cast<int64_t>(run.size());
         ++i) {
      run.insert(run.end(), held_[i].bytes.begin(), held_[i].bytes.end());
    }
    const bool data = w.file == FileKind::kData;
    code = WriteAt(data ? d.data : d.index, w.offset, run.data(), static_cast<uint32_t>(run.size()), d.trail);
    if (code != kStoreOk) return code;
    (data ? data_written : index_written) = true;
  }
  PagePool& pool = *d.pool;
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
      code = WriteDataHeader(d, d.header);
      data_written = true;
    } else {
      code = WriteKeyHeader(d, key);
      d.Key(key).changed = false;
      index_written = true;
    }
    if (code != kStoreOk) return code;
  }
  // The two flushes do not depend on each other: they run at once.
  if (!d.network &&
      (code = CommitFiles({data_written ? d.data : kNoHandle, index_written ? d.index : kNoHandle},
                          d.trail)) != kStoreOk) {
    return code;
  }
  if (journal_written_) {
    code = TruncateAt(d.dialog, 1, d.trail);
    if (code == kStoreOk && !d.network) code = CommitFile(d.dialog, d.trail);
    if (code != kStoreOk) return code;
  }
  Discard();
  return kStoreOk;
}

StoreCode Unit::Unlock(Pager& d) {
  if (!locked_) return kStoreOk;
  const StoreCode code = WriteOut(d);
  if (code == kStoreOk) locked_ = false;
  return code;
}

StoreCode Unit::EndEarly(Pager& d) { return WriteOut(d); }

void Unit::UndoCall(Pager& d) {
  d.header = call_header_;
  d.header_changed = call_header_changed_;
  for (size_t k = 0; k < call_keys_.size() && k < d.keys.size(); ++k) {
    KeyState& key = d.keys[k];
    const KeyCheckpoint& saved = call_keys_[k];
    key.first_free = saved.first_free;
    key.number_free = saved.number_free;
    key.tree = saved.tree;
    key.changed = saved.changed;
  }
  if (d.save_mode) {
    d.super_pages = call_super_pages_;
    held_.resize(call_held_);
  }
  PagePool& pool = *d.pool;
  const auto id_of = [&](uint64_t page_key) {
    return PageId{d.slot, static_cast<uint16_t>(page_key >> 32), static_cast<int32_t>(page_key)};
  };
  for (uint64_t page_key : call_allocated_) pool.Drop(id_of(page_key));
  // A unit of its own left the files as they were: its pages are read
  // again. Inside a locked unit (or outside save mode) the pool holds the
  // unit's changes, so each page gets back its state from before the call.
  const bool reread = d.save_mode && !locked_;
  for (const auto& [page_key, image] : call_befores_) {
    const PageId id = id_of(page_key);
    IndexPage* buffer = nullptr;
    bool fresh = false;
    if (reread || pool.Claim(id, &d, &buffer, &fresh) != kStoreOk) {
      pool.Drop(id);
      continue;
    }
    *buffer = image;
    pool.MarkDirty(id);
    NoteChanged(d, id.key, id.page);
  }
  ResetCall();
}

StoreCode Unit::EndCall(Pager& d, StoreCode code, StoreCode save_mode_code) {
  if (code == kStoreOk) {
    if (!d.save_mode) {
      Discard();
      return kStoreOk;
    }
    if (locked_) {
      ResetCall();
      return kStoreOk;
    }
    code = WriteOut(d);
    if (code == kStoreOk) return kStoreOk;
  }
  if (d.save_mode && !locked_ && files_written_) {
    Discard();
    // The repair reloads the headers; the key cursors, kept above the
    // pager, stay where they stood before the undone call.
    const StoreCode repair = RepairFileBlock(d);
    if (repair != kStoreOk) return repair;
    return save_mode_code;
  }
  const bool written = d.save_mode && call_files_written_;
  UndoCall(d);
  if (!d.save_mode) {
    Discard();
  } else if (!locked_) {
    if (journal_written_ && TruncateAt(d.dialog, 1, d.trail) == kStoreOk && !d.network) {
      (void)CommitFile(d.dialog, d.trail);
    }
    Discard();
  }
  return written ? save_mode_code : code;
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
bool WholeHeaderImage(const Pager& d, const uint8_t* bytes, int64_t index_pages,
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
std::vector<size_t> WholeEntries(const Pager& d, const std::vector<uint8_t>& bytes,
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
StoreCode Apply(Pager& d, const uint8_t* entry) {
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
                   static_cast<uint32_t>(out.size()), d.trail) == kStoreOk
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
    if (WriteAt(key == 0 ? d.data : d.index, offset, link_bytes, 4, d.trail) != kStoreOk) {
      return kRepairFailed;
    }
  }
  const StoreCode code =
      key == 0 ? WriteAt(d.data, 0, image, sizeof(DataHeaderRecord), d.trail)
               : WriteAt(d.index, d.Key(key).slot_offset, image, sizeof(KeyHeaderRecord), d.trail);
  return code == kStoreOk ? kStoreOk : kRepairFailed;
}

// Applies the whole entries of the journal in bytes, in order.
StoreCode Replay(Pager& d, const std::vector<uint8_t>& bytes, int64_t index_pages,
                 int64_t data_size) {
  for (const size_t at : WholeEntries(d, bytes, index_pages, data_size)) {
    if (const StoreCode code = Apply(d, &bytes[at]); code != kStoreOk) return code;
  }
  return kStoreOk;
}

}  // namespace

StoreCode RepairFileBlock(Pager& d) {
  if (d.read_only) return kNoRepairReadOnly;
  DropPages(d);
  d.unit.Discard();
  const uint8_t lock_byte = 0;
  StoreCode code = WriteAt(d.dialog, 0, &lock_byte, 1, d.trail);
  int64_t dialog_size = 0;
  if (code == kStoreOk) code = FileSizeOf(d.dialog, &dialog_size, d.trail);
  std::vector<uint8_t> journal(dialog_size > 1 ? static_cast<size_t>(dialog_size - 1) : 0);
  if (code == kStoreOk && !journal.empty()) {
    code = ReadAt(d.dialog, 1, journal.data(), static_cast<uint32_t>(journal.size()), d.trail);
  }
  int64_t index_size = 0, data_size = 0;
  if (code == kStoreOk && d.index != kNoHandle) code = FileSizeOf(d.index, &index_size, d.trail);
  if (code == kStoreOk) code = FileSizeOf(d.data, &data_size, d.trail);
  if (code != kStoreOk) return code;
  const int64_t index_pages =
      d.super_page_size > 0 ? index_size / d.super_page_size - 1 : 0;
  code = Replay(d, journal, index_pages, data_size);
  if (code != kStoreOk) return code;
  if ((code = LoadHeaders(d)) != kStoreOk) return code;
  // An interrupted operation may have grown the files; give them back the
  // lengths their headers describe.
  const int64_t data_length = (int64_t{d.header.number_of_records} + 1) * d.header.record_length;
  if (data_size > data_length && (code = TruncateAt(d.data, data_length, d.trail)) != kStoreOk) return code;
  const int64_t index_length = (int64_t{d.super_pages} + 1) * d.super_page_size;
  if (d.index != kNoHandle && index_size > index_length &&
      (code = TruncateAt(d.index, index_length, d.trail)) != kStoreOk) {
    return code;
  }
  if (!d.network && (code = FlushFiles(d)) != kStoreOk) return code;
  code = TruncateAt(d.dialog, 1, d.trail);
  if (code == kStoreOk && !d.network) code = CommitFile(d.dialog, d.trail);
  return code;
}
