// Open, create, close and rebuild of the two file blocks of the mail set.
#include "mail/mail_files.h"

#include "mail/configuration.h"
#include "mail/mail_records.h"
#include "mail/mail_state.h"
#include "mail/store_retry.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "store/rebuild/rebuild.h"
#include "store/storage_errors.h"
#include "store/store.h"
#include "support/key_input.h"
#include "support/station.h"

namespace mail {
namespace {

constexpr uint32_t kOpenRetryMs = 100;
constexpr uint8_t kProgressAttr = 0x07;

// What tells the two file blocks apart.
struct FileSet {
  FileBlock& handle;
  std::string name;
  int32_t record_length;  // fixed record, or the section length
  bool variable;
  int16_t keys;
  KeyDescriptions descriptions;
  KeyBuilder key_builder;
};

FileSet MessageFileSet() {
  KeyDescriptions descriptions{};
  for (int i = 0; i < kMessageKeys; ++i) descriptions[i] = {kMailKeyLength, true};
  return {TheMailState().MessageFile, MessageFileName(), kMessageSectionLength, true,
          kMessageKeys, descriptions, BuildMessageKey};
}

FileSet UserFileSet() {
  KeyDescriptions descriptions{};
  descriptions[0] = {kMailKeyLength, false};
  return {TheMailState().UserFile, UserFileName(), kUserRecordLength, false,
          kUserKeys, descriptions, BuildUserKey};
}

void Rebuild(FileSet& set);

// The last rebuild was refused because the file block's in-use byte is
// locked by another station's open.
bool InUseElsewhere() {
  return StoreError() == kAccessNotPossible && StoreDosError() == platform::kDosLockViolation;
}

// The code of an open. A file block whose record length is not its
// records' would read records past the program's buffers: it is closed
// again and taken for a defect the rebuild corrects.
StoreCode OpenCode(FileSet& set) {
  OpenFileBlock(set.handle, set.name, false, false, true, StoreNetType() != 0);
  if (!StoreOk()) return StoreError();
  if (RecordLength(set.handle) == set.record_length) return kStoreOk;
  CloseFileBlock(set.handle);
  return StoreOk() ? kFileDefect : StoreError();
}

void Open(FileSet& set) {
  for (;;) {
    const StoreCode code = OpenCode(set);
    if (code == kStoreOk) return;
    switch (code) {
      case kFileNotFound:
        CreateFileBlock(set.name, set.record_length, set.keys, set.descriptions);
        if (!StoreOk()) {
          ShowSystemError(set.name);
          return;
        }
        break;
      case kLockPreventsOpen:
        // Another station opens or repairs the file block; ask again soon.
        platform::TheClock().Delay(kOpenRetryMs);
        break;
      // Every defect found at open has the rebuild for its way out: a
      // truncated index, page sizes or a key count that do not fit, a
      // journal that cannot be replayed.
      case kFileDefect:
      case kReadError:
      case kTooManyKeys:
      case kPageSizeIncompatible:
      case kMaxKeyLenTooSmall:
      case kRepairFailed:
        if (!AskRebuild(set.name)) return;  // stays closed; its first use reports it
        Rebuild(set);
        return;
      default:
        ShowSystemError(set.name);
        return;
    }
  }
}

void Close(FileSet& set) {
  const std::string data_name = FileBlockName(set.handle);
  CloseFileBlock(set.handle);
  if (!StoreOk()) ShowSystemError(data_name);
}

// The progress display never aborts a rebuild.
bool RebuildProgress(int16_t key_number, int32_t count_read, int32_t count_written,
                     const void* /*record*/, uint16_t /*record_length*/) {
  ShowRebuildProgress(static_cast<uint16_t>(key_number), count_read, count_written);
  return true;
}

void Rebuild(FileSet& set) {
  if (!set.handle.IsNil()) Close(set);
  TheRebuildSettings().progress = RebuildProgress;
  for (;;) {
    if (set.variable) {
      RebuildVariableFileBlock(set.name, set.record_length, set.keys, set.descriptions,
                               set.key_builder);
    } else {
      RebuildFileBlock(set.name, set.record_length, set.keys, set.descriptions,
                       set.key_builder);
    }
    // Another station has the file block open: the rebuild touched nothing
    // and would be refused again as long as that station works, so it is
    // given up after the window has said why.
    if (InUseElsewhere()) {
      ShowSystemError(set.name);
      break;
    }
    if (files_ok(set.handle)) break;
  }
  Open(set);
}

void Control(FileSet set, char mode) {
  switch (mode) {
    case kOpenFile:
      Open(set);
      break;
    case kCloseFile:
      // A file block left closed by a refused rebuild has nothing to close.
      if (!set.handle.IsNil()) Close(set);
      break;
    case kRebuildFile:
      Rebuild(set);
      break;
    default:
      break;
  }
}

}  // namespace

std::string MessageFileName() { return TheConfigurationBlock.DataDirectory.str() + "QX7800"; }
std::string UserFileName() { return TheConfigurationBlock.DataDirectory.str() + "QX7800U"; }

void ControlMessageFile(char mode) { Control(MessageFileSet(), mode); }
void ControlUserFile(char mode) { Control(UserFileSet(), mode); }

bool AskRebuild(std::string_view name) {
  platform::Screen& screen = platform::TheScreen();
  screen.WriteLn();
  screen.Write(std::string(name) + " Index Files appear to be Corrupt!");
  screen.WriteLn();
  screen.Write("Rebuilding of files is recommended.");
  screen.WriteLn();
  screen.Write("Do you wish to Rebuild  ? [Y/N]");
  const support::KeyCode key = support::UpperCaseKey(support::ReadKeyCode());
  return key == 'Y' || key == support::kKeyEnter;
}

void ShowRebuildProgress(uint16_t key_number, int32_t count_read, int32_t count_written) {
  platform::Screen& screen = platform::TheScreen();
  screen.FastWrite("Working on key --> " + support::NumberText(key_number, 3), 8, 2,
                   kProgressAttr);
  screen.FastWrite("Records read ----> " + support::NumberText(count_read, 7), 10, 2,
                   kProgressAttr);
  screen.FastWrite("Records written -> " + support::NumberText(count_written, 7), 12, 2,
                   kProgressAttr);
  screen.Present();  // a rebuild waits for no key: show each step as it comes
}

}  // namespace mail
