// Scratch files, the store walk and the template file block of the fuzz targets.
#include "fuzz/fuzz_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/heap.h"

namespace fuzz {
namespace fs = std::filesystem;

// The template deletes every ninth record again, 10 of the 90, so 80 entries remain in key 1,
// still above 62.
constexpr int kTemplateRecords = 90;  // above 62 entries: key 1 splits its root
constexpr int kMaxWalk = 1 << 20;     // entries per key; a longer walk is a loop

const std::string& ScratchDir() {
  // Kept on the heap so that it outlives the exit handler that removes it.
  static const std::string* const dir = [] {
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("qx-fuzz-" + std::to_string(random()));
    fs::create_directories(path);
    // The handler calls ScratchDir again; by then the static is set, so it gets the same path. The
    // error_code overload keeps a failed removal from throwing during exit.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchDir(), ignored);
    });
    return new std::string(path.string());
  }();
  return *dir;
}

void WriteFile(const std::string& path, const void* bytes, size_t size) {
  // Binary mode keeps the bytes untranslated, and trunc drops the rest of a longer earlier file at
  // the same path.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes.data(), bytes.size());
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void StartSmallStore() {
  ResetStoreForTests();
  platform::TheHeap().Reset(platform::TheHeap().capacity());
  (void)InitStore(0, kBufferLimitFlag);
}

void WalkFileBlock(FileBlock handle, int64_t data_file_size) {
  for (int16_t key = 1; key <= kKeyDescriptions; ++key) {
    (void)UsedKeys(handle, key);
    // UsedKeys is called for its error alone: the first key number the file block lacks ends the
    // loop.
    if (StoreError() == kInvalidKeyNumber) break;
    ClearKey(handle, key);
    int32_t record = 0;
    std::string entry;
    // record and entry carry the position from one NextKey call to the next. The step limit ends
    // the walk when damaged index pages link in a circle.
    for (int steps = 0; steps < kMaxWalk; ++steps) {
      NextKey(handle, key, record, entry);
      if (!StoreOk()) break;
    }
    // A lookup of the last key seen, and one step back from it.
    FindKey(handle, key, record, entry);
    PrevKey(handle, key, record, entry);
  }
  const int32_t length = RecordLength(handle);
  if (!StoreOk() || length <= 0) return;
  // The division rounds down and the loop below includes slots itself, so a partial last slot is
  // tried too: 1000 bytes at length 64 give 15, and records 0..15 are read.
  const int64_t slots = data_file_size / length;
  std::vector<uint8_t> buffer(kReadCapacity);
  // GetRecord is given no buffer size, so the buffer must hold a whole record. Above 1 MiB it
  // stays empty, which turns the fixed reads off.
  std::vector<uint8_t> fixed(length <= (1 << 20) ? length : 0);
  const bool variable = AllocVariableBuffer(handle);
  for (int32_t record = 0; record <= slots && record < 4096; ++record) {
    if (variable) {
      uint16_t read = 0;
      GetVariableRecord(handle, record, buffer.data(), read, kReadCapacity);
    }
    if (!fixed.empty()) GetRecord(handle, record, fixed.data());
  }
  if (variable) FreeVariableBuffer();
}

std::string TemplateKey(const void* record, int16_t key_number) {
  const auto* bytes = static_cast<const char*>(record);
  return std::string(bytes + 4 * key_number, kTemplateKeyLength);
}

KeyDescriptions TemplateKeys() {
  KeyDescriptions keys{};
  for (int i = 0; i < kTemplateKeys; ++i) keys[i] = KeyDescription{kTemplateKeyLength, true};
  return keys;
}

// Both numbers stay at three digits, which keeps each key at 4 characters. Record 40 gets K103
// (shared with record 3), J107 and ten 'o', 22 bytes in all. The longest records have 101 bytes,
// more than one section.
std::string TemplateRecord(int n) {
  std::string record(4, '\0');  // a record in use
  record += "K" + std::to_string(100 + n % 37);  // key 1: 4 characters, duplicates
  record += "J" + std::to_string(100 + n % 11);  // key 2
  record += std::string(static_cast<size_t>(n * 7 % 90), static_cast<char>('a' + n % 26));
  return record;
}

bool BuildTemplate(const std::string& base) {
  CreateFileBlock(base, kSection, kTemplateKeys, TemplateKeys());
  if (!StoreOk()) return false;
  FileBlock handle;
  OpenFileBlock(handle, base, false, false, true, false);
  if (!StoreOk() || !AllocVariableBuffer(handle)) return false;
  bool ok = true;
  for (int n = 1; n <= kTemplateRecords && ok; ++n) {
    const std::string record = TemplateRecord(n);
    int32_t number = 0;
    AddVariableRecord(handle, number, record.data(), static_cast<uint16_t>(record.size()));
    for (int16_t key = 1; key <= kTemplateKeys && StoreOk(); ++key) {
      AddKey(handle, key, number, TemplateKey(record.data(), key));
    }
    // Some records go again, so the free chains are not empty.
    if (StoreOk() && n % 9 == 0) {
      // Keys repeat, so the record number goes along with the key: templates 9 and 46 both have
      // K109.
      DeleteKey(handle, 2, number, TemplateKey(record.data(), 2));
      if (StoreOk()) DeleteVariableRecord(handle, number);
      if (StoreOk()) DeleteKey(handle, 1, number, TemplateKey(record.data(), 1));
    }
    ok = StoreOk();
  }
  FreeVariableBuffer();
  CloseFileBlock(handle);
  // ok keeps a failure from the loop, whatever status the calls after it leave; StoreOk adds a
  // failed close.
  return ok && StoreOk();
}

}  // namespace fuzz
