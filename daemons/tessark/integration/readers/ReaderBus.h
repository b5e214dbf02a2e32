#pragma once
// What every reader of the hub shares: libquorra's reader frame (the one private-bus
// connection named "/", the service watcher set-up, JSON text into an object) and the hub's
// merge of the measurement groups.

#include "clients/frame/ReaderBus.h"
#include "core/IDatabase.h"
#include "core/MeterValueGroups.h"

namespace readers {

// The hub's group writer of the measurement record, or none (then a read and a write).
IMeterValueGroups* MeterGroupsOf(IDatabase& database);

} // namespace readers
