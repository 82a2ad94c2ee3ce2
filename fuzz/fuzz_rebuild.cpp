// Fuzz target: RebuildVariableFileBlock of a fuzzed data file (sections of
// the template's length, the template's two keys), then the rebuilt file
// block is opened and walked.
#include "fuzz/fuzz_files.h"
#include "store/rebuild/rebuild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string base = fuzz::ScratchDir() + "/REBUILD";
  for (const char* extension : {".IDX", ".DIA", ".SAV", ".MSG"}) fuzz::RemoveFile(base + extension);
  fuzz::WriteFile(base + ".DAT", data, size);
  fuzz::StartSmallStore();
  RebuildVariableFileBlock(base, fuzz::kSection, fuzz::kTemplateKeys, fuzz::TemplateKeys(),
                           fuzz::TemplateKey);
  if (StoreOk()) {
    FileBlock handle;
    OpenFileBlock(handle, base, false, false, true, false);
    if (StoreOk()) {
      fuzz::WalkFileBlock(handle, static_cast<int64_t>(fuzz::ReadFile(base + ".DAT").size()));
      CloseFileBlock(handle);
    }
  }
  ResetStoreForTests();
  return 0;
}
