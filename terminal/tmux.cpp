// The tmux driver: tmux commands without a shell, pane capture and SGR parsing.
#include "terminal/tmux.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

// Each session method turns its request into one tmux command line; Tmux() puts the private
// server's options in front, and Run() spawns the client and collects what it prints. Screen
// contents are never kept: each read captures the pane again, as plain text or through
// ParseCapture(), which carries a pen of colours and attributes over the captured characters.
// Sending keys does not wait for the program to react, so callers follow it with WaitFor() or
// WaitForExit(), which repeat a query until it matches or the deadline passes.
extern char** environ;

namespace terminal_test {
namespace {

constexpr milliseconds kPollInterval{20};
// One fixed name is enough because every session has a server of its own.
constexpr const char* kSession = "qx";

// Runs argv without a shell; returns the exit status (-1 when it could not
// run) and collects standard output.
int Run(const std::vector<std::string>& argv, std::string* output) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order matters: standard output must point at the pipe before the original descriptors are
  // closed. A leftover copy of the write end, inherited by a process that outlives the client,
  // would keep the read loop from reaching end of file.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  std::string collected;
  char buffer[4096];
  // Reading to end of file comes before waitpid, since a child with more output than the pipe
  // holds would block and never exit.
  for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    collected.append(buffer, static_cast<size_t>(count));
  }
  ::close(pipe_ends[0]);
  // After a failed spawn there is no child to wait for, and output is left untouched.
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output != nullptr) *output = collected;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Length in bytes of the UTF-8 character starting with lead.
size_t Utf8Length(unsigned char lead) {
  // Tested from the largest lead byte down: 0xE2, which starts "↑", gives 3. A stray continuation
  // byte counts as 1, so the caller's scan still advances.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Applies one SGR sequence's parameters to the current pen.
void ApplySgr(const std::string& parameters, PaneCell* pen) {
  std::vector<int> codes;
  std::stringstream stream(parameters);
  for (std::string item; std::getline(stream, item, ';');) {
    // An omitted parameter means 0, so "1;;31" becomes 1, 0, 31: bold, reset, red.
    codes.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  }
  // A bare ESC [ m has no parameters at all and is a reset.
  if (codes.empty()) codes.push_back(0);
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) {
      *pen = PaneCell{};
    } else if (code == 1) {
      pen->bold = true;
    } else if (code == 5) {
      pen->blink = true;
    } else if (code == 7) {
      pen->reverse = true;
    } else if (code == 22) {
      pen->bold = false;
    } else if (code == 25) {
      pen->blink = false;
    } else if (code == 27) {
      pen->reverse = false;
    } else if (code >= 30 && code <= 37) {
      pen->foreground = code - 30;
    } else if (code == 39) {
      pen->foreground = -1;
    } else if (code >= 40 && code <= 47) {
      pen->background = code - 40;
    } else if (code == 49) {
      pen->background = -1;
    } else if (code >= 90 && code <= 97) {
      // Bright colours follow the normal eight, so 97 becomes 15.
      pen->foreground = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      pen->background = code - 100 + 8;
    } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (code == 38 ? pen->foreground : pen->background) = codes[i + 2];
      // Skips the 5 and the colour number, which would otherwise be read as codes of their own.
      // For "38;5;4;1" the foreground becomes 4 and the loop goes on at the 1, bold.
      i += 2;
    } else if ((code == 38 || code == 48) && i + 1 < codes.size() && codes[i + 1] == 2) {
      i += 4;  // direct colour: not produced by our programs
    }
  }
}

}  // namespace

PaneCells ParseCapture(const std::string& capture, int columns) {
  PaneCells rows;
  std::stringstream stream(capture);
  PaneCell pen;  // capture-pane -e carries attributes from line to line
  for (std::string line; std::getline(stream, line);) {
    std::vector<PaneCell> row;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        size_t end = i + 2;
        while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
        // Only sequences ending in 'm' change the pen; others are dropped without producing a
        // cell. For ESC [ 1;31m at i = 0, end is 6 and the parameters are the 4 bytes from index
        // 2.
        if (end < line.size() && line[end] == 'm') {
          ApplySgr(line.substr(i + 2, end - i - 2), &pen);
        }
        // With no final byte, end equals the line size, so this steps past it and ends the row.
        i = end + 1;
        continue;
      }
      const size_t length = Utf8Length(static_cast<unsigned char>(line[i]));
      PaneCell cell = pen;
      cell.glyph = line.substr(i, length);
      row.push_back(cell);
      i += length;
    }
    // Padding cells have default colours, not the pen's; a longer row is not cut.
    if (static_cast<int>(row.size()) < columns) row.resize(static_cast<size_t>(columns));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string BuildDir() {
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("QX_BUILD_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  // The first parent_path drops the executable's name, the second its directory: /b/terminal/test
  // gives /b.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

TmuxSession::TmuxSession(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         int columns, int rows)
    : columns_(columns) {
  // The process id separates test programs running at once, the counter the sessions within one
  // program.
  static std::atomic<int> sessions{0};
  server_ = "qx-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
  // Options are set before the session exists, so they hold from the
  // program's first byte on.
  std::vector<std::string> command = {
      "start-server", ";", "set-option", "-s", "escape-time", "0", ";",
      "set-option", "-g", "default-terminal", "tmux-256color", ";",
      "set-option", "-g", "remain-on-exit", "on", ";",
      "new-session", "-d", "-s", kSession, "-x", std::to_string(columns),
      "-y", std::to_string(rows), "-e", "LANG=C.UTF-8", "-e", "LC_ALL=C.UTF-8"};
  for (const auto& [name, value] : environment) {
    command.push_back("-e");
    command.push_back(name + "=" + value);
  }
  // Ends tmux's own options, so the program's arguments are not taken for them.
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  // This is the status of the tmux client, not of the program started in the pane.
  ok_ = Tmux(command) == 0;
}

TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

int TmuxSession::Tmux(const std::vector<std::string>& arguments, std::string* output) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", server_, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv, output);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", kSession};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

void TmuxSession::SendText(const std::string& text) {
  // With -l a text such as "Enter" is typed as five letters instead of pressing the key, and "--"
  // lets it begin with a dash.
  Tmux({"send-keys", "-t", kSession, "-l", "--", text});
}

std::vector<std::string> TmuxSession::Lines() {
  std::string output;
  Tmux({"capture-pane", "-p", "-t", kSession}, &output);
  std::vector<std::string> lines;
  std::stringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string TmuxSession::Text() {
  std::string text;
  for (const std::string& line : Lines()) text += line + "\n";
  return text;
}

std::string TmuxSession::TextWithHistory() {
  std::string output;
  Tmux({"capture-pane", "-p", "-S", "-", "-t", kSession}, &output);
  return output;
}

PaneCells TmuxSession::Cells() {
  std::string output;
  // -N keeps trailing spaces, so coloured blanks at the end of a row keep their background.
  Tmux({"capture-pane", "-p", "-e", "-N", "-t", kSession}, &output);
  return ParseCapture(output, columns_);
}

bool TmuxSession::WaitFor(const std::string& text, milliseconds timeout,
                          bool with_history) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string pane = with_history ? TextWithHistory() : Text();
    // The pane is checked before the deadline, so even a zero timeout gets one look. Rows are
    // joined by newlines, so text wrapped over two rows does not match.
    if (pane.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

int TmuxSession::PanePid() {
  std::string output;
  Tmux({"display-message", "-p", "-t", kSession, "#{pane_pid}"}, &output);
  // Empty output gives 0. Check for that before signalling, because kill() with 0 addresses the
  // caller's own process group.
  return std::atoi(output.c_str());
}

bool TmuxSession::CursorVisible() {
  std::string output;
  Tmux({"display-message", "-p", "-t", kSession, "#{cursor_flag}"}, &output);
  return output.rfind("1", 0) == 0;
}

void TmuxSession::Resize(int columns, int rows) {
  // Cells() pads to this width, so it must follow the window.
  columns_ = columns;
  Tmux({"resize-window", "-t", kSession, "-x", std::to_string(columns), "-y",
        std::to_string(rows)});
}

std::optional<int> TmuxSession::WaitForExit(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string output;
    Tmux({"display-message", "-p", "-t", kSession, "#{pane_dead} #{pane_dead_status}"},
         &output);
    // While the program runs the line starts with "0"; after exit status 3 it is "1 3", and the
    // number is read from offset 2.
    if (output.rfind("1 ", 0) == 0) return std::atoi(output.c_str() + 2);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace terminal_test
