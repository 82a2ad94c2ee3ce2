// Moving an installation's files: the per-file skip tests, the progress
// window, and the copy with its disk-full stop.
#include "setup/file_transfer.h"

#include <algorithm>
#include <memory>

#include "platform/file_mode.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/paths.h"
#include "setup/setup_block.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace setup {

namespace {

constexpr uint8_t kTransferWindowAttribute = 0x4F;  // bright white on red

// The copy buffer, counted in the modelled heap while it lives.
class CopyBuffer {
 public:
  CopyBuffer()
      : size_(std::min(kCopyBufferSize, platform::TheHeap().LargestFreeBlock())) {
    if (size_ > 0 && platform::TheHeap().Take(size_)) {
      bytes_ = std::make_unique<uint8_t[]>(size_);
    } else {
      size_ = 0;
    }
  }
  ~CopyBuffer() {
    if (bytes_) platform::TheHeap().Give(size_);
  }
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;

  uint8_t* bytes() { return bytes_.get(); }
  uint32_t size() const { return size_; }

 private:
  uint32_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace

std::array<std::string, kInstallationFileCount> InstallationFiles(
    std::string_view product_word) {
  const std::string word(product_word);
  return {word + ".CFG", word + ".EXE", std::string(kSetupProgramName) + ".EXE", word + ".DAT",
          word + ".IDX", word + "U.DAT", word + "U.IDX"};
}

void TransferFiles(const std::string& old_directory,
                   const std::string& new_directory) {
  for (const std::string& name : InstallationFiles(ProductWord())) {
    TransferFile(name, old_directory, new_directory);
  }
}

void TransferFile(const std::string& name, const std::string& old_directory,
                  const std::string& new_directory) {
  const std::string source = old_directory + name;
  if (!platform::FileExists(source)) return;
  const std::string target = new_directory + name;
  const platform::SameFileResult same = platform::SameFile(source, target);
  if (same.same || same.error != 0) return;

  support::ShowMessageWindow(kTransferWindowAttribute, "Transferring File: " + name);
  MoveFile(source, target);
}

void MoveFile(const std::string& source, const std::string& target) {
  if (CopyFile(source, target)) RemoveFile(source);
}

bool CopyFile(const std::string& source, const std::string& target) {
  CopyBuffer buffer;
  if (buffer.size() == 0) return false;

  platform::FileService& files = platform::Files();
  platform::FileHandle in = platform::kNoHandle;
  if (!files.Open(source, platform::Access::kReadOnly, true, &in).ok()) {
    return false;
  }
  // A target that cannot be created takes no bytes: the first non-empty
  // block then ends the program like a full disk.
  platform::FileHandle out = platform::kNoHandle;
  const bool created = files.Create(target, &out).ok();
  // A copy that did not finish never stays beside its intact original,
  // where a later move back would take it for the file.
  auto discard_target = [&] {
    if (!created) return;
    (void)files.Close(out);
    (void)files.Delete(target);
  };

  bool copied = created;
  uint32_t read = 0;
  do {
    if (!files.Read(in, buffer.bytes(), buffer.size(), &read).ok()) {
      copied = false;
      break;
    }
    uint32_t written = 0;
    if (created && read > 0) {
      if (!files.Write(out, buffer.bytes(), read, &written).ok()) written = 0;
    }
    if (written < read) {
      (void)files.Close(in);
      discard_target();
      support::AbortProgram("Disk full trying to copying from " + source +
                            " to " + target);
    }
  } while (read == buffer.size());
  (void)files.Close(in);

  // The copy, its permissions and its name are on the disk before the
  // caller removes the source: a power loss then leaves one of the two.
  copied = copied && platform::CopyPermissions(source, target) &&
           files.Commit(out).ok();
  if (!copied) {
    discard_target();
    return false;
  }
  if (!files.Close(out).ok() ||
      !files.CommitDirectory(platform::DirectoryPart(target)).ok()) {
    (void)files.Delete(target);
    return false;
  }
  return true;
}

void RemoveFile(const std::string& path) {
  platform::FileService& files = platform::Files();
  // Opened for reading: the host refuses to open a running program (the
  // setup program itself) for writing, yet lets it be deleted, as DOS did.
  // The read-only attribute is tested on its own below.
  platform::FileHandle handle = platform::kNoHandle;
  if (!files.Open(path, platform::Access::kReadOnly, true, &handle).ok()) {
    return;
  }
  (void)files.Close(handle);
  if (platform::IsReadOnly(path)) return;
  (void)files.Delete(path);
}

}  // namespace setup
