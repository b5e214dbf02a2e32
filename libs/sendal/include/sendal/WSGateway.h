/*
 * Control enters through the public slots and leaves as signals, while the session itself runs in
 * a ConnectionWorker whose session signals have their counterparts in the private slots here.
 * Outgoing frames take another path: Enqueue puts them in the nested queue, and the worker fetches
 * them through the IWebsocketSendQueue interface with PeekMessage and Dequeue. The queue learns
 * the connection and boot state only through functions handed to it. Since both threads reach the
 * queue, its list is guarded by a mutex.
 */
#pragma once
// The station's OCPP-J link to its CSMS: one websocket session at a time on a private pool
// thread, kept up with a randomised exponential back-off, and the queue frames leave from.

#include "sendal/ConnectionWorker.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <random>

class QThreadPool;

namespace utils {
class CancellationTokenSource;
}

namespace ocpp {

enum class WebsocketGatewayConnectionStatus : int { Disconnected = 0, AttemptingToConnect = 1, Connected = 2 };
const char* ToString(WebsocketGatewayConnectionStatus status);

// The value 7 is not assigned, so a number is not the position in this list.
enum class GatewayConnectError : int {
    ConnectionFailed = 0,
    InvalidUrl = 1,
    MissingCredentialFiles = 2,
    TlsContextCreationFailed = 3,
    PrivateKeyLoadFailed = 4,
    CertificateLoadFailed = 5,
    RootCaLoadFailed = 6,
    PeerCertificateVerificationFailed = 8,
    WebsocketHandshakeFailed = 9,
};

struct WSGatewayInitParameters
{
    QUrl url;
    QString userName;
    QString password;
    int securityProfile = 2;
    QString caCertificatePath;
    QString privateKeyPath;
    QString certificatePath;
    int pingInterval = 60;
    int retryBackOffRepeatTimes = 0;
};

// Queued signals between threads copy their arguments by registered type, so this has to run
// before the first such signal carries one of the types declared at the end.
void RegisterMetatypes();

class CWSGateway : public QObject
{
    Q_OBJECT
public:
    class COcppGatewaySendQueue : public websocket::IWebsocketSendQueue
    {
    public:
        // The functions may run on the worker's thread, so whatever they capture must outlive the
        // queue.
        COcppGatewaySendQueue(std::function<bool()> isConnected, std::function<bool()> isBootAccepted,
                              std::function<void(unsigned int, bool)> acknowledge);
        ~COcppGatewaySendQueue() override;

        // The pack id, or 0 when refused (empty frame, or not connected unless ignored).
        unsigned int Enqueue(const QByteArray& frame, bool bIgnoreConnectionState, bool bSendBeforeBootAccepted,
                             bool bIsRequestPacket);
        // Const, yet it can record its position in m_peeked, because Dequeue gets no argument that
        // names the message.
        bool PeekMessage(QByteArray& frame, bool& isText) const override;
        void Dequeue() override;
        // Drops everything without acknowledgement; returns how many were dropped.
        unsigned int Clear();
        bool IsEmpty() const;

        // One below the largest 32-bit signed value, so ids up to here also fit an int.
        static constexpr unsigned int kLastPackId = 2147483646u;

    private:
        struct QueuedMessage
        {
            unsigned int packId;
            QByteArray frame;
            bool ignoreConnectionState;
            bool sendBeforeBootAccepted;
            bool isRequest;
        };
        unsigned int nextPackId();

        // Mutable because the const members PeekMessage and IsEmpty have to lock it too.
        mutable QMutex m_mutex;
        // Starts at 1 because 0 is Enqueue's answer for a refused frame.
        unsigned int m_nextPackId = 1;
        std::function<bool()> m_isConnected;
        std::function<bool()> m_isBootAccepted;
        std::function<void(unsigned int, bool)> m_acknowledge;
        std::list<QueuedMessage> m_messages;
        // A std::list iterator stays valid while other messages are added or removed, but not once
        // its own element is erased.
        mutable std::list<QueuedMessage>::iterator m_peeked;
    };

    explicit CWSGateway(const QString& protocols);
    ~CWSGateway() override;

    // Ends the attempts and the session; blocks for at most 9500 ms.
    void RequestExit();

    // As the first data member it is constructed before the others and destroyed after them, so
    // its functions must not run while the members below do not exist.
    COcppGatewaySendQueue m_sendQueue;

signals:
    void sigSetCSMSBootAccepted();
    void sigGracefullDisconnect();
    // Qt compares signal parameter types as text in string-based connections, hence the namespace
    // is spelled out.
    void sigWebsocketGatewayConnectionStatus(ocpp::WebsocketGatewayConnectionStatus stat);
    void sigWebsocketReceivedData(QByteArray data);
    void sigGatewayConnectionAttemptFailed(int nFailedConnectionsCount, ocpp::GatewayConnectError reason);
    void sigWebsocketCommunicationError();
    void sigAcknowledgeGatewayPacketTransferred(uint packid, bool bIsRequestPacket);

public slots:
    void onInit(ocpp::WSGatewayInitParameters p);
    void onInitRetryBackOffRandomRange(int32_t MaxRangeRetryBackOff);
    void onRetryBackOffWaitMinimumChanged(int32_t newRetryBackOffWaitMinimum);
    void onStartBackendConnection();
    void onNoRouteFound();
    void onGracefulDisconnection();

private slots:
    void onSessionEstablished(websocket::SessionId id);
    // The id tells sessions apart: a signal queued by an earlier worker can still arrive after a
    // newer session began.
    void onSessionEnded(websocket::SessionId id, websocket::ConnectionError err);
    void onSessionReceivedMessage(websocket::SessionId id, QByteArray msg, bool bIsText);
    void onTimer();
    void onCSMSBootAccepted();

private:
    void setConnectionState(WebsocketGatewayConnectionStatus status, const websocket::ConnectionError* err);
    void reportAttemptFailure(GatewayConnectError reason);
    void rejectAttempt(const QString& text, GatewayConnectError reason);
    bool prepareTls(const QString& host, utils::CTLSContext& context);
    websocket::SessionId generateNextSessionId();

    int m_retryBackOffRandomRange = 30;
    int m_retryBackOffWaitMinimum = 10;
    WSGatewayInitParameters m_initParameters;
    QString m_protocols;
    int m_backOffRepeatCount = 0;
    QElapsedTimer m_attemptTimer;
    qint64 m_retryDelay = 0;
    std::mt19937 m_random;
    std::atomic<bool> m_csmsBootAccepted{false};
    std::atomic<int> m_connectionStatus{static_cast<int>(WebsocketGatewayConnectionStatus::Disconnected)};
    QByteArray m_origin;
    QByteArray m_authorization;
    utils::CancellationTokenSource* m_cancellationSource = nullptr;
    QThreadPool* m_threadPool;
    websocket::SessionId m_sessionId = 0;
    // Shared with the worker, which keeps its own reference; the Connection itself only refers to
    // the send queue and does not keep it alive.
    std::shared_ptr<websocket::Connection> m_connection;
    QTimer m_timer;
    websocket::SessionId m_nextSessionId = 1;
    int m_failedAttempts = 0;
    bool m_startRequested = false;
};

} // namespace ocpp

// These macros specialise a global Qt template, so they stand outside the namespace and after the
// complete types.
Q_DECLARE_METATYPE(ocpp::WebsocketGatewayConnectionStatus)
Q_DECLARE_METATYPE(ocpp::GatewayConnectError)
Q_DECLARE_METATYPE(ocpp::WSGatewayInitParameters)
