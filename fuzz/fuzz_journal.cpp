// Fuzz target: the journal replay. The input is a dialog file placed beside
// a valid file block (the template, restored before each input); the open
// in save mode replays it, then the file block is walked and closed.
#include "fuzz/fuzz_files.h"

namespace {

struct Template {
  std::string data, index;
};

const Template& TheTemplate() {
  static const Template files = [] {
    const std::string base = fuzz::ScratchDir() + "/TEMPLATE";
    fuzz::StartSmallStore();
    if (!fuzz::BuildTemplate(base)) __builtin_trap();
    ResetStoreForTests();
    return Template{fuzz::ReadFile(base + ".DAT"), fuzz::ReadFile(base + ".IDX")};
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Template& files = TheTemplate();
  const std::string base = fuzz::ScratchDir() + "/REPLAY";
  fuzz::WriteFile(base + ".DAT", files.data);
  fuzz::WriteFile(base + ".IDX", files.index);
  fuzz::WriteFile(base + ".DIA", data, size);
  fuzz::StartSmallStore();
  FileBlock handle;
  OpenFileBlock(handle, base, false, false, true, false);
  if (StoreOk()) {
    fuzz::WalkFileBlock(handle, static_cast<int64_t>(fuzz::ReadFile(base + ".DAT").size()));
    CloseFileBlock(handle);
  }
  ResetStoreForTests();
  return 0;
}
