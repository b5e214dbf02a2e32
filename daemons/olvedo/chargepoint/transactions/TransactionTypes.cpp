/*
 * Gives states, statuses and meter kinds their log names, checks whether a reservation still
 * holds, and settles the time and grouping of meter values.
 */
#include "transactions/TransactionTypes.h"

namespace {

// N comes from the array itself, so the bounds check follows the table when a name is added.
// Negative values such as cpstatus::Undefined take the fallback.
template <int N>
const char* nameAt(const char* const (&names)[N], int index, const char* fallback)
{
    return index >= 0 && index < N ? names[index] : fallback;
}

} // namespace

const char* TransactionStateName(int state)
{
    // The position is the TxState value, so a new state must be inserted at the same place in
    // both.
    static const char* const kNames[] = {
        "Idle",
        "TransactionStartingAwaitFiscalMeter",
        "TransactionStartingAwaitFiscalMeterReady",
        "TransactionStartingAwaitServerResponse",
        "TransactionCanceledWhileWaitingForServerResponse",
        "TransactionOngoing",
        "TransactionPowerLossAwaitFiscalMeterReady",
        "TransactionStoppingPowerLoss",
        "TransactionStoppingWaitToStopCharging",
        "TransactionStoppingAwaitFiscalMeter",
        "TransactionStoppingAwaitFiscalMeterReady",
        "TransactionStoppingWaitForServerResponse",
        "TransactionFinished",
    };
    return nameAt(kNames, state, "<UnknownTransactionState>");
}

const char* ChargePointStatusName(int status)
{
    static const char* const kNames[] = {
        "Available", "Preparing", "Charging", "SuspendedEVSE", "SuspendedEV",
        "Finishing", "Reserved", "Unavailable", "Faulted",
    };
    return nameAt(kNames, status, "<UNDEFINED>");
}

const char* MeterAvailabilityName(MeterAvailability availability)
{
    static const char* const kNames[] = {"No Meter", "Simple Meter (MID)", "OCMF Meter (Eichrecht)"};
    return nameAt(kNames, int(availability), "<Unknown Meter Availability>");
}

bool Reservation::IsValid(const QDateTime& nowUtc) const
{
    // The expiry moment itself no longer counts as valid.
    return reservationId.set && expiryDate.isValid() && nowUtc < expiryDate;
}

QDateTime ReadingTime(const QDateTime& taken, const QDateTime& transactionStart, const QDateTime& now)
{
    const QDateTime time = taken.isValid() ? taken.toUTC() : now;
    // With a start at 10:00:00, a reading taken at 09:58:00 is dated 10:00:00 and one taken at
    // 10:01:00 keeps its time. Without a valid start nothing is moved.
    return transactionStart.isValid() && time < transactionStart ? transactionStart.toUTC() : time;
}

void AppendMeterValue(QList<ocpp::type::MeterValue>& list, const ocpp::type::MeterValue& value)
{
    if (value.sampledValue.isEmpty())
        return;
    // Values of 10:00:05.200 and 10:00:05.900 share one entry, which keeps the timestamp it was
    // created with.
    for (ocpp::type::MeterValue& entry : list)
        // The text of a time is to the second: one entry per second written.
        if (entry.timestamp.m_time.toSecsSinceEpoch() == value.timestamp.m_time.toSecsSinceEpoch()) {
            entry.sampledValue << value.sampledValue;
            return;
        }
    list << value;
}
