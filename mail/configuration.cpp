// The configuration values, the scrambling of the master password, the
// configuration file's reader and writer, and the mail program's
// LoadConfiguration and SaveConfiguration.
#include "mail/configuration.h"

#include <vector>

#include "mail/startup.h"
#include "platform/program.h"
#include "platform/screen.h"

namespace mail {
namespace {

// Moves the installation's settings between a fifteen-line text file and memory. Loading passes
// the file's bytes through a buffered line reader into a separate record, then copies that record
// into these values and the configuration block; saving gathers the record from the same two
// places and writes it out. The path is built from the data directory in the block, so the block
// must hold a directory before either step, and a load can change where the next save goes. The
// password is scrambled in the file and plain in memory.
ConfigurationValues values;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFileMissing =
    "Consult Ferrovane, QX7800  File Missing!";
constexpr std::string_view kSaveFailed = "Problem saving system configuration";
// What the run-time library said of a failed read: disk read error.
constexpr std::string_view kReadFailed = "Runtime error 100";

// Each byte is taken as 0..255 before the offset is added, and the cast back keeps the low 8 bits,
// so shifts by 100 and -100 undo each other: 200 becomes 300, stored as 44, and 44 - 100 = -56 is
// stored as 200.
std::string Shift(std::string_view text, int offset) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(static_cast<uint8_t>(c) + offset);
  }
  return out;
}

// Reads a text file line by line through a small buffer.
class LineReader {
 public:
  explicit LineReader(platform::FileHandle handle) : handle_(handle) {}

  // The next line's first keep characters, up to its CR or LF; then skips
  // past the line's LF. Past the end of the file lines read as empty.
  std::string ReadValue(size_t keep) {
    std::string value;
    bool value_ended = false;
    int c;
    while ((c = Next()) >= 0 && c != '\n') {
      // Bytes after a CR are read but dropped, as are those beyond keep, so the next call starts
      // on a new line: AB, CR, CD, LF gives AB.
      if (c == '\r') value_ended = true;
      if (!value_ended && value.size() < keep) value.push_back(static_cast<char>(c));
    }
    return value;
  }
  void SkipLine() { ReadValue(0); }
  bool failed() const { return failed_; }

 private:
  // The next byte, or -1 at the end of the file or after a read error.
  int Next() {
    if (at_ == filled_) {
      if (ended_) return -1;
      uint32_t done = 0;
      platform::DosStatus status =
          platform::Files().Read(handle_, buffer_, sizeof buffer_, &done);
      if (!status.ok()) failed_ = true;
      if (!status.ok() || done == 0) {
        // End of file and a read error both stop further reads, so the remaining values come back
        // empty; only failed() tells the two apart.
        ended_ = true;
        return -1;
      }
      at_ = 0;
      filled_ = done;
    }
    // Without the cast, a byte of 255 would come out as -1 where char is signed and be taken for
    // the end of the file.
    return static_cast<uint8_t>(buffer_[at_++]);
  }

  platform::FileHandle handle_;
  char buffer_[512];
  uint32_t at_ = 0, filled_ = 0;
  bool ended_ = false, failed_ = false;
};

std::string ConfigurationPath() {
  return TheConfigurationBlock.DataDirectory.str() +
         std::string(kConfigurationFileName);
}

}  // namespace

const std::string_view kMailBannerLine =
    "QX7800 Electronic Mail  (c) 1989, 1991 Ferrovane  Tel. (555) 010-7800";

ConfigurationValues& TheConfiguration() { return values; }
void ResetConfiguration() { values = ConfigurationValues{}; }

std::string ScrambleText(std::string_view text) {
  return Shift(text, kScrambleOffset);
}
std::string UnscrambleText(std::string_view text) {
  return Shift(text, -kScrambleOffset);
}

ConfigurationRead ReadConfigurationFile(const std::string& path,
                                        ConfigurationFile* file) {
  platform::FileHandle handle;
  const platform::DosStatus opened =
      platform::Files().Open(path, platform::Access::kReadOnly, true, &handle);
  if (!opened.ok()) {
    return opened.error == platform::kDosFileNotFound ||
                   opened.error == platform::kDosPathNotFound
               ? ConfigurationRead::kMissing
               : ConfigurationRead::kUnreadable;
  }
  LineReader reader(handle);
  for (int i = 0; i < kBannerLines; ++i) reader.SkipLine();
  // Filled apart from *file, so the caller's record changes only when kOk is returned.
  ConfigurationFile read;
  read.InstallationLine = reader.ReadValue(decltype(read.InstallationLine)::kCapacity);
  read.DataDirectory = reader.ReadValue(decltype(read.DataDirectory)::kCapacity);
  read.MasterPassword = UnscrambleText(
      reader.ReadValue(decltype(read.MasterPassword)::kCapacity));
  read.NetworkTypeText = reader.ReadValue(decltype(read.NetworkTypeText)::kCapacity);
  read.SiteCode = reader.ReadValue(decltype(read.SiteCode)::kCapacity);
  const bool failed = reader.failed();
  // Close stands first in the condition so that the handle is closed even after a failed read.
  if (!platform::Files().Close(handle).ok() || failed) {
    return ConfigurationRead::kReadError;
  }
  *file = read;
  return ConfigurationRead::kOk;
}

platform::DosStatus WriteConfigurationFile(const std::string& path,
                                           std::string_view banner_line,
                                           const ConfigurationFile& file) {
  std::string contents;
  auto line = [&contents](std::string_view text) {
    contents.append(text);
    contents.append(kLineEnd);
  };
  for (int i = 0; i < kBannerLines; ++i) line(banner_line);
  line(file.InstallationLine.view());
  line(file.DataDirectory.view());
  line(ScrambleText(file.MasterPassword.view()));
  line(file.NetworkTypeText.view());
  line(file.SiteCode.view());
  return platform::ReplaceFileContents(path, contents);
}

void LoadConfiguration() {
  // Copied before the block is overwritten below, for the comparison that decides whether the
  // block must be stored in the executable again.
  const std::string before = TheConfigurationBlock.DataDirectory.str();
  ConfigurationFile file;
  switch (ReadConfigurationFile(ConfigurationPath(), &file)) {
    case ConfigurationRead::kMissing:
    case ConfigurationRead::kUnreadable:
      platform::TheScreen().WriteLn(kFileMissing);
      platform::AddLastWords(std::string(kFileMissing));
      platform::EndProgram(1);
    case ConfigurationRead::kReadError:
      FatalStop(kReadFailed);
    case ConfigurationRead::kOk:
      break;
  }
  values.InstallationLine = file.InstallationLine.view();
  TheConfigurationBlock.DataDirectory = file.DataDirectory.view();
  values.MasterPassword = file.MasterPassword.view();
  values.NetworkTypeText = file.NetworkTypeText.view();
  values.SiteCode = file.SiteCode.view();
  if (TheConfigurationBlock.DataDirectory.view() != before) {
    StoreConfigurationBlock();
  }
}

void SaveConfiguration() {
  ConfigurationFile file;
  file.InstallationLine = values.InstallationLine.view();
  file.DataDirectory = TheConfigurationBlock.DataDirectory.view();
  file.MasterPassword = values.MasterPassword.view();
  file.NetworkTypeText = values.NetworkTypeText.view();
  file.SiteCode = values.SiteCode.view();
  if (!WriteConfigurationFile(ConfigurationPath(), kMailBannerLine, file).ok()) {
    FatalStop(kSaveFailed);
  }
  // Set after the write, so this save leaves an empty line in the file; a second save would write
  // 00.
  if (values.SiteCode.empty()) values.SiteCode = "00";
}

}  // namespace mail
