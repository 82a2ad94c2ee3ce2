// The host printer: a file or device named by QX7800_LPT1, or the spooler.
#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/environment.h"
#include "platform/files.h"

extern char** environ;

namespace platform {
namespace {

constexpr char kPrinterVariable[] = "QX7800_LPT1";
// Bytes gathered before they go down the spooler's pipe or into a file.
constexpr size_t kSpoolerChunk = 4096;

PrinterDevice* installed_printer = nullptr;

// Writes all of bytes; false on any failure (EPIPE when the reader is gone).
bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t put = write(fd, bytes, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

HostPrinter::HostPrinter() : HostPrinter({"lp", "-s", "-o", "raw", "-"}) {}

HostPrinter::HostPrinter(std::vector<std::string> spooler)
    : spooler_(std::move(spooler)) {}

HostPrinter::~HostPrinter() {
  if (in_job_) static_cast<void>(EndJob());
}

bool HostPrinter::BeginJob() {
  if (in_job_) static_cast<void>(EndJob());
  in_job_ = true;
  job_failed_ = false;
  pending_.clear();
  file_ = TheEnvironment().Variable(kPrinterVariable).value_or("");
  job_failed_ = file_.empty() ? !StartSpooler() : !OpenFile();
  return !job_failed_;
}

bool HostPrinter::OpenFile() {
  do {
    output_ = open(file_.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC,
                   kNewFilePermissions);
  } while (output_ < 0 && errno == EINTR);
  struct stat status;
  to_regular_file_ = output_ >= 0 && fstat(output_, &status) == 0 && S_ISREG(status.st_mode);
  return output_ >= 0;
}

bool HostPrinter::FlushToFile() {
  size_t written = 0;
  while (written < pending_.size()) {
    const ssize_t put = write(output_, pending_.data() + written, pending_.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<size_t>(put);
  }
  pending_.erase(0, written);
  return pending_.empty();
}

bool HostPrinter::StartSpooler() {
  int pipe_ends[2];
  if (spooler_.empty() || pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
  // The spooler's messages would land on the program's screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The program ignores SIGPIPE, and an ignored signal stays ignored across
  // exec: give the spooler the default back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (std::string& word : spooler_) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(),
                           environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[0]);
  if (error != 0) {
    close(pipe_ends[1]);
    return false;
  }
  spooler_pid_ = pid;
  output_ = pipe_ends[1];
  return true;
}

void HostPrinter::FlushToSpooler() {
  if (!job_failed_ && !WriteAll(output_, pending_.data(), pending_.size())) {
    job_failed_ = true;
  }
  pending_.clear();
}

bool HostPrinter::Write(uint8_t character) {
  if (!in_job_) static_cast<void>(BeginJob());
  if (!file_.empty()) {
    // A file or device that failed may work when the character is repeated.
    if (output_ < 0 && !OpenFile()) return false;
    if (to_regular_file_) {
      // A file takes its bytes in blocks; a block that cannot be written
      // refuses the character at hand, and its repetition writes the block
      // again, so nothing is lost or doubled.
      if (pending_.size() >= kSpoolerChunk && !FlushToFile()) return false;
      pending_ += static_cast<char>(character);
      job_failed_ = false;
      return true;
    }
    char byte = static_cast<char>(character);
    bool written = WriteAll(output_, &byte, 1);
    if (written) job_failed_ = false;
    return written;
  }
  pending_ += static_cast<char>(character);
  if (pending_.size() >= kSpoolerChunk) FlushToSpooler();
  return true;
}

bool HostPrinter::EndJob() {
  if (!in_job_) return true;
  in_job_ = false;
  if (spooler_pid_ >= 0) FlushToSpooler();
  if (to_regular_file_ && output_ >= 0 && !FlushToFile()) job_failed_ = true;
  to_regular_file_ = false;
  pending_.clear();
  if (output_ >= 0 && close(output_) != 0 && errno != EINTR) {
    job_failed_ = true;
  }
  output_ = -1;
  if (spooler_pid_ >= 0) {
    int status = 0;
    pid_t ended;
    do {
      ended = waitpid(spooler_pid_, &status, 0);
    } while (ended < 0 && errno == EINTR);
    spooler_pid_ = -1;
    if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      job_failed_ = true;
    }
  }
  return !job_failed_;
}

PrinterDevice& ThePrinter() {
  static HostPrinter host;
  return installed_printer ? *installed_printer : host;
}

void SetPrinter(PrinterDevice* printer) { installed_printer = printer; }

}  // namespace platform
