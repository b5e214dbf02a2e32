/*
 * Picks the phase count that power and current conversions divide by; the fallback keeps it from
 * being zero.
 */
#include "limits/core/LimitMath.h"

#include "core/store/iDatabase.h"

namespace V2G {

int phasesInUse(const iDatabase& database)
{
    if (const int used = database.getCurrentUsedNumberOfPhases())
        return used;
    if (const int terminals = database.getActualPhaseTerminals())
        return terminals;
    return 3;
}

} // namespace V2G
