/*
 * Looks up the log name of a raw charge state in a table kept in enum order.
 */
#include "ocpp/VehicleChargeState.h"

const char* VehicleChargeStateText(int state)
{
    static const char* const kNames[] = {
        "Unplugged", "Connecting", "Error", "Established", "Idle", "Active", "Finished",
    };
    constexpr int kCount = int(sizeof(kNames) / sizeof(kNames[0]));
    return state >= 0 && state < kCount ? kNames[state] : "";
}
