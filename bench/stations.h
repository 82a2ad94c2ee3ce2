// Several workstations as child processes: each runs the same work and
// reports how long it took, so the benchmark can give the rate in all and
// the slowest station's rate.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// What a station's work returns: kStationDone, or kStationUnavailable when
// the side cannot run this workload (the store without network use).
constexpr int kStationDone = 0;
constexpr int kStationUnavailable = 3;
constexpr int kStationFailed = 4;

struct StationsResult {
  bool unavailable = false;
  std::string error;             // empty on success
  double wall_seconds = 0;       // from the start of the first to the end of the last
  std::vector<double> seconds;   // each station's own time
};

// Starts stations processes; each calls work(station number 1..stations)
// and ends with its result. The stations start together.
StationsResult RunStations(int stations, const std::function<int(int station)>& work);

}  // namespace bench
