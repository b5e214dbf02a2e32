/*
 * Derives the connector's status in two independent steps: EvaluateStatusFor proposes one from the
 * charge state, the transaction state and the current status, and IsStatusChangeAllowed judges the
 * change. Neither keeps any state, so a proposal may be one that the second function refuses.
 */
#include "transactions/ConnectorStatus.h"

#include "transactions/TransactionTypes.h"

using namespace cpstatus;

namespace {

// Includes the idle state 0, so callers that treat idle differently have to test for it first.
bool starting(int tx)
{
    return tx >= 0 && tx <= 3;
}

int unpluggedStatus(const StatusInputs& in)
{
    if (in.cableInSocket) {
        if (in.current == Available || in.current == Undefined)
            return Preparing;
        if (in.current == Preparing || in.current == SuspendedEVSE || in.current == SuspendedEV)
            return Finishing;
        return in.current;
    }
    return in.reservationValid ? Reserved : Available;
}

} // namespace

bool IsStatusChangeAllowed(int current, int next, bool reservationValid)
{
    // Tested before the rule for Unavailable, which would otherwise also refuse these two.
    if (next == Undefined || next == Unavailable)
        return true;
    if (current == Unavailable)
        return false;
    if ((current == SuspendedEVSE || current == Charging) && next == Preparing)
        return false;
    if (current == Reserved && reservationValid)
        return next == Preparing || next == Faulted;
    return true;
}

StatusEvaluation EvaluateStatusFor(int chargeState, int tx, const StatusInputs& in)
{
    StatusEvaluation out;
    // Stays the result for an unknown charge state, and for an unplugged vehicle in transaction
    // state 5.
    out.status = in.current;
    const int suspended = in.suspendEVSE ? SuspendedEVSE : SuspendedEV;
    switch (chargeState) {
    case 0:
        out.unplugged = true;
        if (tx == 0 || tx == 12)
            out.status = unpluggedStatus(in);
        else if (tx != 5)
            out.status = Finishing;
        break;
    case 1:
        if (starting(tx))
            out.status = Preparing;
        else if (tx == 5)
            out.status = in.current == Charging ? SuspendedEVSE : Preparing;
        else
            out.status = Finishing;
        break;
    case 2:
        out.status = Faulted;
        break;
    case 3:
        out.status = starting(tx) ? Preparing : tx == 5 ? SuspendedEVSE : Finishing;
        break;
    case 4:
        if (tx == 0 || tx == 5) {
            out.status = suspended;
            out.suspended = true;
        } else {
            out.status = starting(tx) ? Preparing : Finishing;
        }
        break;
    case 5:
        // Transaction state 12 still counts as Charging here, whereas charge state 4 turns it into
        // Finishing.
        out.status = (tx == 0 || tx == 5 || tx == 12) ? Charging : starting(tx) ? Preparing : Finishing;
        break;
    case 6:
        out.status = suspended;
        out.suspended = true;
        break;
    default:
        break;
    }
    return out;
}

bool IsNotChargingState(int tx)
{
    return tx == 0 || tx == 4 || (tx >= 8 && tx <= 12);
}
