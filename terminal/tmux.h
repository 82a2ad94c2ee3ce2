// A tmux driver for real-terminal tests: start a program in a private,
// detached 80 x 25 tmux session, send keys, and read the pane back as text
// or as cells with colours.
//
// Each TmuxSession runs its own tmux server (`tmux -L NAME -f /dev/null`, so
// no user configuration applies) with escape-time 0, TERM=tmux-256color and
// a UTF-8 locale for the program, and remain-on-exit so that the exit status
// and the last screen can be read after the program ended. The server is
// killed when the object goes. Waits poll the pane until a condition holds
// or a timeout passes; nothing sleeps a fixed time.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace terminal_test {

using std::chrono::milliseconds;
constexpr milliseconds kDefaultTimeout{10000};

// One cell of the pane as capture-pane -e shows it. Colours are terminal
// colour numbers (0-7 normal, 8-15 bright, up to 255), -1 the default.
struct PaneCell {
  std::string glyph = " ";  // one UTF-8 character
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

using PaneCells = std::vector<std::vector<PaneCell>>;  // [row][column], 0-based

// Parses capture-pane -e -p output (text with SGR sequences) into cells;
// every row is padded to columns cells.
PaneCells ParseCapture(const std::string& capture, int columns);

// The build directory: QX_BUILD_DIR, else the directory above the running
// test executable.
std::string BuildDir();

class TmuxSession {
 public:
  // Starts argv[0] with its arguments (no shell) in a fresh session;
  // environment adds variables for the program. ok() tells whether the
  // session started.
  explicit TmuxSession(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment = {},
                       int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool ok() const { return ok_; }

  // Keys by tmux name ("F1", "PPage", "C-PPage", "M-c", "Escape", "Enter").
  void SendKeys(const std::vector<std::string>& keys);
  // Literal text (send-keys -l).
  void SendText(const std::string& text);

  // The visible pane as text lines (capture-pane -p), and as cells (-e).
  std::vector<std::string> Lines();
  std::string Text();  // the lines joined by '\n'
  PaneCells Cells();
  // The scrolled-off history and the visible pane. What a program writes
  // after it restored the terminal may land there: when the pane dies,
  // tmux's "Pane is dead" line can push it off the visible rows.
  std::string TextWithHistory();

  // Polls until text appears anywhere on the visible pane (or, with
  // with_history, also in the history); false after the timeout.
  bool WaitFor(const std::string& text, milliseconds timeout = kDefaultTimeout,
               bool with_history = false);
  // The program's process id (for signals); 0 when unknown.
  int PanePid();
  // Whether the pane's cursor is visible (tmux's cursor flag).
  bool CursorVisible();
  // Resizes the session's window.
  void Resize(int columns, int rows);

  // Polls until the program has ended; its exit status, or nullopt after
  // the timeout.
  std::optional<int> WaitForExit(milliseconds timeout = kDefaultTimeout);

 private:
  // Runs tmux with our server and the arguments; returns its exit status
  // and fills output with what it wrote.
  int Tmux(const std::vector<std::string>& arguments, std::string* output = nullptr);

  std::string server_;
  int columns_;
  bool ok_ = false;
};

}  // namespace terminal_test
