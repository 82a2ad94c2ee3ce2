// Fuzz target: a file block made of fuzzed data, index and dialog bytes is
// opened as the mail program opens it, every key is walked and every
// variable record read, then it is closed.
//
// Input: data length (4, little-endian), index length (4), the data file's
// bytes, the index file's bytes; the rest is the dialog file. A length
// beyond the input takes what is left; an index of length 0 is absent.
#include <cstring>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::FileBlockInput input = fuzz::SplitFileBlockInput(data, size);
  const std::string base = fuzz::ScratchDir() + "/OPEN";
  fuzz::WriteFile(base + ".DAT", input.data);
  if (input.index.empty()) {
    fuzz::RemoveFile(base + ".IDX");
  } else {
    fuzz::WriteFile(base + ".IDX", input.index);
  }
  fuzz::WriteFile(base + ".DIA", input.dialog);
  fuzz::StartSmallStore();
  FileBlock handle;
  OpenFileBlock(handle, base, false, false, true, false);
  if (StoreOk()) {
    fuzz::WalkFileBlock(handle, static_cast<int64_t>(input.data.size()));
    CloseFileBlock(handle);
  }
  ResetStoreForTests();
  return 0;
}
