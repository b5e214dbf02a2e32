#pragma once
// The OCPP 1.6 daemon's path for OCPP-J messages: message ids, matching of answers, time-outs
// both ways, CALLERRORs, and MeterValues, StartTransaction and StopTransaction delivered one at
// a time, in order, retried and kept in the persistency service, with the CSMS's transaction id
// written into them as they leave.

#include "config/ConfigurationTypes.h"
#include "csms/ICentralSystemProxy.h"
#include "csms/IGatewayLink.h"
#include "link/ErrorId.h"
#include "link/OcppDatagram.h"
#include "messages/Payloads.h"

#include "sendal/CallTries.h"
#include "sendal/CallTurn.h"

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

class CCentralSystemProxy : public QObject, public ICentralSystemProxy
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
    quint64 Authorize(const ocpp::Authorize_Req& req, int timeoutSeconds) override;
    quint64 BootNotification(const ocpp::BootNotification_Req& req, int timeoutSeconds) override;
    quint64 DataTransfer(const ocpp::DataTransfer_Req& req, int timeoutSeconds) override;
    quint64 DiagnosticsStatusNotification(int status, int timeoutSeconds) override;
    quint64 FirmwareStatusNotification(int status, int timeoutSeconds) override;
    quint64 Heartbeat(int timeoutSeconds) override;
    quint64 MeterValues(const ocpp::MeterValues_Req& req, int timeoutSeconds) override;
    quint64 StartTransaction(const ocpp::StartTransaction_Req& req, int timeoutSeconds) override;
    quint64 StopTransaction(const ocpp::StopTransaction_Req& req, int timeoutSeconds) override;
    quint64 StatusNotification(const ocpp::StatusNotification_Req& req, int timeoutSeconds) override;
    quint64 SignCertificate(const QString& csr, int timeoutSeconds) override;
    quint64 SecurityEventNotification(const ocpp::SecurityEventNotification_Req& req, int timeoutSeconds) override;
    quint64 LogStatusNotification(const ocpp::LogStatusNotification_Req& req, int timeoutSeconds) override;
    void Reset(const QString& messageId, int status) override;
    void GetConfiguration(const QString& messageId, const ocpp::GetConfiguration_Conf& conf) override;
    void GetDiagnostics(const QString& messageId, const QString& fileName) override;
    void TriggerMessage(const QString& messageId, int status) override;
    void ClearCache(const QString& messageId, int status) override;
    void ChangeAvailability(const QString& messageId, int status) override;
    void ChangeConfiguration(const QString& messageId, int status) override;
    void SendLocalList(const QString& messageId, int status) override;
    void GetLocalListVersion(const QString& messageId, const ocpp::type::OptionalInt& listVersion) override;
    void CancelReservation(const QString& messageId, int status) override;
    void ClearChargingProfile(const QString& messageId, int status) override;
    void RemoteStartStopTransaction(const QString& messageId, int status, bool isStart) override;
    void GetCompositeSchedule(const QString& messageId, const ocpp::GetCompositeSchedule_Conf& conf) override;
    void ReserveNow(const QString& messageId, int status) override;
    void SetChargingProfile(const QString& messageId, int status) override;
    void UnlockConnector(const QString& messageId, int status) override;
    void UpdateFirmware(const QString& messageId) override;
    void DataTransfer(const QString& messageId, const ocpp::DataTransfer_Conf& conf) override;
    void ExtendedTriggerMessage(const QString& messageId, int status) override;
    void CertificateSigned(const QString& messageId, int status) override;
    void InstallCertificate(const QString& messageId, int status) override;
    void GetLog(const QString& messageId, const ocpp::GetLog_Conf& conf) override;
    void SendConfirmation(const QString& messageId, const QString& action, const QJsonObject& payload, bool queueFlag) override;
    void CallError(const QString& messageId, ErrorCode code, const QString& description, bool queueFlag) override;
    bool IsRequestPending(quint64 reqId) override;
    bool RemoveIncomingRequest(const QString& messageId) override;
    IGatewayLink& GetGateway() const override { return m_gateway; }

    qint32 transactionId();
    QStringList pendingTransactionalTexts();
    // The link went down: no CALL is on the wire any more, and those that waited for their
    // turn are dropped with the link's other unsent frames (their time-outs still run).
    void OnLinkDown();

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
        int timeoutSeconds = 0;
        quint64 reqId = 0;
        bool isTransactional = false;
        int attemptsLeft = 0;
        // Its tries so far: the refusals the wait grows with, the tries left unanswered.
        ocpp::CCallTries tries;
        int transmissions = 0;
        QByteArray message;
        // Not on the wire: due to go once the deadline has passed and the turn is free. On the
        // wire, the deadline is that of its answer.
        bool notSent = false;
    };

    quint64 NextMessageId();
    void UpdatePendingTransactionalRequests(const QString& text);
    void OnCsmsCall(const COcppDatagram& frame);
    void OnCsmsResponse(const COcppDatagram& frame);
    void onStartTransactionAnswer(const QJsonObject& payload);
    qint64 now() const { return m_clock(); }
    // Reads the persisted queue and the CSMS's last transaction id.
    void LoadPersisted();
    // One CALL on the wire at a time: true when this one is on it or may go now (it then is).
    bool takeTurn(const QString& messageId);
    // The call was answered or given up: the next waiting one goes.
    void endTurn(const QString& messageId);
    // The transaction queue's next step at `current`: the head frame is built, sent once it is
    // due and the turn is free, and given its next try after an unanswered wait.
    void workTransactionQueue(qint64 current);
    // The head frame failed, with no answer in time (no description) or with the CSMS's error
    // answer of that description: it waits for its retry, or is dropped once its attempts are
    // used up.
    void transactionFrameFailed(PendingRequest& request, const QString* errorDescription, qint64 current);
    // The head frame leaves the queue; a dropped StartTransaction leaves its transaction
    // without the CSMS's id.
    void finishTransactionFrame(bool answered);
    void storeTransactionId();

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
    // The last StartTransaction was given up unanswered: the frames of its transaction cannot
    // carry its id, and another transaction's would be wrong. Cleared by the next answer.
    bool m_transactionIdUnknown = false;
    QStringList m_pending;
    bool m_overflow = false;
    // Whether the persisted queue was read: a transactional request made before that reads it
    // first, so that it neither overwrites the stored frames nor takes one of their ids.
    bool m_persistedLoaded = false;
    ocpp::CCallTurn m_turn;
};

} // namespace ocpp16
