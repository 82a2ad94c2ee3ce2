// An open file block as the coordination among stations sees it: its pager,
// the station this program is, the locks it holds, and the key cursors that
// a refresh of another station's changes invalidates.
#pragma once

#include <cstdint>
#include <vector>

#include "store/pager/pager.h"
#include "store/tree/btree.h"

// This program's place in network use, taken at open.
struct Station {
  uint8_t network_type = 0;
  uint16_t number = 0;        // 0 outside network use
  uint16_t max_stations = 0;  // M: station areas 0..M in a dialog file
};

// What a file block opened for network use keeps about its locks.
struct NetworkLockRecord {
  bool write_locked = false;
  bool read_locked = false;
  bool read_lock_for_operation = false;
  bool all_read_only = false;
  bool refresh_all_pending = false;
  bool deferred_station_update = false;
  uint16_t station_area_length = 0;
  uint16_t bytes_per_station = 0;
  bool byte_zero_held = false;  // during an open
};

struct SharedBlock : Pager {
  Station station;
  NetworkLockRecord net;
  std::vector<KeyCursor> cursors;  // cursors[0] is key 1's

  KeyCursor& Cursor(int key_number) { return cursors[key_number - 1]; }
};

// True when the file block takes part in the network protocol: opened for
// network use and not all read only.
inline bool Coordinated(const SharedBlock& d) { return d.network && !d.net.all_read_only; }
