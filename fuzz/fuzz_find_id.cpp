// Fuzz target: the configuration block search (ModuleFile::FindId) over
// fuzzed file bytes.
//
// Input: buffer size (2, little-endian, taken into 512..4096), skip (2),
// then the file's bytes. The pattern is the block's 7 identification bytes.
// A found position must hold the pattern; with skip 0 a file holding the
// pattern must be found.
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_files.h"
#include "mail/configuration.h"
#include "mail/module_file.h"

[[gnu::used]] constinit mail::ConfigurationBlock mail::TheConfigurationBlock =
    mail::ShippedConfigurationBlock("/QX7800/");

namespace {
constexpr uint8_t kPattern[] = {6, 'Q', 'X', '7', '8', '0', '0'};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint16_t buffer_size =
      static_cast<uint16_t>(512 + (data[0] | data[1] << 8) % (4096 - 512 + 1));
  const int32_t skip = data[2] | data[3] << 8;
  const std::string_view file(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::string path = fuzz::ScratchDir() + "/QX7800.EXE";
  fuzz::WriteFile(path, file.data(), file.size());
  mail::ModuleFile module;
  module.Open(path, mail::kSystemTimeStamp, buffer_size);
  if (module.TakeStatus() != 0) return 0;
  const bool found = module.FindId(kPattern, sizeof kPattern, skip);
  const std::string_view pattern(reinterpret_cast<const char*>(kPattern), sizeof kPattern);
  if (found) {
    const int32_t at = module.FoundPosition();
    if (at < 0 || file.substr(static_cast<size_t>(at), sizeof kPattern) != pattern) {
      __builtin_trap();
    }
  } else if (skip == 0 && module.TakeStatus() == 0 && file.find(pattern) != file.npos) {
    __builtin_trap();
  }
  module.Close();
  return 0;
}
