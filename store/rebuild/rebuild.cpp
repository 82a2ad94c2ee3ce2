// The rebuild of a file block: save file, copy phase, index phase, message file.
#include "store/rebuild/rebuild.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/heap.h"
#include "store/files/file_io.h"
#include "store/files/file_names.h"
#include "store/maintenance.h"
#include "store/pager/data_file.h"
#include "store/pager/index_format.h"

namespace {

constexpr int32_t kMaxFixedLength = 65535;
constexpr int32_t kMaxSectionLength = kMaxVariableRead;
constexpr int32_t kMaxChainSections = 2048;
constexpr uint8_t kContinuationMark = 1;
// The copy to another drive: blocks of whole 2048-byte units, at most 63488.
constexpr uint32_t kCopyUnit = 2048;
constexpr uint32_t kMaxCopyBlock = 63488;
// Message file failures: the run time's I/O error number plus 9500; a
// disk that takes no more is its "disk write error" 101.
constexpr StoreCode kMessageFileErrorBase = 9500;
constexpr uint16_t kDiskWriteError = 101;

bool InUse(const uint8_t* slot) { return GetLe32(slot) == 0; }

// The files of a rebuild (see rebuild.h).
struct RebuildFiles {
  std::string block;  // "D;I": the new file block
  std::string data, index, dialog, save, messages;
  bool separate_save = false;
};

RebuildFiles RebuildFilesOf(const std::string& name) {
  const size_t first = name.find(';');
  const std::string data = name.substr(0, first);
  std::string index = data;
  std::string save = data;
  bool separate_save = false;
  if (first != std::string::npos) {
    const size_t second = name.find(';', first + 1);
    index = name.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                : second - first - 1);
    if (second != std::string::npos && second + 1 < name.size()) {
      save = name.substr(second + 1);
      separate_save = true;
    }
  }
  const std::string block = first == std::string::npos ? data : data + ";" + index;
  const FileBlockFiles files = FileNamesOf(block);
  return {block, files.data, files.index, files.dialog,
          WithExtension(save, "SAV"), WithExtension(data, "MSG"), separate_save};
}

// A work buffer counted in the modelled heap.
class HeapBuffer {
 public:
  HeapBuffer() = default;
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  ~HeapBuffer() { Release(); }

  // Makes the buffer hold at least size bytes; false when the heap cannot.
  [[nodiscard]] bool Reserve(uint32_t size) {
    if (size <= bytes_.size()) return true;
    if (!platform::TheHeap().Take(size)) return false;
    Release();
    bytes_.assign(size, 0);
    return true;
  }
  void Release() {
    if (bytes_.empty()) return;
    platform::TheHeap().Give(static_cast<uint32_t>(bytes_.size()));
    bytes_.clear();
    bytes_.shrink_to_fit();
  }
  uint8_t* data() { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// The shared section buffer holds at least size bytes afterwards (a larger
// one is kept); false when the heap cannot give it.
// The message file of rejected records, created at the first entry.
class MessageFile {
 public:
  explicit MessageFile(std::string path) : path_(std::move(path)) {}
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;
  ~MessageFile() { (void)Close(); }

  [[nodiscard]] StoreCode Duplicate(const std::string& key, int16_t key_number,
                                    const uint8_t* record, uint32_t length) {
    return Entry("Key " + key + "\r\nwith Number " + std::to_string(key_number) +
                     " duplicate!\r\nDump follows\r\n",
                 record, length);
  }
  [[nodiscard]] StoreCode Unreadable(const uint8_t* section, uint32_t length) {
    return Entry("Data not readable\r\nDump follows\r\n", section, length);
  }
  [[nodiscard]] StoreCode Close() {
    if (handle_ == kNoHandle) return kStoreOk;
    const platform::DosStatus status = platform::Files().Close(handle_);
    handle_ = kNoHandle;
    return Checked(status);
  }

 private:
  StoreCode Entry(const std::string& lines, const uint8_t* bytes, uint32_t length) {
    if (handle_ == kNoHandle) {
      const StoreCode code = Checked(platform::Files().Create(path_, &handle_));
      if (code != kStoreOk) {
        handle_ = kNoHandle;
        return code;
      }
    }
    StoreCode code = Write(lines.data(), static_cast<uint32_t>(lines.size()));
    if (code == kStoreOk) code = Write(bytes, length);
    if (code == kStoreOk) code = Write("\r\n", 2);
    return code;
  }
  StoreCode Write(const void* bytes, uint32_t length) {
    uint32_t done = 0;
    const StoreCode code = Checked(platform::Files().Write(handle_, bytes, length, &done));
    if (code == kStoreOk && done < length) return kMessageFileErrorBase + kDiskWriteError;
    return code;
  }
  static StoreCode Checked(const platform::DosStatus& status) {
    OperationTrail()->Note(status);
    if (status.ok()) return kStoreOk;
    return static_cast<StoreCode>(kMessageFileErrorBase + status.error);
  }

  std::string path_;
  FileHandle handle_ = kNoHandle;
};

// One rebuild, fixed or variable. Run performs the steps in order; each
// step returns the code that ends the rebuild, and the first failing step
// leaves its status in failure_ for the caller.
class Rebuild {
 public:
  Rebuild(const std::string& name, int32_t slot_length, int16_t keys,
          const KeyDescriptions& descriptions, const KeyBuilder& key_builder, bool variable)
      : files_(RebuildFilesOf(name)),
        slot_length_(slot_length),
        keys_(keys),
        descriptions_(descriptions),
        key_builder_(key_builder),
        variable_(variable),
        messages_(files_.messages) {}

  void Run() {
    StoreCode code = Check();
    if (code == kStoreOk) code = SetDataFileAside();
    if (code == kStoreOk) code = CreateNewFileBlock();
    if (code == kStoreOk) code = variable_ ? CopyVariableRecords() : CopyFixedRecords();
    if (code == kStoreOk) code = DropSaveFile();
    if (code == kStoreOk) code = BuildIndexes();
    Finish(code);
  }

 private:
  // Step 1: the arguments (before any file is touched) and the section buffer.
  StoreCode Check() {
    if (!StoreInitialised()) return kNotInitialised;
    if (slot_length_ > (variable_ ? kMaxSectionLength : kMaxFixedLength)) return kSectionTooLong;
    if (slot_length_ < kMinRecordLength) return kBadRecordLength;
    if (keys_ < 0 || keys_ > kMaxKeys) return kBadNumberOfKeys;
    for (int k = 0; k < keys_; ++k) {
      const int length = descriptions_[k].key_length;
      if (length < 1 || length > kMaxKeyLength) return kKeyLengthInvalid;
    }
    if (variable_ && !ReserveSectionBuffer(static_cast<uint32_t>(slot_length_))) {
      return kNoWorkBufferMemory;
    }
    return kStoreOk;
  }

  // Step 2: the data file becomes the save file. Refused while the file
  // block is open anywhere (InUseHold); the in-use bytes are held until
  // the data file is set aside.
  StoreCode SetDataFileAside() {
    InUseHold hold;
    StoreCode code = hold.Take(FileNamesOf(files_.block));
    if (code == kStoreOk) code = RenameOrCopy();
    if (code != kStoreOk) Failed(code);
    return code;
  }

  StoreCode RenameOrCopy() {
    const platform::DosStatus renamed = platform::Files().Rename(files_.data, files_.save);
    OperationTrail()->Note(renamed);
    if (renamed.ok()) return kStoreOk;
    if (platform::Files().GetAttributes(files_.save, nullptr).ok()) return kStoreOk;
    if (!files_.separate_save) return kDataFileNotFound;
    // The save file lies on another drive: copy, then delete the data file.
    (void)DeleteFile(files_.index, OperationTrail());
    const StoreCode code = CopyDataFile();
    if (code != kStoreOk) return code;
    (void)DeleteFile(files_.data, OperationTrail());
    return kStoreOk;
  }

  // Copies D.DAT to V.SAV in blocks as large as memory allows. A copy that
  // fails is deleted, so that no partial save file is ever taken for the
  // source; the data file is left as it was.
  StoreCode CopyDataFile() {
    const uint32_t block =
        std::min(kMaxCopyBlock, platform::TheHeap().LargestFreeBlock() / kCopyUnit * kCopyUnit);
    HeapBuffer buffer;
    if (block < kCopyUnit || !buffer.Reserve(block)) return kPositionInvalid;
    FileHandle from = kNoHandle;
    FileHandle to = kNoHandle;
    StoreCode code = OpenFile(files_.data, true, &from, OperationTrail());
    if (code == kFileNotFound) return kDataFileNotFound;
    if (code == kStoreOk) code = CreateFile(files_.save, &to, OperationTrail());
    const bool created = code == kStoreOk;
    for (int64_t offset = 0; code == kStoreOk;) {
      uint32_t done = 0;
      const platform::DosStatus read =
          platform::Files().ReadAt(from, offset, buffer.data(), block, &done);
      OperationTrail()->Note(read);
      if (!read.ok()) code = TranslateDosFailure(DosService::kTransfer, read);
      if (code != kStoreOk || done == 0) break;
      code = WriteAt(to, offset, buffer.data(), done, OperationTrail());
      offset += done;
    }
    if (code == kStoreOk) code = CommitFile(to, OperationTrail());
    const StoreCode closed_to = CloseFile(&to, OperationTrail());
    (void)CloseFile(&from, OperationTrail());
    if (code == kStoreOk) code = closed_to;
    if (code != kStoreOk && created) {
      const StoreStatus failed = CurrentStatus();
      (void)DeleteFile(files_.save, OperationTrail());
      SetStatus(failed);
    }
    return code;
  }

  // Step 3: the new, empty file block, its data file marked in use from
  // its creation, open outside save mode, and the work buffers.
  StoreCode CreateNewFileBlock() {
    CreateFileBlockInUse(files_.block, slot_length_, keys_, descriptions_);
    if (!StoreOk()) return Failed();
    created_ = true;
    OpenFileBlockInUse(block_, files_.block);
    if (!StoreOk()) return Failed();
    const auto length = static_cast<uint32_t>(slot_length_);
    if (!read_.Reserve(length) || !record_.Reserve(length)) return Failed(kNoWorkBufferMemory);
    // The window takes only memory that the record buffers can do without.
    window_.Reserve(length, variable_ ? kMaxVariableRead + 2 * length : 0);
    if (variable_) writes_.Reserve(2 * length, kMaxVariableRead + 2 * length);
    const StoreCode code = OpenFile(files_.save, false, &save_, OperationTrail());
    return code == kStoreOk ? code : Failed(code);
  }

  // Step 4: slot 0 of the save file is its old header; every slot after it
  // whose first 4 bytes are 0 is a record in use. A trailing part is dropped.
  StoreCode CopyFixedRecords() {
    int32_t read = 0;
    int32_t written = 0;
    for (int64_t slot = 1;; ++slot) {
      StoreCode code = window_.Read(save_, slot * slot_length_, read_.data(), slot_length_);
      if (code == kReadError) return kStoreOk;
      if (code != kStoreOk) return Failed(code);
      ++read;
      if (InUse(read_.data())) {
        int32_t number = 0;
        AddRecord(block_, number, read_.data());
        if (!StoreOk()) return Failed();
        ++written;
      }
      if (!Progress(0, read, written, read_.data(), slot_length_)) return Failed(kRebuildAborted);
    }
  }

  // Step 5: every slot whose first 4 bytes are 0 starts a record; its chain
  // is measured first, and a chain that cannot be read whole is dumped.
  // The copies are appended to the new data file front to back: their
  // writes are gathered, and written out before each dump and at the end.
  StoreCode CopyVariableRecords() {
    SetWriteBehind(block_, &writes_);
    StoreCode code = CopyChains();
    SetWriteBehind(block_, nullptr);
    // What was copied before a failure reaches the file as well.
    const StoreCode flushed = writes_.Flush(OperationTrail());
    if (code == kStoreOk && flushed != kStoreOk) code = Failed(flushed);
    return code;
  }

  StoreCode CopyChains() {
    int32_t read = 0;
    int32_t written = 0;
    for (int64_t slot = 1;; ++slot) {
      StoreCode code = window_.Read(save_, slot * slot_length_, read_.data(), slot_length_);
      if (code == kReadError) return kStoreOk;
      if (code != kStoreOk) return Failed(code);
      if (!InUse(read_.data())) continue;
      uint32_t length = 0;
      if ((code = MeasureChain(slot, &length)) != kStoreOk) return Failed(code);
      if (length == 0) {
        if ((code = writes_.Flush(OperationTrail())) != kStoreOk) return Failed(code);
        code = messages_.Unreadable(read_.data(), slot_length_);
        if (code != kStoreOk) return Failed(code);
        continue;
      }
      if (!record_.Reserve(length)) return Failed(kNoWorkBufferMemory);
      if ((code = ReadChain(length)) != kStoreOk) return Failed(code);
      ++read;
      int32_t number = 0;
      AddVariableRecord(block_, number, record_.data(), static_cast<uint16_t>(length));
      if (!StoreOk()) return Failed();
      ++written;
      if (!Progress(0, read, written, record_.data(), length)) return Failed(kRebuildAborted);
    }
  }

  uint32_t FirstCount(const uint8_t* section) const {
    return std::min<uint32_t>(GetLe16(section + slot_length_ - 6), slot_length_ - 6);
  }
  uint32_t ContinuationCount(const uint8_t* section) const {
    return std::min<uint32_t>(GetLe16(section + slot_length_ - 6), slot_length_ - 7);
  }
  int32_t Link(const uint8_t* section) const { return GetLeI32(section + slot_length_ - 4); }

  // The length of the record whose first section (slot first) is in read_;
  // 0 for a bad chain: a section past the end of the file, a link to
  // itself or to a slot that is no continuation section, more than 2048
  // sections or 65520 bytes, or no bytes at all. A read that fails for
  // another reason is the result.
  StoreCode MeasureChain(int64_t first, uint32_t* length) {
    if (!section_.Reserve(static_cast<uint32_t>(slot_length_))) return kNoWorkBufferMemory;
    uint32_t total = FirstCount(read_.data());
    int64_t current = first;
    int32_t link = Link(read_.data());
    for (int32_t sections = 1; link != 0; ++sections) {
      if (link < 0 || link == current || sections == kMaxChainSections) return kStoreOk;
      const StoreCode code =
          window_.Read(save_, int64_t{link} * slot_length_, section_.data(), slot_length_);
      if (code == kReadError) return kStoreOk;
      if (code != kStoreOk) return code;
      if (section_.data()[0] != kContinuationMark) return kStoreOk;
      total += ContinuationCount(section_.data());
      if (total > kMaxVariableRead) return kStoreOk;
      current = link;
      link = Link(section_.data());
    }
    *length = total;
    return kStoreOk;
  }

  // Reads the measured chain of the record in read_ into record_.
  StoreCode ReadChain(uint32_t length) {
    uint32_t copied = FirstCount(read_.data());
    std::memcpy(record_.data(), read_.data(), copied);
    for (int32_t link = Link(read_.data()); link != 0 && copied < length;) {
      const StoreCode code =
          window_.Read(save_, int64_t{link} * slot_length_, section_.data(), slot_length_);
      if (code != kStoreOk) return code;
      const uint32_t count = std::min(ContinuationCount(section_.data()), length - copied);
      std::memcpy(record_.data() + copied, section_.data() + 1, count);
      copied += count;
      link = Link(section_.data());
    }
    return kStoreOk;
  }

  // Step 6: the copy (data file and new index file) is made durable before
  // the save file goes. A save file that cannot be deleted fails the
  // rebuild: left in place it would be taken for the source by the next one.
  StoreCode DropSaveFile() {
    FlushFileBlock(block_);
    if (!StoreOk()) return Failed();
    StoreCode code = CloseFile(&save_, OperationTrail());
    if (code == kStoreOk) code = DeleteFile(files_.save, OperationTrail());
    return code == kStoreOk ? code : Failed(code);
  }

  // Step 7: one pass over the new records per key, each read through the
  // window.
  StoreCode BuildIndexes() {
    const int32_t records = UsedRecords(block_);
    if (!StoreOk()) return Failed();
    for (int16_t key = 1; key <= keys_; ++key) {
      window_.Forget();
      int32_t read = 0;
      int32_t written = 0;
      for (int32_t number = 1; number <= records; ++number) {
        uint32_t length = 0;
        StoreCode code = ReadNewRecord(number, &length);
        if (code != kStoreOk) return Failed();
        if (!variable_) read = number;
        // length 0: a free slot (a removed duplicate) or a continuation.
        if (length != 0) {
          if (variable_) ++read;
          if ((code = AddRecordKey(number, key, length, &written)) != kStoreOk) return code;
        }
        // Every slot is reported; one that starts no record with its bytes.
        const uint8_t* shown = length != 0 || !variable_ ? record_.data() : read_.data();
        if (!Progress(key, read, written, shown,
                      length != 0 ? length : static_cast<uint32_t>(slot_length_))) {
          return Failed(kRebuildAborted);
        }
      }
    }
    return kStoreOk;
  }

  // Enters key of the record in record_ (number, length bytes) unless it is
  // empty; a duplicate is removed from the new file block.
  StoreCode AddRecordKey(int32_t number, int16_t key, uint32_t length, int32_t* written) {
    const std::string entry = KeyOf(record_.data(), key);
    if (entry.empty() && !TheRebuildSettings().add_empty_keys) return kStoreOk;
    AddKey(block_, key, number, entry);
    if (StoreOk()) {
      ++*written;
      return kStoreOk;
    }
    if (StoreError() == kDuplicateKey) return RemoveDuplicate(number, key, entry, length);
    return Failed();
  }

  // Reads record number of the new file block into record_; length 0 when
  // the slot starts no record in use.
  StoreCode ReadNewRecord(int32_t number, uint32_t* length) {
    SetReadWindow(block_, &window_);
    if (!StoreOk()) return StoreError();
    const StoreCode code = ReadNewRecordOf(number, length);
    SetReadWindow(block_, nullptr);
    return code;
  }
  StoreCode ReadNewRecordOf(int32_t number, uint32_t* length) {
    uint8_t* slot = variable_ ? read_.data() : record_.data();
    GetRecord(block_, number, slot);
    if (!StoreOk()) return StoreError();
    if (!InUse(slot)) return kStoreOk;
    if (!variable_) {
      *length = static_cast<uint32_t>(slot_length_);
      return kStoreOk;
    }
    uint16_t read = 0;
    GetVariableRecord(block_, number, record_.data(), read, record_.size());
    if (!StoreOk()) return StoreError();
    *length = read;
    return kStoreOk;
  }

  std::string KeyOf(const uint8_t* record, int16_t key) const {
    std::string entry = key_builder_ ? key_builder_(record, key) : std::string();
    if (entry.size() > size_t{kMaxKeyLength}) entry.resize(kMaxKeyLength);
    return entry;
  }

  // A record whose key collides under key (an index without duplicates):
  // dumped, its entries under the keys before taken out, and deleted.
  StoreCode RemoveDuplicate(int32_t number, int16_t key, const std::string& entry,
                            uint32_t length) {
    StoreCode code = messages_.Duplicate(entry, key, record_.data(), length);
    if (code != kStoreOk) return Failed(code);
    window_.Forget();  // the record's slots change
    for (int16_t earlier = 1; earlier < key; ++earlier) {
      const std::string earlier_entry = KeyOf(record_.data(), earlier);
      if (earlier_entry.empty() && !TheRebuildSettings().add_empty_keys) continue;
      DeleteKey(block_, earlier, number, earlier_entry);
      if (!StoreOk()) return Failed();
    }
    if (variable_) {
      DeleteVariableRecord(block_, number);
    } else {
      DeleteRecord(block_, number);
    }
    return StoreOk() ? StoreError() : Failed();
  }

  bool Progress(int16_t key, int32_t read, int32_t written, const uint8_t* record,
                uint32_t length) {
    const RebuildProgress& progress = TheRebuildSettings().progress;
    return !progress || progress(key, read, written, record, static_cast<uint16_t>(length));
  }

  // Keeps the status of the first failure (with code, when given, as its
  // code) for the end of the rebuild.
  StoreCode Failed(StoreCode code = kStoreOk) {
    if (code == kStoreOk) code = StoreError();
    if (failure_.ok) {
      failure_ = CurrentStatus();
      failure_.ok = false;
      failure_.error = code;
    }
    return code;
  }

  // Step 8 and every failure: close the save file, release the buffers,
  // close the message file and the new file block. The new data file's
  // in-use byte is cleared by the close of a rebuild that succeeded and set
  // again after one that failed.
  void Finish(StoreCode code) {
    (void)CloseFile(&save_, OperationTrail());
    read_.Release();
    record_.Release();
    section_.Release();
    window_.Release();
    writes_.Release();
    if (const StoreCode closed = messages_.Close(); code == kStoreOk && closed != kStoreOk) {
      code = Failed(closed);
    }
    if (!block_.IsNil()) {
      CloseFileBlock(block_);
      if (code == kStoreOk && !StoreOk()) code = Failed();
      if (!block_.IsNil()) DiscardFileBlock(block_);
    }
    if (code != kStoreOk && created_) MarkDataFileInUse();
    StoreStatus end;
    if (code != kStoreOk) {
      end = failure_;
      end.ok = false;
      end.error = code;
    }
    SetStatus(end);
  }

  void MarkDataFileInUse() {
    FileHandle data = kNoHandle;
    if (OpenFile(files_.data, false, &data, OperationTrail()) != kStoreOk) return;
    const uint8_t in_use = 1;
    (void)WriteAt(data, kInUseOffset, &in_use, 1, OperationTrail());
    (void)CommitFile(data, OperationTrail());
    (void)CloseFile(&data, OperationTrail());
  }

  const RebuildFiles files_;
  const int32_t slot_length_;
  const int16_t keys_;
  const KeyDescriptions& descriptions_;
  const KeyBuilder& key_builder_;
  const bool variable_;
  MessageFile messages_;
  FileBlock block_;
  FileHandle save_ = kNoHandle;
  bool created_ = false;
  HeapBuffer read_;     // one slot of the save file, or of the new file
  HeapBuffer record_;   // one whole record
  HeapBuffer section_;  // a continuation section while a chain is followed
  ReadWindow window_;   // the save file while copying, then the new data file
  WriteBehind writes_;  // the new data file while copying
  StoreStatus failure_;
};

}  // namespace

void RebuildFileBlock(const std::string& name, int32_t record_length, int16_t keys,
                      const KeyDescriptions& descriptions, const KeyBuilder& key_builder) {
  SetStatus(StoreStatus{});
  Rebuild(name, record_length, keys, descriptions, key_builder, false).Run();
}

void RebuildVariableFileBlock(const std::string& name, int32_t section_length, int16_t keys,
                              const KeyDescriptions& descriptions,
                              const KeyBuilder& key_builder) {
  SetStatus(StoreStatus{});
  Rebuild(name, section_length, keys, descriptions, key_builder, true).Run();
}
