// The setup program's run and its reading and writing of the configuration
// file in the current directory.
#include "setup/setup_program.h"

#include "mail/configuration.h"
#include "platform/environment.h"
#include "platform/file_mode.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "setup/file_transfer.h"
#include "setup/mail_file_hold.h"
#include "setup/setup_block.h"
#include "setup/setup_screens.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace setup {

const std::string_view kSetupBannerLine =
    "Ferrovane Office Systems  (555) 014-7800  Setup  (c) 1990-1991";

namespace {

constexpr uint8_t kBlack = 0;
constexpr int kRunTimeErrorExitCode = 1;
constexpr int kReadErrorNumber = 100;   // disk read error
constexpr int kWriteErrorNumber = 101;  // disk write error

// The run-time input/output error report and a line that names the file
// and what failed: at the cursor, kept as last words.
[[noreturn]] void RunTimeError(int number, const std::string& what) {
  platform::Screen& screen = platform::TheScreen();
  screen.WriteLn();
  for (const std::string& line : {"Runtime error " + std::to_string(number), what}) {
    screen.WriteLn(line);
    platform::AddLastWords(line);
  }
  platform::EndProgram(kRunTimeErrorExitCode);
}

std::string ConfigurationPath() {
  return CurrentDirectoryPath() + std::string(mail::kConfigurationFileName);
}

}  // namespace

std::string CurrentDirectoryPath() {
  return platform::AddTrailingSeparator(
      platform::TheEnvironment().CurrentDirectory());
}

void ReadSetupConfiguration() {
  mail::ResetConfiguration();
  mail::ConfigurationValues& values = mail::TheConfiguration();
  PString<64>& data_directory = mail::TheConfigurationBlock.DataDirectory;
  data_directory = CurrentDirectoryPath();

  mail::ConfigurationFile file;
  const std::string path = ConfigurationPath();
  switch (mail::ReadConfigurationFile(path, &file)) {
    case mail::ConfigurationRead::kMissing:
      return;
    case mail::ConfigurationRead::kUnreadable:
      // Taken for missing, it would be replaced by one without the
      // installation line, the master password and the site code.
    case mail::ConfigurationRead::kReadError:
      RunTimeError(kReadErrorNumber, "Unable to read " + path);
    case mail::ConfigurationRead::kOk:
      break;
  }
  values.InstallationLine = file.InstallationLine;
  values.MasterPassword = file.MasterPassword;
  values.NetworkTypeText = file.NetworkTypeText;
  values.SiteCode = file.SiteCode.empty() ? PString<2>("00") : file.SiteCode;
  if (!file.DataDirectory.empty()) data_directory = file.DataDirectory;
}

void WriteSetupConfiguration() {
  const mail::ConfigurationValues& values = mail::TheConfiguration();
  mail::ConfigurationFile file;
  file.InstallationLine = values.InstallationLine;
  file.DataDirectory = mail::TheConfigurationBlock.DataDirectory;
  file.MasterPassword = values.MasterPassword;
  file.NetworkTypeText = values.NetworkTypeText;
  file.SiteCode = values.SiteCode;
  const std::string path = ConfigurationPath();
  // The file is replaced by a renamed copy, which the read-only attribute
  // would not stop; it is refused like a read-only mail program.
  if (platform::IsReadOnly(path)) {
    RunTimeError(kWriteErrorNumber, "Unable to write " + path + ": the file is read-only");
  }
  if (!mail::WriteConfigurationFile(path, kSetupBannerLine, file).ok()) {
    RunTimeError(kWriteErrorNumber, "Unable to write " + path);
  }
}

void RunSetup() {
  if (!support::ScreenFits(kSetupProgramName)) platform::EndProgram(0);
  ReadSetupConfiguration();
  mail::ConfigurationValues& values = mail::TheConfiguration();
  PString<64>& data_directory = mail::TheConfigurationBlock.DataDirectory;

  ChooseNetworkType(values.NetworkTypeText);
  const std::string old_directory = data_directory.str();
  AskDataDirectory(data_directory);
  AskSiteCode(values.SiteCode);
  if (ConfirmSetup()) {
    // An exact comparison: another path to the same place counts as a
    // change, and the transfer then finds each file to be the same file.
    const bool moving = old_directory != data_directory.str();
    // Before anything is written: a configuration naming the new directory
    // beside mail files that cannot follow would split the installation.
    if (moving) {
      const std::string refusal = HoldMailFiles(old_directory);
      if (!refusal.empty()) support::AbortProgram(refusal);
    }
    WriteSetupConfiguration();
    mail::StoreConfigurationBlock();
    if (moving) {
      TransferFiles(old_directory, data_directory.str());
      ReleaseMailFiles();
      RemoveDialogFiles(old_directory);
    }
  }

  support::ClearFullScreen(kBlack);
  platform::Screen& screen = platform::TheScreen();
  const std::string end_text = ProductWord() + " Setup Program End.";
  screen.GotoXY(1, 1);
  screen.WriteLn(end_text);
  platform::AddLastWords(end_text);
  platform::EndProgram(0);
}

}  // namespace setup
