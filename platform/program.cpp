// Ending the program in order: exit handlers, terminal restore, last words.
#include "platform/program.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/program_internal.h"
#include "platform/terminal.h"

namespace platform {
namespace {

volatile std::sig_atomic_t end_requested = 0;
bool end_throws = false;

std::vector<std::function<void()>>& ExitHandlers() {
  static std::vector<std::function<void()>> handlers;
  return handlers;
}

std::vector<std::string>& Words() {
  static std::vector<std::string> words;
  return words;
}

void OnEndSignal(int) { end_requested = 1; }

void WriteAll(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

[[noreturn]] void EndProgram(int exit_code) {
  // Handlers are taken off the list before they run, so one that ends the
  // program itself does not run twice.
  auto& handlers = ExitHandlers();
  while (!handlers.empty()) {
    auto handler = std::move(handlers.back());
    handlers.pop_back();
    handler();
  }
  if (end_throws) throw ProgramEnded{exit_code};
  StopTerminal();
  for (const std::string& words : Words()) WriteAll(words + "\n");
  std::exit(exit_code);
}

void AddExitHandler(std::function<void()> handler) {
  ExitHandlers().push_back(std::move(handler));
}

bool EndRequested() { return end_requested != 0; }
void RequestEnd() { end_requested = 1; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll or sleep wakes up
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    sigaction(signal_number, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

void MakeUndumpable() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

void AddLastWords(const std::string& text) { Words().push_back(text); }

void SetEndThrows(bool on) { end_throws = on; }

void ResetProgramState() {
  ExitHandlers().clear();
  Words().clear();
  end_requested = 0;
}

const std::vector<std::string>& LastWords() { return Words(); }

}  // namespace platform
