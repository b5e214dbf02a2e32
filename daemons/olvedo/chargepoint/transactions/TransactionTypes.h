#pragma once
// The vocabulary of the connector's transaction: its thirteen states with the names the logs
// print, the connector statuses, and what the transaction machine and the connector need of
// the daemon shell (whether the daemon restarted while the station ran, the counter of the
// station's own transaction ids, the persisted reservation).

#include "messages/Types.h"
#include "ocpp/MeterAvailability.h"

#include <QDateTime>
#include <QString>

enum class TxState : int {
    Idle = 0,
    StartingAwaitFiscalMeter = 1,
    StartingAwaitFiscalMeterReady = 2,
    StartingAwaitServerResponse = 3,
    CanceledWhileWaitingForServerResponse = 4,
    Ongoing = 5,
    PowerLossAwaitFiscalMeterReady = 6,
    StoppingPowerLoss = 7,
    StoppingWaitToStopCharging = 8,
    StoppingAwaitFiscalMeter = 9,
    StoppingAwaitFiscalMeterReady = 10,
    StoppingWaitForServerResponse = 11,
    Finished = 12,
};

// "Idle" ... "TransactionFinished"; "<UnknownTransactionState>" for any other value.
const char* TransactionStateName(int state);

// The values the transaction machine and the connector's meter values share in the
// persistency service, and the time-out of their requests.
namespace txkeys {
inline const QString LastOnline = QStringLiteral("lastOnlineTransactionalMsgTimestamp");
inline const QString LastSoc = QStringLiteral("V2GLastSocValue");
} // namespace txkeys
inline constexpr int kTransactionRequestTimeoutSeconds = 30;

// The time a reading of the transaction carries: when it was taken, else now; a reading taken
// before the transaction began (values unchanged since) is the transaction's from its start.
QDateTime ReadingTime(const QDateTime& taken, const QDateTime& transactionStart, const QDateTime& now);
// Adds the sampled values of one meter value to the list: to the entry of the same time, else
// as an entry of its own, so that each entry's time is the time of its values.
void AppendMeterValue(QList<ocpp::type::MeterValue>& list, const ocpp::type::MeterValue& value);

// This daemon's texts of the meter kinds: "No Meter", "Simple Meter (MID)", "OCMF Meter (Eichrecht)".
const char* MeterAvailabilityName(MeterAvailability availability);

// OCPP 1.6 ChargePointStatus as the connector holds it; -1 is the passing undefined value.
namespace cpstatus {
inline constexpr int Undefined = -1;
inline constexpr int Available = 0;
inline constexpr int Preparing = 1;
inline constexpr int Charging = 2;
inline constexpr int SuspendedEVSE = 3;
inline constexpr int SuspendedEV = 4;
inline constexpr int Finishing = 5;
inline constexpr int Reserved = 6;
inline constexpr int Unavailable = 7;
inline constexpr int Faulted = 8;
} // namespace cpstatus

// The status names; "<UNDEFINED>" for -1 and any other value.
const char* ChargePointStatusName(int status);

// What the transaction machine needs of the daemon shell.
class ITransactionShell
{
public:
    virtual ~ITransactionShell() = default;
    // True when "/run/OCPP.status" told at start that the daemon ended abnormally while the
    // station kept running (no power loss).
    virtual bool GetAbnormalExitFlag() = 0;
    // The persisted counter of the station's own transaction ids ("localTransactionId").
    virtual void LoadLocalTransactionId() = 0;
    // Increments, persists and returns the counter.
    virtual int NextLocalTransactionId() = 0;
    // Back to 1, persisted.
    virtual void ResetLocalTransactionId() = 0;
};

// The connector's reservation as ReserveNow made it.
struct Reservation
{
    ocpp::type::OptionalInt reservationId;
    QDateTime expiryDate;
    QString idTag;
    QString parentIdTag;

    // An id, a valid expiry date and now before it.
    bool IsValid(const QDateTime& nowUtc) const;
};

// Where the reservation is kept across restarts ("ReservationTag").
class IReservationStore
{
public:
    virtual ~IReservationStore() = default;
    // Replaces the record with the stored one; leaves it when nothing usable is stored.
    virtual void Load(Reservation& reservation) = 0;
    virtual void Store(const Reservation& reservation) = 0;
    virtual void Clear() = 0;
};
