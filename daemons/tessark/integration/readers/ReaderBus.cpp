/*
 * Finds the hub's group writer by cast, null if absent.
 */
#include "readers/ReaderBus.h"

namespace readers {

IMeterValueGroups* MeterGroupsOf(IDatabase& database)
{
    return dynamic_cast<IMeterValueGroups*>(&database);
}

} // namespace readers
