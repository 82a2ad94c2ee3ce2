// Real child processes for tests of several stations at once: fork without
// exec, a kill in the middle of work, and polling with a real-time limit;
// a built program run as a child that waits for its input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {

constexpr int kKilledBySignal = -1;
constexpr int kStillRunning = -2;

// Forks; the child runs body and ends at once with its result as the exit
// code (no destructors, no exit handlers, nothing of the parent's test
// framework). The child must set up its own program-wide state.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& body);
  ~ChildProcess();  // a child still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits at most timeout_ms of real time: the exit code, kKilledBySignal,
  // or kStillRunning.
  int Wait(uint32_t timeout_ms);
  void Kill();  // SIGKILL
  bool started() const { return pid_ > 0; }

 private:
  int pid_ = -1;
  int result_ = kStillRunning;
};

// Runs the executable at path as a child in directory, its output and
// errors to /dev/null and its standard input from a pipe held here: a
// program that reads keys waits until CloseInput. The constructor returns
// once the exec has been done or has failed (told by a close-on-exec pipe,
// no real time guessed); from then on the kernel refuses to open path for
// writing while the program runs. Nothing here opens path for writing, which
// would make the exec itself fail with "Text file busy".
class RunningProgram {
 public:
  RunningProgram(const std::string& directory, const std::string& path);
  ~RunningProgram();  // the input ends; a child still running is killed and reaped
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return started_; }  // the exec succeeded
  void CloseInput();  // the program reads the end of its input
  // As ChildProcess::Wait; 127, as from a shell, for a program not started.
  int Wait(uint32_t timeout_ms);

 private:
  int input_ = -1;
  bool started_ = false;
  std::unique_ptr<ChildProcess> child_;
};

// Ends the calling process at once with SIGKILL, as a crash would.
[[noreturn]] void KillThisProcess();

// Tests condition every millisecond of real time until it holds or
// timeout_ms passed; its last value.
bool PollFor(const std::function<bool()>& condition, uint32_t timeout_ms);

// The clients of a network share when the test runs on one: scripts/netfs
// runs a test on a client of its own and names the mount namespaces of
// further clients in QX_NETFS_CLIENTS (separated by ':'); each mounts the
// share at the same path. Empty on a local disk.
std::vector<std::string> ShareClients();

// The client of a station: client (station - 1) mod the number of clients,
// so that stations lie on different clients where there are enough. Empty
// without clients.
std::string StationClient(int station);

// Moves the calling process onto the client of a station. True at once
// without clients; false when the namespace cannot be entered (setns needs
// root and a process of one thread: a ChildProcess).
bool EnterStationClient(int station);

}  // namespace platform::testing
