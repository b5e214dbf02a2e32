/*
 * Gives log names for transaction states and tells whether a state counts as running; both depend
 * on the enumerators' numeric order.
 */
#include "core/TransactionState.h"

#include <iterator>

namespace {

// Indexed by the enumerator's number, so a new state needs its name at the same position.
const char* const kStateNames[] = {
    "Idle",
    "TransactionStartingMetering",
    "Started",
    "TransactionOngoingWaitingForCarPlugIn",
    "TransactionOngoingCarPluggedIn",
    "TransactionStoppingWaitToStopCharging",
    "TransactionStoppingMetering",
    "TransactionStoppingMeteringEichrechtAfterPowerLoss",
    "TransactionFinalize",
    "Finished",
};

template <std::size_t N>
const char* lookUp(const char* const (&names)[N], int index, const char* fallback)
{
    return index >= 0 && index < static_cast<int>(N) ? names[index] : fallback;
}

} // namespace

const char* TransactionStateText(TransactionState state)
{
    return lookUp(kStateNames, static_cast<int>(state), "<UnknownTransactionState>");
}

bool IsTransactionRunning(TransactionState state)
{
    // Covers 1 to 4; Idle (0) and the states from 5 on are outside.
    return state >= TransactionState::TransactionStartingMetering &&
           state <= TransactionState::TransactionOngoingCarPluggedIn;
}
