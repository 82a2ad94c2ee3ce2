// Holding the old directory's mail file set through a move, and removing
// its dialog files afterwards.
#include "setup/mail_file_hold.h"

#include <array>

#include "mail/startup.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "setup/setup_block.h"
#include "store/files/file_names.h"
#include "store/store.h"

namespace setup {
namespace {

constexpr uint8_t kSingleUser = 0;

// The message file block and the user file block, while held.
std::array<FileBlock, 2> held;

std::array<std::string, 2> FileBlockNames(const std::string& directory) {
  return {directory + ProductWord(), directory + ProductWord() + "U"};
}

// Another program holds the file block, which a single user open then
// cannot lock: a mail program in single user use keeps it to itself, one
// in network use shares it with its stations only.
bool HeldElsewhere() {
  return StoreError() == kAccessNotPossible && StoreDosError() == platform::kDosLockViolation;
}

// A defect that the mail program's rebuild corrects, such as an index left
// behind by a move that stopped between a data file and its index, does
// not stop the move: the files go as they are and the rebuild is offered
// in the new place. Records that an unfinished rebuild set aside in the
// save file, which does not move, would stay behind: that case stops it.
bool MovableDefect(const std::string& name) {
  return StoreError() == kFileDefect &&
         !platform::FileExists(WithExtension(FileNamesOf(name).data, "SAV"));
}

}  // namespace

std::string HoldMailFiles(const std::string& directory) {
  mail::StartStore(kSingleUser);
  const std::array<std::string, 2> names = FileBlockNames(directory);
  for (size_t i = 0; i < names.size(); ++i) {
    OpenFileBlock(held[i], names[i], false, false, true, false);
    if (StoreOk() || StoreError() == kFileNotFound || MovableDefect(names[i])) continue;
    const std::string refusal =
        HeldElsewhere() ? "Mail files in use at another workstation or program"
                        : names[i] + ": " + StoreErrorText(StoreError()) + " (" +
                              std::to_string(StoreError()) + ")";
    ReleaseMailFiles();
    return refusal + "; nothing changed.";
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
