// The host environment: variables, arguments, host name, directories, disks.
#include "platform/environment.h"

#include <limits.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Answers questions about the host through system calls, and keeps two pieces of process-wide
// state: the argument list, filled by SetProgramArguments, and the environment that TheEnvironment
// returns in place of the host's. Failures come back as values, such as an empty string, nullopt
// or -1, so callers must test for them.
std::vector<std::string>& ProgramArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

Environment* installed_environment = nullptr;

// The file system figures of path, or nothing when it cannot be asked.
bool DiskFigures(const std::string& path, struct statvfs* figures) {
  while (statvfs(path.c_str(), figures) != 0) {
    // A call interrupted by a signal is simply repeated; any other error ends the attempt.
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

void SetProgramArguments(int argc, char** argv) {
  // The first entry, the program's name, is left out. With argc 0 both ends of the range are argv
  // and the list becomes empty.
  ProgramArguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> HostEnvironment::Variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> HostEnvironment::Arguments() {
  return ProgramArguments();
}

std::string HostEnvironment::HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the array is offered, so the zeroed last byte still ends a name that was
  // cut off.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return std::string(name);
}

std::string HostEnvironment::CurrentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means that the path did not fit, so the buffer is doubled and the call repeated.
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  // A trailing slash is dropped, but the root directory "/" keeps its only character.
  if (buffer.size() > 1 && buffer.back() == '/') buffer.pop_back();
  return buffer;
}

bool HostEnvironment::ChangeDirectory(const std::string& path) {
  return !path.empty() && chdir(path.c_str()) == 0;
}

int64_t HostEnvironment::DiskSize(const std::string& path) {
  struct statvfs figures;
  // -1 marks a failed query, which keeps it apart from a real figure of 0.
  if (!DiskFigures(path, &figures)) return -1;
  return static_cast<int64_t>(figures.f_blocks) *
         static_cast<int64_t>(figures.f_frsize);
}

int64_t HostEnvironment::DiskFree(const std::string& path) {
  struct statvfs figures;
  if (!DiskFigures(path, &figures)) return -1;
  // f_bavail counts the blocks open to unprivileged users, so the result can be less than all free
  // space. Both factors are widened first, so the product is formed in 64 bits.
  return static_cast<int64_t>(figures.f_bavail) *
         static_cast<int64_t>(figures.f_frsize);
}

OsVersion HostEnvironment::SystemVersion() {
  struct utsname names;
  // Both failure paths return a default OsVersion; after a partial parse a fresh one is returned,
  // as major may already have been written.
  OsVersion version;
  if (uname(&names) != 0) return version;
  // The release reads "major.minor.patch-flavour".
  if (std::sscanf(names.release, "%d.%d", &version.major, &version.minor) != 2) return {};
  return version;
}

Environment& TheEnvironment() {
  static HostEnvironment host;
  return installed_environment ? *installed_environment : host;
}

void SetEnvironment(Environment* environment) {
  // The object stays the caller's and must live as long as it is installed; a null pointer brings
  // back the host environment.
  installed_environment = environment;
}

}  // namespace platform
