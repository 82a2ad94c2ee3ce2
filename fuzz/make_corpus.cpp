// Writes the fuzz targets' seed corpus: make_corpus DIR fills DIR/<target>/
// with a few small valid inputs (and near-valid ones) for each target. The
// journals are real ones, caught at the moment the store commits them.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_input.h"
#include "platform/files.h"

namespace {
namespace fs = std::filesystem;

// Host files that keep a copy of the dialog file each time the store
// commits a journal in it (the moment an interrupted operation would leave
// it so).
class JournalCatcher : public platform::HostFiles {
 public:
  platform::DosStatus Create(const std::string& path, platform::FileHandle* handle) override {
    const platform::DosStatus status = HostFiles::Create(path, handle);
    if (status.ok()) paths_[*handle] = path;
    return status;
  }
  platform::DosStatus Open(const std::string& path, platform::Access access, bool deny_none,
                           platform::FileHandle* handle) override {
    const platform::DosStatus status = HostFiles::Open(path, access, deny_none, handle);
    if (status.ok()) paths_[*handle] = path;
    return status;
  }
  platform::DosStatus Commit(platform::FileHandle handle) override {
    const std::string& path = paths_[handle];
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".DIA") == 0) {
      std::string bytes = fuzz::ReadFile(path);
      if (bytes.size() > 1) journals.push_back(std::move(bytes));
    }
    return HostFiles::Commit(handle);
  }
  std::vector<std::string> journals;

 private:
  std::map<platform::FileHandle, std::string> paths_;
};

std::string dir;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir + "/" + target);
  fuzz::WriteFile(dir + "/" + target + "/" + name, bytes);
}

bool Fail(const char* what) {
  std::fprintf(stderr, "make_corpus: %s failed (%d)\n", what, StoreError());
  return false;
}

// The journals of three kinds of operation on the template: a record added
// (data header), a key added (index page and header), a key deleted.
bool CatchJournals(const std::string& base, JournalCatcher* files) {
  FileBlock handle;
  OpenFileBlock(handle, base, false, false, true, false);
  if (!StoreOk() || !AllocVariableBuffer(handle)) return Fail("open");
  const std::string record = fuzz::TemplateRecord(500) + std::string(80, 'z');
  int32_t number = 0;
  files->journals.clear();
  AddVariableRecord(handle, number, record.data(), static_cast<uint16_t>(record.size()));
  if (!StoreOk()) return Fail("AddVariableRecord");
  Seed("journal", "add_record", files->journals.back());
  AddKey(handle, 1, number, fuzz::TemplateKey(record.data(), 1));
  if (!StoreOk()) return Fail("AddKey");
  Seed("journal", "add_key", files->journals.back());
  DeleteKey(handle, 1, number, fuzz::TemplateKey(record.data(), 1));
  if (!StoreOk()) return Fail("DeleteKey");
  Seed("journal", "delete_key", files->journals.back());
  FreeVariableBuffer();
  CloseFileBlock(handle);
  return StoreOk();
}

// A memo editor input: capacity, width, options (bit 0 join, bit 1 closed),
// the text, then the keys (see fuzz_memo_editor.cpp).
std::string MemoInput(uint16_t capacity, uint8_t width, uint8_t options, const std::string& text,
                      const std::string& keys) {
  const uint16_t stored = static_cast<uint16_t>(capacity - 1);
  const auto length = static_cast<uint16_t>(text.size());
  std::string bytes{static_cast<char>(stored & 0xFF), static_cast<char>(stored >> 8),
                    static_cast<char>(width - 1), static_cast<char>(options),
                    static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
  return bytes + text + keys;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  dir = argv[1];
  JournalCatcher files;
  platform::SetFiles(&files);
  fuzz::StartSmallStore();
  const std::string base = fuzz::ScratchDir() + "/SEED";
  if (!fuzz::BuildTemplate(base)) return Fail("BuildTemplate"), 1;
  const std::string data = fuzz::ReadFile(base + ".DAT");
  const std::string index = fuzz::ReadFile(base + ".IDX");

  Seed("open", "template", fuzz::JoinFileBlockInput({data, index, std::string(1, '\0')}));
  Seed("rebuild", "template", data);
  std::string broken = data;  // record 1's first link points past the end
  broken[2 * fuzz::kSection - 4] = '\x7f';
  Seed("rebuild", "broken_chain", broken);
  Seed("journal", "empty", std::string(1, '\0'));

  const std::string copy = fuzz::ScratchDir() + "/COPY";
  fuzz::WriteFile(copy + ".DAT", data);
  fuzz::WriteFile(copy + ".IDX", index);
  fuzz::WriteFile(copy + ".DIA", std::string(1, '\0'));
  if (!CatchJournals(copy, &files)) return 1;
  Seed("open", "with_journal", fuzz::JoinFileBlockInput({data, index, files.journals.front()}));

  std::string configuration;
  for (int i = 0; i < 10; ++i) configuration += "QX7800 configuration banner\r\n";
  configuration += "INSTALLATION 1\r\n/QX7800/\r\n\xa9\xa5\xb7\xb7\r\n0\r\n00\r\n";
  Seed("configuration", "valid", configuration);
  Seed("configuration", "short", "line\rline\n\x1a\xff");

  const std::string block = std::string("\x06QX7800", 7) + std::string(149, 'b');
  const std::string header("\x00\x02\x00\x00", 4);  // buffer 1024, skip 0
  Seed("find_id", "block_near_end", header + std::string(1500, 'c') + block + "tail");
  Seed("find_id", "two_copies", header + block + std::string(700, 'd') + block);
  Seed("find_id", "absent", std::string("\x00\x00\x10\x00", 4) + std::string(600, 'e'));
  using namespace std::string_literals;
  // A message: search string length and string, then the record (a
  // 176-byte header, the text and its closing 26).
  std::string message(176, '\0');
  message[4] = 'N';
  message.replace(89, 10, "\x09" "CALL BACK");
  message.replace(33, 6, "\x05" "14:05");
  message[174] = 12;
  message += "Please call\x1a";
  Seed("message", "found", "\x04" "CALL" + message);
  Seed("message", "longer_than_record", "\x19" + std::string(25, 'X') + message.substr(0, 20));
  // Editing keys are the bytes 0..31 and 127..255 (Enter is 0, Backspace 2).
  Seed("memo_editor", "typing", MemoInput(3200, 70, 3, "", "Dear all,\x00\x00  the meeting moves "
                                          "to Tuesday at ten o'clock in the small room\x01x\x02\x03"s));
  Seed("memo_editor", "full", MemoInput(64, 20, 3, "one two three\r\nfour five\r\nsix",
                                        std::string(60, 'w') + "\x0a\x0b\x04\x03\x03 z"));
  Seed("memo_editor", "long_line", MemoInput(600, 70, 1, std::string(252, 'x'), "yyy\x02\x02\x03"));
  Seed("memo_editor", "no_end", MemoInput(100, 30, 1, "ab\r\ncd", "\x11\x0c\x10 q\x00"s));
  ResetStoreForTests();
  return 0;
}
