// Holding the old directory's mail file set through a move, and removing
// its dialog files afterwards.
#include "setup/mail_file_hold.h"

#include <array>

#include "mail/startup.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "setup/setup_block.h"
#include "store/file_names.h"
#include "store/store.h"

namespace setup {
namespace {

constexpr uint8_t kSingleUser = 0;

// The message file block and the user file block, while held.
std::array<FileBlock, 2> held;

std::array<std::string, 2> FileBlockNames(const std::string& directory) {
  return {directory + ProductWord(), directory + ProductWord() + "U"};
}

// Another program holds the file block: a mail program in single user use
// keeps it to itself, one in network use shares it with its stations only.
bool HeldElsewhere() {
  return StoreError() == kLockPreventsOpen ||
         (StoreError() == kAccessNotPossible &&
          StoreDosError() == platform::kDosLockViolation);
}

}  // namespace

std::string HoldMailFiles(const std::string& directory) {
  mail::StartStore(kSingleUser);
  const std::array<std::string, 2> names = FileBlockNames(directory);
  for (size_t i = 0; i < names.size(); ++i) {
    OpenFileBlock(held[i], names[i], false, false, true, false);
    if (StoreOk() || StoreError() == kFileNotFound) continue;
    const std::string reason =
        HeldElsewhere()
            ? "are in use at another workstation or program"
            : "cannot be opened (" + std::to_string(StoreError()) + " " +
                  StoreErrorText(StoreError()) + ")";
    ReleaseMailFiles();
    return "The mail files in " + directory + " " + reason + "; nothing was changed.";
  }
  return {};
}

void ReleaseMailFiles() {
  for (FileBlock& handle : held) {
    if (!handle.IsNil()) CloseFileBlock(handle);
  }
  ExitStore();
}

void RemoveDialogFiles(const std::string& directory) {
  for (const std::string& name : FileBlockNames(directory)) {
    const FileBlockFiles files = FileNamesOf(name);
    if (platform::FileExists(files.data) || !platform::FileExists(files.dialog)) continue;
    (void)platform::Files().Delete(files.dialog);
  }
}

}  // namespace setup
