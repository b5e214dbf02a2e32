#pragma once
// The per-binary station: one scratch root, one private dbus-daemon and one private
// dlt-daemon, started on first use and stopped when the test binary ends.

#include "stationtest/PrivateBus.h"
#include "stationtest/PrivateDlt.h"
#include "stationtest/ScratchRoot.h"

namespace stationtest {

struct Station
{
    ScratchRoot root;
    PrivateBus bus;
    PrivateDlt dlt;
};

// Starts what is not running yet and exports STATION_ROOT, STATION_BUS_ADDRESS and
// DLT_PIPE_DIR. When a daemon does not come up it adds a failure to the calling test and
// returns all the same (not fatal: the test goes on, so check what it needs before use).
Station& station();

// Scratch root and private DLT only, for binaries that log but use no bus.
Station& stationWithoutBus();

// Stops the per-binary daemons; called by the test main at exit.
void shutdownStation();

} // namespace stationtest
