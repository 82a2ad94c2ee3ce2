// Fuzz target: the configuration file reader on fuzzed file bytes.
#include "fuzz/fuzz_files.h"
#include "mail/configuration.h"

[[gnu::used]] constinit mail::ConfigurationBlock mail::TheConfigurationBlock =
    mail::ShippedConfigurationBlock("/QX7800/");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchDir() + "/QX7800.CFG";
  fuzz::WriteFile(path, data, size);
  mail::ConfigurationFile values;
  if (mail::ReadConfigurationFile(path, &values) == mail::ConfigurationRead::kOk) {
    // Every value fits its capacity.
    if (values.InstallationLine.length > 64 || values.DataDirectory.length > 64 ||
        values.MasterPassword.length > 15 || values.NetworkTypeText.length > 4 ||
        values.SiteCode.length > 2) {
      __builtin_trap();
    }
  }
  return 0;
}
