// Real child processes for tests of several stations at once: fork without
// exec, a kill in the middle of work, and polling with a real-time limit.
#pragma once

#include <cstdint>
#include <functional>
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
