// Child processes for multi-station tests, on fork, waitpid and kill.
#include "platform/testing/processes.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace platform::testing {
namespace {

constexpr int kExecFailed = 127;  // what a shell gives for a program it cannot run

}  // namespace

ChildProcess::ChildProcess(const std::function<int()>& body) {
  // fork copies stdio buffers that are not yet written out, so text pending here could come out
  // twice if body flushes in the child.
  std::fflush(nullptr);
  pid_ = fork();
  // Only the low 8 bits of body's result reach the parent: 256 arrives as 0 and -1 as 255, so no
  // exit code can equal the negative result constants.
  if (pid_ == 0) _exit(body());
}

ChildProcess::~ChildProcess() {
  // Once result_ holds an outcome the child has been reaped and the kernel may give its pid to
  // another process, so it must not be signalled again.
  if (pid_ > 0 && result_ == kStillRunning) {
    Kill();
    (void)Wait(10000);
  }
}

int ChildProcess::Wait(uint32_t timeout_ms) {
  // A child can be reaped only once, so later calls answer from result_. After a failed fork this
  // returns kStillRunning without waiting.
  if (pid_ <= 0 || result_ != kStillRunning) return result_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. The call comes before the time check, so a timeout of
    // 0 still collects a child that has ended.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      result_ = WIFEXITED(status) ? WEXITSTATUS(status) : kKilledBySignal;
      return result_;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= end) return kStillRunning;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildProcess::Kill() {
  if (pid_ > 0 && result_ == kStillRunning) kill(pid_, SIGKILL);
}

RunningProgram::RunningProgram(const std::string& directory, const std::string& path) {
  int input[2];
  int exec_status[2];
  // Close-on-exec matters for the input pipe too: a program that inherited its write end would
  // hold its own input open and never read the end.
  if (pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(exec_status, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  child_ = std::make_unique<ChildProcess>([&]() -> int {
    const int null = open("/dev/null", O_WRONLY);
    // Descriptors made by dup2 do not carry close-on-exec, so these three survive the exec while
    // the pipe ends they came from close.
    if (null >= 0 && dup2(input[0], STDIN_FILENO) >= 0 && dup2(null, STDOUT_FILENO) >= 0 &&
        dup2(null, STDERR_FILENO) >= 0 && chdir(directory.c_str()) == 0) {
      execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    }
    // Reached only when a step above failed, since a successful execl does not return. errno is
    // saved before write can change it.
    const int error = errno;
    [[maybe_unused]] const ssize_t told = write(exec_status[1], &error, sizeof error);
    return kExecFailed;
  });
  close(input[0]);
  // While the parent kept this write end open, the read below would never see the end of the pipe.
  close(exec_status[1]);
  input_ = input[1];
  // The child's copy of the write end closes when its exec succeeds: the
  // end of the pipe with nothing read is that success.
  int error = 0;
  ssize_t got;
  do {
    got = read(exec_status[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(exec_status[0]);
  // A failed fork also leaves the pipe empty, hence the check of the child. For a missing path the
  // child sends ENOENT, got is sizeof error and started_ stays false.
  started_ = child_->started() && got == 0;
}

// The input closes here, before the member child_ is destroyed and kills a program still running.
RunningProgram::~RunningProgram() { CloseInput(); }

void RunningProgram::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

int RunningProgram::Wait(uint32_t timeout_ms) {
  return child_ ? child_->Wait(timeout_ms) : kExecFailed;
}

void KillThisProcess() {
  kill(getpid(), SIGKILL);
  _exit(137);
}

bool PollFor(const std::function<bool()>& condition, uint32_t timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    // One last test, so that a condition that came true during the final sleep still counts.
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<std::string> ShareClients() {
  std::vector<std::string> clients;
  const char* list = std::getenv("QX_NETFS_CLIENTS");
  std::istringstream in(list ? list : "");
  for (std::string client; std::getline(in, client, ':');) {
    if (!client.empty()) clients.push_back(client);
  }
  return clients;
}

std::string StationClient(int station) {
  const std::vector<std::string> clients = ShareClients();
  if (clients.empty()) return "";
  // Stations count from 1: with two clients, station 3 gives (3 - 1) % 2 = 0, the first client
  // again.
  return clients[static_cast<size_t>(station - 1) % clients.size()];
}

bool EnterStationClient(int station) {
  const std::string client = StationClient(station);
  if (client.empty()) return true;
  const int fd = open(client.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // CLONE_NEWNS makes setns refuse a descriptor of another kind of namespace. The membership
  // outlasts the descriptor, which can be closed either way.
  const bool entered = setns(fd, CLONE_NEWNS) == 0;
  close(fd);
  return entered;
}

}  // namespace platform::testing
