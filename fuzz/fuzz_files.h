// Shared by the fuzz targets and their corpus generator: a scratch
// directory, whole-file reads and writes, the store started small, the walk
// over an open file block, and the small valid file block the seeds and the
// journal target start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/store.h"

namespace fuzz {

// Small sections and short keys keep the seed files at a few KB.
constexpr int32_t kSection = 64;
constexpr int16_t kTemplateKeys = 2;
constexpr uint8_t kTemplateKeyLength = 4;
constexpr uint32_t kReadCapacity = 3376;  // the mail program's record buffer

// A directory of this process, removed at exit.
const std::string& ScratchDir();

void WriteFile(const std::string& path, const void* bytes, size_t size);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // empty when missing
void RemoveFile(const std::string& path);

// Forgets every store state and starts the store single user with the
// minimum pool of 8 buffers, so that page eviction and reloading run too.
void StartSmallStore();

// Walks every key of an open file block from the first entry with NextKey
// to its end and reads every slot as a variable record (and as a fixed
// record) within the data file's size. Results are not checked: the walk
// must only end and stay inside its buffers.
void WalkFileBlock(FileBlock handle, int64_t data_file_size);

// The key builder of the template's records: keys are bytes 4.. and 8.. of
// the record, kTemplateKeyLength long.
std::string TemplateKey(const void* record, int16_t key_number);
KeyDescriptions TemplateKeys();

// Creates the template file block at base (no extension): kSection-byte
// sections, two keys with duplicates, records enough for a two-level tree
// in key 1. Closed on return; false when the store refused something.
[[nodiscard]] bool BuildTemplate(const std::string& base);

// The record of template number n (1..).
std::string TemplateRecord(int n);

}  // namespace fuzz
