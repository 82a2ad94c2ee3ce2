// Login records and terminal writes of the host's own message service.
#include "platform/login_terminals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform {
namespace {

TerminalMessages* installed_messages = nullptr;

constexpr char kControlMark = '^';
constexpr char kHighCharacter = '?';

// A fixed field of a login record up to its first NUL.
std::string_view Field(const char* field, size_t size) {
  return std::string_view(field, strnlen(field, size));
}

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A record's terminal line names a device below the device directory; a
// line that would lead out of it is not a terminal.
bool IsDeviceLine(std::string_view line) {
  return !line.empty() && line.front() != '/' && line.find("..") == std::string_view::npos;
}

// line as `write` shows it: control characters as "^X", others of 128 and
// above as "?".
std::string Shown(std::string_view line) {
  std::string shown;
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += kControlMark;
      shown += static_cast<char>(byte ^ 0x40);
    } else if (byte >= 0x80) {
      shown += kHighCharacter;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

HostTerminalMessages::HostTerminalMessages() : HostTerminalMessages(_PATH_UTMP, "/dev/") {}

HostTerminalMessages::HostTerminalMessages(std::string records, std::string devices)
    : records_(std::move(records)), devices_(std::move(devices)) {}

std::vector<std::string> HostTerminalMessages::UserTerminals(std::string_view user) {
  std::vector<std::string> terminals;
  std::ifstream in(records_, std::ios::binary);
  struct utmp record;
  while (in.read(reinterpret_cast<char*>(&record), sizeof record)) {
    if (record.ut_type != USER_PROCESS) continue;
    if (!SameName(Field(record.ut_user, sizeof record.ut_user), user)) continue;
    const std::string_view line = Field(record.ut_line, sizeof record.ut_line);
    if (!IsDeviceLine(line)) continue;
    std::string terminal = devices_ + std::string(line);
    if (std::find(terminals.begin(), terminals.end(), terminal) == terminals.end()) {
      terminals.push_back(std::move(terminal));
    }
  }
  return terminals;
}

bool HostTerminalMessages::WriteLine(const std::string& terminal, std::string_view line) {
  int fd;
  do {
    fd = open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Asked of the device opened, so that nothing can be put in its place
  // between the test and the write.
  struct stat status;
  bool written = fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && isatty(fd) &&
                 (status.st_mode & S_IWGRP) != 0;
  if (written) {
    const std::string text = "\r\n" + Shown(line) + "\r\n";
    ssize_t put;
    do {
      put = write(fd, text.data(), text.size());
    } while (put < 0 && errno == EINTR);
    written = put == static_cast<ssize_t>(text.size());
  }
  close(fd);
  return written;
}

TerminalMessages& TheTerminalMessages() {
  static HostTerminalMessages host;
  return installed_messages ? *installed_messages : host;
}

void SetTerminalMessages(TerminalMessages* messages) { installed_messages = messages; }

}  // namespace platform
