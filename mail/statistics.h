// The statistics window: mail and user counts, disk and memory figures,
// the station's number, the network type and the system version.
#pragma once

#include <cstdint>
#include <string>

namespace mail {

// Shows the "[Statistics]" window (columns 25-55, rows 4-17), waits for one
// key and restores the screen. Changes nothing. The disk figures are those
// of the file system holding DataDirectory.
void ShowStatistics();

// A figure in at most 10 characters: decimal, or else in whole K, M or G
// (1024, 1024^2, 1024^3 bytes), the smallest unit that fits.
std::string StatisticsFigure(int64_t value);

}  // namespace mail
