/*
 * Decides how the charge point moves between registration states, when its periodic messages are
 * due and what it reports or answers. Each function works from its arguments alone: the caller
 * keeps the clocks, the last values and the current state, and carries out the decision it gets
 * back. The decision structs start with a default answer, so an early return hands that one out.
 */
#include "core/Registration.h"

#include <cstdlib>

namespace cp16 {

const char* StateName(int state)
{
    static const char* const names[] = {"Offline",   "PowerLoss",  "Booting",      "PendingAccept",
                                        "NormalOp",  "ReconnectingToBackend", "ShuttingDown", "AbnormalExit"};
    if (state < 0 || state >= int(sizeof(names) / sizeof(names[0])))
        return "<UNKNOWN>";
    return names[state];
}

SwitchResult SwitchRule(eChargePointState from, eChargePointState to)
{
    // Tested before the ShuttingDown rule, so a repeated switch to ShuttingDown gives Same and not
    // Rejected.
    if (from == to)
        return SwitchResult::Same;
    if (from == ShuttingDown)
        return SwitchResult::Rejected;
    return SwitchResult::Entered;
}

eChargePointState StateAfterDisconnect(eChargePointState current)
{
    switch (current) {
    case PowerLoss:
    case Offline:
    case ReconnectingToBackend:
        return current;
    case NormalOp:
        return ReconnectingToBackend;
    // ShuttingDown also yields Offline here; SwitchRule then rejects that switch, so the state
    // stays final.
    default:
        return Offline;
    }
}

int BootInterval(bool present, int interval)
{
    return present && interval > 0 ? interval : 10;
}

bool BootResendDue(bool requestPending, bool connected, bool clockRunning, std::int64_t elapsedMs,
                   int intervalSeconds)
{
    // Widened before multiplying so a large interval cannot overflow an int. With interval 10,
    // 10000 ms is not yet due and 10001 ms is.
    return !requestPending && connected && clockRunning && elapsedMs > std::int64_t(intervalSeconds) * 1000;
}

bool HeartbeatDue(const QDateTime& last, const QDateTime& now, int intervalSeconds)
{
    // The absolute value keeps heartbeats coming after the clock is set back: with interval 60, a
    // last time 60 s in the future is due as well.
    return std::llabs(last.secsTo(now)) >= intervalSeconds;
}

bool SamplingDue(bool clockRunning, std::int64_t elapsedMs, int intervalSeconds)
{
    return clockRunning && intervalSeconds > 0 && elapsedMs >= std::int64_t(intervalSeconds) * 1000;
}

StatusDecision DecideStatus(eChargePointState state, int connectorStatus, const QList<ActiveError>& fatal,
                            const QList<ActiveError>& nonFatal)
{
    StatusDecision decision;
    if (state == Offline || state == ReconnectingToBackend) {
        decision.suppressed = true;
        return decision;
    }
    // Before registration is complete the connector's own status is ignored and the default goes
    // out: Unavailable with NoErrorCode.
    if (state != NormalOp)
        return decision;
    decision.status = connectorStatus;
    if (connectorStatus == Faulted) {
        // A fatal error wins over a non-fatal one, and only the first entry of the chosen list is
        // reported. Faulted with both lists empty still needs an error code, hence OtherError
        // below.
        if (!fatal.isEmpty()) {
            decision.errorCode = fatal.first().errorCode;
            decision.list = ErrorListFatal;
        } else if (!nonFatal.isEmpty()) {
            decision.errorCode = nonFatal.first().errorCode;
            decision.list = ErrorListNonFatal;
        } else {
            decision.errorCode = OtherError;
        }
    }
    return decision;
}

QString VendorErrorCode(int dtc)
{
    // The cast prints a negative code as its unsigned 32-bit pattern: -1 becomes 0xffffffff, 4660
    // becomes 0x1234.
    return QStringLiteral("0x%1").arg(uint(dtc), 0, 16);
}

EvseDecision DecideEvseStatus(int status, int lastEvseStatus, unsigned int socketLockConfig)
{
    EvseDecision decision;
    if (status == lastEvseStatus)
        return decision;
    switch (status) {
    case Available:
    case Unavailable:
    case Faulted:
        decision.status = status;
        break;
    case Preparing:
        if (socketLockConfig != 2)
            return decision;
        decision.status = Available;
        break;
    default:
        return decision;
    }
    decision.send = true;
    return decision;
}

int StatusFileValue(const QByteArray& firstLine)
{
    bool ok = false;
    const int value = firstLine.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

AvailabilityDecision DecideChangeAvailability(int requestedConnector, int connectorId, int type, bool transactionIdle)
{
    AvailabilityDecision decision;
    if (requestedConnector != 0 && requestedConnector != connectorId)
        return decision;
    // Any type other than 1 is handled as Inoperative.
    if (type == 1) {
        decision.answer = 0;
        decision.action = AvailabilityAction::Leave;
    } else if (!transactionIdle) {
        // A running transaction is not cut short: the CSMS hears Scheduled, and the caller has to
        // apply the change later.
        decision.answer = 2;
        decision.action = AvailabilityAction::Schedule;
    } else {
        decision.answer = 0;
        decision.action = AvailabilityAction::MakeUnavailable;
    }
    return decision;
}

int UnlockStatusFor(unsigned int socketOutletState)
{
    switch (socketOutletState) {
    case 0: return 2; // NotSupported
    case 1: return 1; // UnlockFailed
    case 2: return 0; // Unlocked
    case 3: return 1;
    default: return -1;
    }
}

bool ClockBehind(const QDateTime& nowUtc, const QDateTime& transactionStart)
{
    // An invalid start means there is no transaction to compare with, so the clock is left alone.
    return transactionStart.isValid() && nowUtc < transactionStart;
}

bool ResetAllowed(bool updateOngoing, int updateState, int progress)
{
    constexpr int kDownloading = 10;
    constexpr int kLastResettableProgress = 89;
    return !updateOngoing || (updateState == kDownloading && progress <= kLastResettableProgress);
}

} // namespace cp16
