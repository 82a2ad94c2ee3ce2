// Child processes for multi-station tests, on fork, waitpid and kill.
#include "platform/testing/processes.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace platform::testing {

ChildProcess::ChildProcess(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) _exit(body());
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && result_ == kStillRunning) {
    Kill();
    (void)Wait(10000);
  }
}

int ChildProcess::Wait(uint32_t timeout_ms) {
  if (pid_ <= 0 || result_ != kStillRunning) return result_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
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

void KillThisProcess() {
  kill(getpid(), SIGKILL);
  _exit(137);
}

bool PollFor(const std::function<bool()>& condition, uint32_t timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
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
  return clients[static_cast<size_t>(station - 1) % clients.size()];
}

bool EnterStationClient(int station) {
  const std::string client = StationClient(station);
  if (client.empty()) return true;
  const int fd = open(client.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool entered = setns(fd, CLONE_NEWNS) == 0;
  close(fd);
  return entered;
}

}  // namespace platform::testing
