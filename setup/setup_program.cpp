// The setup program's run and its reading and writing of the configuration
// file in the current directory.
#include "setup/setup_program.h"

#include "mail/configuration.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "setup/file_transfer.h"
#include "setup/setup_block.h"
#include "setup/setup_screens.h"
#include "support/screen_windows.h"

namespace setup {

const std::string_view kSetupBannerLine =
    "Ferrovane Office Systems  (555) 014-7800  Setup  (c) 1990-1991";

namespace {

constexpr uint8_t kBlack = 0;
constexpr int kRunTimeErrorExitCode = 1;
constexpr int kReadErrorNumber = 100;   // disk read error
constexpr int kWriteErrorNumber = 101;  // disk write error

// The run-time input/output error report: at the cursor, kept as last words.
[[noreturn]] void RunTimeError(int number) {
  const std::string text = "Runtime error " + std::to_string(number);
  platform::TheScreen().WriteLn();
  platform::TheScreen().WriteLn(text);
  platform::AddLastWords(text);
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
  switch (mail::ReadConfigurationFile(ConfigurationPath(), &file)) {
    case mail::ConfigurationRead::kMissing:
      return;
    case mail::ConfigurationRead::kReadError:
      RunTimeError(kReadErrorNumber);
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
  if (!mail::WriteConfigurationFile(ConfigurationPath(), kSetupBannerLine, file)
           .ok()) {
    RunTimeError(kWriteErrorNumber);
  }
}

void RunSetup() {
  ReadSetupConfiguration();
  mail::ConfigurationValues& values = mail::TheConfiguration();
  PString<64>& data_directory = mail::TheConfigurationBlock.DataDirectory;

  ChooseNetworkType(values.NetworkTypeText);
  const std::string old_directory = data_directory.str();
  AskDataDirectory(data_directory);
  AskSiteCode(values.SiteCode);
  if (ConfirmSetup()) {
    WriteSetupConfiguration();
    mail::StoreConfigurationBlock();
    // An exact comparison: another path to the same place counts as a
    // change, and the transfer then finds each file to be the same file.
    if (old_directory != data_directory.str()) {
      TransferFiles(old_directory, data_directory.str());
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
