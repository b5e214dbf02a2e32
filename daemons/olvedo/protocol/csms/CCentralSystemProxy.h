#pragma once
// The OCPP 1.6 daemon's path for OCPP-J messages: message ids, matching of answers, time-outs
// both ways, CALLERRORs, and MeterValues, StartTransaction and StopTransaction delivered one at
// a time, in order, retried and kept in the persistency service, with the CSMS's transaction id
// written into them as they leave.

#include "config/ConfigurationTypes.h"
#include "csms/IGatewayLink.h"
#include "link/ErrorId.h"
#include "link/OcppDatagram.h"
#include "messages/Payloads.h"

#include <QJsonObject>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <list>

namespace PersClient {
class iVaultClient;
}

namespace ocpp {
class IChargePointConfiguration;
}

namespace ocpp16 {

class CCentralSystemProxy : public QObject
{
    Q_OBJECT
public:
    // The monotonic clock in milliseconds; tests pass their own.
    using Clock = std::function<qint64()>;

    CCentralSystemProxy(IGatewayLink& gateway, ocpp::IChargePointConfiguration& configuration,
                        PersClient::iVaultClient* vault, Clock clock = Clock());
    ~CCentralSystemProxy() override;

    // A CALL of the station; the reqId its answer will carry (0 when nothing was sent).
    // MeterValues, StartTransaction and StopTransaction go through the transactional queue.
    quint64 SendRequest(const QString& action, const QJsonObject& payload, int timeoutSeconds);
    quint64 Authorize(const ocpp::Authorize_Req& req, int timeoutSeconds);
    quint64 BootNotification(const ocpp::BootNotification_Req& req, int timeoutSeconds);
    quint64 DataTransfer(const ocpp::DataTransfer_Req& req, int timeoutSeconds);
    quint64 DiagnosticsStatusNotification(int status, int timeoutSeconds);
    quint64 FirmwareStatusNotification(int status, int timeoutSeconds);
    quint64 Heartbeat(int timeoutSeconds);
    quint64 MeterValues(const ocpp::MeterValues_Req& req, int timeoutSeconds);
    quint64 StartTransaction(const ocpp::StartTransaction_Req& req, int timeoutSeconds);
    quint64 StopTransaction(const ocpp::StopTransaction_Req& req, int timeoutSeconds);
    quint64 StatusNotification(const ocpp::StatusNotification_Req& req, int timeoutSeconds);
    quint64 SignCertificate(const QString& csr, int timeoutSeconds);
    quint64 SecurityEventNotification(const ocpp::SecurityEventNotification_Req& req, int timeoutSeconds);
    quint64 LogStatusNotification(const ocpp::LogStatusNotification_Req& req, int timeoutSeconds);

    // Answers to CSMS calls, under the call's message id; statuses as indexes of their tables.
    void Reset(const QString& messageId, int status);
    void GetConfiguration(const QString& messageId, const ocpp::GetConfiguration_Conf& conf);
    void GetDiagnostics(const QString& messageId, const QString& fileName);
    void TriggerMessage(const QString& messageId, int status);
    void ClearCache(const QString& messageId, int status);
    void ChangeAvailability(const QString& messageId, int status);
    void ChangeConfiguration(const QString& messageId, int status);
    void SendLocalList(const QString& messageId, int status);
    void GetLocalListVersion(const QString& messageId, const ocpp::type::OptionalInt& listVersion);
    void CancelReservation(const QString& messageId, int status);
    void ClearChargingProfile(const QString& messageId, int status);
    void RemoteStartStopTransaction(const QString& messageId, int status, bool isStart);
    void GetCompositeSchedule(const QString& messageId, const ocpp::GetCompositeSchedule_Conf& conf);
    void ReserveNow(const QString& messageId, int status);
    void SetChargingProfile(const QString& messageId, int status);
    void UnlockConnector(const QString& messageId, int status);
    void UpdateFirmware(const QString& messageId);
    void DataTransfer(const QString& messageId, const ocpp::DataTransfer_Conf& conf);
    void ExtendedTriggerMessage(const QString& messageId, int status);
    void CertificateSigned(const QString& messageId, int status);
    void InstallCertificate(const QString& messageId, int status);
    void GetLog(const QString& messageId, const ocpp::GetLog_Conf& conf);

    // The CALLRESULT of a CSMS call; queueFlag puts it behind the boot like a transaction frame.
    void SendConfirmation(const QString& messageId, const QString& action, const QJsonObject& payload, bool queueFlag);
    void CallError(const QString& messageId, ErrorCode code, const QString& description, bool queueFlag);
    bool IsRequestPending(quint64 reqId);
    bool RemoveIncomingRequest(const QString& messageId);
    IGatewayLink& GetGateway() const { return m_gateway; }

    qint32 transactionId();
    QStringList pendingTransactionalTexts();

signals:
    void sigReceivedResponse(qulonglong reqId, QString sAction, bool bError, ocpp16::COcppDatagram dgram);
    void sigReceivedCSMSRequest(ocpp16::COcppDatagram dgram, bool bCSMSExpectsResponse);
    void sigRequestTimedOut(qulonglong reqId, QString sAction);
    void sigResponseTimedOut(qulonglong reqId, QString sAction);
    void sigNewErrorOccured(ocpp16::ErrorId id, bool isActive);
    void sigReceivedStartTransactionRespone(QJsonObject json);
    void sigSend(QByteArray msg, bool isTransactional);
    void sigPersistenceOverflow(bool isOverflow);
    void sigStopTransactionHasBeenSent();

public slots:
    void onPersistencyInitialized();
    bool isTransactionalQueueEmpty();
    void onWebsocketGatewayDataReceived(QByteArray data);
    void processTimeouts();

private slots:
    void send(QByteArray msg, bool isTransactional);

private:
    struct PendingRequest
    {
        QString uniqueId;
        QString action;
        qint64 deadline = 0;
        quint64 reqId = 0;
        bool isTransactional = false;
        int retryCountdown = 0;
        int attemptsLeft = 0;
        QByteArray message;
        bool notSent = false;
    };

    quint64 NextMessageId();
    void UpdatePendingTransactionalRequests(const QString& text);
    void OnCsmsCall(const COcppDatagram& frame);
    void OnCsmsResponse(const COcppDatagram& frame);
    void onStartTransactionAnswer(const QJsonObject& payload);
    qint64 now() const { return m_clock(); }

    IGatewayLink& m_gateway;
    ocpp::IChargePointConfiguration& m_configuration;
    PersClient::iVaultClient* m_vault;
    Clock m_clock;
    QTimer m_timer;
    QRecursiveMutex m_mutex;
    quint64 m_nextMessageId = 1;
    std::list<PendingRequest> m_outgoing;
    std::list<PendingRequest> m_inFlight;
    std::list<PendingRequest> m_incoming;
    qint32 m_transactionId = 0;
    QStringList m_pending;
    bool m_overflow = false;
};

} // namespace ocpp16
