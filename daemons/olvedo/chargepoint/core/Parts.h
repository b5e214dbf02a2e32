#pragma once
// What the charge point holds of the machines and helpers that other rooms build: the
// connector with its transaction machine, the certificate helper with the OCSP data of contract
// chains, and the security log. The authorization machine, cache and list it owns itself. CChargePointImpl takes them
// through CChargePointParts; a room plugs in its own class by deriving from the interface.
// The plain versions of core/PlainParts.h stand in until then.

#include "auth/AuthorizationTypes.h"
#include "core/Registration.h"
#include "messages/Received.h"
#include "store/StoreTypes.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class IOcspRequestSource;
class ICertificateHelper;
class ILogsHandler;
class IErrorHandler;

namespace cp16 {

// The transaction states the charge point looks at.
enum TransactionState : int { TransactionIdle = 0, TransactionOngoing = 5, TransactionFinished = 12 };

class ITransactionMachine : public QObject
{
    Q_OBJECT
public:
    virtual int GetState() const = 0;
    // The start of the transaction restored from the previous run, UTC; invalid when none.
    virtual QDateTime GetTransactionStartTime() const = 0;
    virtual void ResetLocalTransactionId() = 0;
    // The idTag and the CSMS's id of the running transaction; empty and unset when none.
    virtual QString GetIdTag() const { return QString(); }
    virtual ocpp::type::OptionalInt GetTransactionId() const { return ocpp::type::OptionalInt(); }
    // Whether a StartTransaction answer under this request id is the running start's own (0 is
    // the local confirmation of an offline start).
    virtual bool IsOwnStartRequest(quint64 requestId) const
    {
        Q_UNUSED(requestId)
        return true;
    }

signals:
    void sigStateChanged(int state);
    void sigTransactionFinishedAfterPowerLoss();
    void sigNewError(int id, bool isActive);
};

class IConnector : public QObject
{
    Q_OBJECT
public:
    virtual int GetConnectorId() const = 0;
    virtual int GetStatus() const = 0;
    virtual ITransactionMachine& Transaction() = 0;
    // Restores a transaction of the previous run.
    virtual void Initialize() = 0;
    virtual void LeaveUnavailable() = 0;
    // Stops a running transaction with the reason (an index of the Reason table).
    virtual void MakeUnavailable(int stopReason) = 0;
    virtual void ProcessV2GData(const V2GStatus& data) = 0;
    virtual void OnRequestFailed(quint64 reqId, bool timedOut) = 0;
    virtual void CheckReservationExpiry() = 0;
    virtual void SendMeterValues(int readingContext, const QString& errorText, bool custom) = 0;
    virtual void ApplyMeterAvailability() = 0;
    // The meter's clock is synchronized: its flag is set and a transaction waiting for a signed
    // reading is told.
    virtual void OnMeterClockSynchronized() = 0;
    // Transactions: the authorization the next start checks a reservation against, starts and
    // stops, and the CSMS's answers. A connector without transactions refuses them.
    virtual void SetAuthorizationData(const ocpp::type::AuthorizationData&) {}
    virtual bool StartTransaction(const ocpp::type::AuthorizationData&, bool) { return false; }
    virtual bool StopTransaction(int, const ocpp::type::IdTokenType&) { return false; }
    virtual void OnStartTransactionConf(quint64, const ocpp::StartTransaction_Conf&) {}
    virtual void OnStopTransactionConf(quint64, const ocpp::type::IdTagInfo&) {}
    // The status the authorization asks for (Preparing while authorized, Available when not).
    virtual void ApplyRequestedStatus(int) {}
    virtual bool IsOperative() const { return GetStatus() != Unavailable; }
    // Reservations: ReserveNow answers a ReservationStatus (0 Accepted .. 4 Unavailable).
    virtual int ReserveNow(const ocpp::ReserveNow_Req&) { return 3; }
    virtual bool CancelReservation(const ocpp::type::OptionalInt&) { return false; }
    virtual bool HasValidReservation() const { return false; }
    virtual bool IsReservedFor(const QString&) const { return false; }
    virtual ocpp::type::OptionalInt ReservationId() const { return ocpp::type::OptionalInt(); }
    // A MeterValues request for the reading context, built first and sent after the CSMS got
    // its answer; false with the reason in error when none can be built.
    virtual bool PrepareSampledMeterValues(int, ocpp::MeterValues_Req&, QString* error)
    {
        if (error)
            *error = QStringLiteral(" No meter values available");
        return false;
    }
    virtual void SendMeterValuesRequest(const ocpp::MeterValues_Req&) {}

public slots:
    virtual void onTransactionStateChanged() = 0;

signals:
    void sigChangedAvailabilityStatus(int connectorId);
    void sigChangedReadyToCharge(int connectorId, bool readyToCharge);
    // A start refused by the reservation or the CSMS: the authorization is to be withdrawn.
    void sig_RemoveAuthBit(ocpp::type::AuthorizationData authData);
};

class ICertificateHelper
{
public:
    virtual ~ICertificateHelper() = default;
    // The periodic check of the station's certificates.
    virtual void checkCertificates() = 0;
};

class ISecurityLog
{
public:
    virtual ~ISecurityLog() = default;
    // Event number of the OCPP security event table; with notify also sent to the CSMS.
    virtual void addSecurityEvent(int event, bool notify, const QString& bootId) = 0;
};

// The security events the charge point records itself.
enum SecurityEvent : int {
    FirmwareUpdated = 0,
    StartupOfTheDevice = 4,
    InvalidMessages = 9,
    InvalidCsmsCertificate = 14,
    InvalidChargingStationCertificate = 15,
    PartialFactoryReset = 19,
    FailedToGenerateCSR = 20,
};

struct CChargePointParts
{
    std::unique_ptr<IConnector> connector;
    std::unique_ptr<ICertificateHelper> certificates;
    // Not owned; unset, the charge point reads the chains itself.
    IOcspRequestSource* ocsp = nullptr;
    // Not owned: the signing requests and stores of certificates; unset, every certificate
    // from the CSMS is refused and no signing request starts.
    ::ICertificateHelper* certificateJobs = nullptr;
    std::unique_ptr<ISecurityLog> securityLog;
    // Not owned; unset, GetDiagnostics and GetLog are refused.
    ILogsHandler* logs = nullptr;
    // Not owned; unset, the CSMS's clearing of diagnostic events clears nothing.
    IErrorHandler* errors = nullptr;
};

} // namespace cp16
