// The test host's recording printer, scripted shell, fake environment,
// temporary directories, the umask guard and whole-file helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/paths.h"
#include "platform/testing/test_host.h"

namespace platform::testing {
namespace {

// Stands in for the printer, network shell, environment and file surroundings of the code under
// test, with public fields and queues that a test fills beforehand and reads afterwards. Misuse,
// such as an unscripted shell call or an unreadable file, is reported as a test failure and the
// helper then returns. The shell buffers begin with a length word, low byte first, that does not
// count its own two bytes: 05 01 means 261 bytes follow.
uint16_t LengthWord(const uint8_t* buffer) {
  return static_cast<uint16_t>(buffer[0] | buffer[1] << 8);
}

}  // namespace

// Text left from a job that was never ended is dropped here.
bool RecordingPrinter::BeginJob() {
  current.clear();
  return true;
}

// With fail_writes at 2, the next two characters are refused and lost, and the third is stored.
bool RecordingPrinter::Write(uint8_t character) {
  if (fail_writes > 0) {
    --fail_writes;
    return false;
  }
  current += static_cast<char>(character);
  return true;
}

bool RecordingPrinter::EndJob() {
  std::string job;
  // The swap empties current before the failure check, so a failed job is discarded and does not
  // leak into the next one.
  job.swap(current);
  if (fail_jobs > 0) {
    --fail_jobs;
    return false;
  }
  jobs.push_back(std::move(job));
  return true;
}

// A standing answer is not used up by calls; a second one for the same function replaces the
// first.
void ScriptedShell::Always(Exchange exchange) {
  uint8_t function = exchange.function;
  standing[function] = std::move(exchange);
}

// The head of expected is tried first and is consumed on a match; otherwise a standing answer
// serves and the queue stays as it is. Without either, the test fails and registers and reply are
// left untouched.
void ScriptedShell::Call(uint8_t function, ShellRegisters& registers,
                         const uint8_t* request, uint8_t* reply) {
  std::vector<uint8_t> request_bytes;
  if (request != nullptr) {
    request_bytes.assign(request, request + 2 + LengthWord(request));
  }
  // Recorded before any matching, so unexpected calls appear in calls too.
  calls.emplace_back(function, request_bytes);

  std::optional<Exchange> taken;
  if (!expected.empty() && expected.front().function == function) {
    taken.emplace(std::move(expected.front()));
    expected.pop_front();
  } else if (auto found = standing.find(function); found != standing.end()) {
    taken.emplace(found->second);
  } else {
    ADD_FAILURE() << "unexpected NetWare call " << std::hex << int{function}
                  << (expected.empty() ? std::string(", none expected")
                                       : ", expected " +
                                             std::to_string(
                                                 expected.front().function));
    return;
  }
  const Exchange& exchange = *taken;

  if (exchange.request) {
    EXPECT_EQ(request_bytes, *exchange.request)
        << "request of NetWare call " << std::hex << int{function};
  }
  if (!exchange.reply.empty()) {
    if (reply == nullptr) {
      ADD_FAILURE() << "NetWare call " << std::hex << int{function}
                    << " has no reply buffer for its scripted reply";
    } else {
      // A shell writes no more than the reply's length word promises.
      size_t count = std::min<size_t>(exchange.reply.size(), LengthWord(reply));
      // The caller's length word is the limit and is not overwritten: a 10-byte reply into a
      // buffer that says 4 copies 4 bytes, starting after the word.
      std::copy_n(exchange.reply.begin(), count, reply + 2);
    }
  }
  if (exchange.set_registers) registers = exchange.registers_out;
}

std::optional<std::string> FakeEnvironment::Variable(const std::string& name) {
  auto found = variables.find(name);
  if (found == variables.end()) return std::nullopt;
  return found->second;
}

// Only current_directory changes, and only once the target has proved to be a directory; on
// failure the old value stays.
bool FakeEnvironment::ChangeDirectory(const std::string& path) {
  if (path.empty()) return false;
  std::string target = path.front() == kPathSeparator
                           ? path
                           : AddTrailingSeparator(current_directory) + path;
  target = FullPath(target);
  if (!IsDirectory(target)) return false;
  // The root keeps its separator, since removing it would leave an empty path.
  if (target.size() > 1 && target.back() == kPathSeparator) target.pop_back();
  current_directory = target;
  return true;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      AddTrailingSeparator(base && *base ? base : "/tmp") + "qx7800-XXXXXX";
  // mkdtemp replaces the six X characters in place, so afterwards pattern holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory from " << pattern;
  }
  path_ = AddTrailingSeparator(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The mask belongs to the whole process; at 0, new files get exactly the mode that was asked for
// until the destructor puts the old mask back.
NoUmask::NoUmask() : before_(::umask(0)) {}
NoUmask::~NoUmask() { ::umask(static_cast<mode_t>(before_)); }

unsigned Permissions(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    ADD_FAILURE() << "cannot read the permissions of " << path;
    return 0;
  }
  // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644.
  return info.st_mode & 07777;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return std::string();
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace platform::testing
