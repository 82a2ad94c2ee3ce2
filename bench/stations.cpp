// Child processes for the several-workstations workload. The benchmark is a
// host tool, so it uses the POSIX process calls directly.
#include "bench/stations.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace bench {

// Forks one child per station, holds each on a pipe read until the forking is over, then releases
// them with one byte each. A child times its own work, sends the seconds through a second pipe and
// passes its result as its exit status. The parent collects the exit statuses first and reads the
// times afterwards, since they wait in the pipe.
StationsResult RunStations(int stations, const std::function<int(int station)>& work) {
  StationsResult result;
  int go[2];
  int times[2];
  if (pipe(go) != 0 || pipe(times) != 0) {
    result.error = "pipe failed";
    return result;
  }
  std::fflush(nullptr);
  std::vector<pid_t> children;
  for (int station = 1; station <= stations; ++station) {
    const pid_t pid = fork();
    if (pid < 0) {
      result.error = "fork failed";
      break;
    }
    if (pid == 0) {
      close(go[1]);
      close(times[0]);
      char byte;
      (void)!read(go[0], &byte, 1);  // wait until every station exists
      const auto start = std::chrono::steady_clock::now();
      const int rc = work(station);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (void)!write(times[1], &seconds, sizeof seconds);
      _exit(rc);
    }
    children.push_back(pid);
  }
  close(go[0]);
  // Without this close the read loop at the end would never see end of file, as the parent itself
  // would still hold a write end.
  close(times[1]);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < children.size(); ++i) (void)!write(go[1], "g", 1);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and counts as failed.
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : kStationFailed;
    if (rc == kStationUnavailable) result.unavailable = true;
    if (rc != kStationDone && rc != kStationUnavailable && result.error.empty()) {
      result.error = "a station failed";
    }
  }
  result.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double seconds;
  while (read(times[0], &seconds, sizeof seconds) == sizeof seconds) {
    result.seconds.push_back(seconds);
  }
  close(times[0]);
  return result;
}

}  // namespace bench
