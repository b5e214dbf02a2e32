#pragma once
// The OCPP 1.6 daemon's path for OCPP-J messages: message ids, matching of answers, time-outs
// both ways, CALLERRORs, and MeterValues, StartTransaction and StopTransaction delivered one at
// a time, in order, retried and kept in the persistency service, with the CSMS's transaction id
// written into them as they leave.

#include "csms/IGatewayLink.h"
#include "link/ErrorId.h"
#include "link/OcppDatagram.h"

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
    quint64 Heartbeat(int timeoutSeconds) { return SendRequest(QStringLiteral("Heartbeat"), {}, timeoutSeconds); }

    // The CALLRESULT of a CSMS call; queueFlag puts it behind the boot like a transaction frame.
    void SendConfirmation(const QString& messageId, const QString& action, const QJsonObject& payload, bool queueFlag);
    // {"status": text} answers of the status confirmations.
    void SendStatus(const QString& messageId, const QString& action, const QString& status, bool queueFlag = false);
    void RemoteStartStopTransaction(const QString& messageId, const QString& status, bool isStart);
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
