#pragma once
// The OCPP 1.6 daemon's websocket link to its CSMS: when to attempt a session, how long to back
// off, the TLS files, one sendal connection worker per attempt on a pool of one thread, and
// the send queue whose transaction frames wait for the first accepted BootNotification.

#include "link/ErrorId.h"

#include "keysmith/KeyPaths.h"
#include "sendal/ConnectionWorker.h"
#include "sendal/WSGateway.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace utils {
class CancellationTokenSource;
}

namespace ocpp16 {

using ocpp::WebsocketGatewayConnectionStatus;

enum class WebsocketGatewayStatus : int { BootPending = 0, BootAccepted = 1 };

// "Disconnected", "AttemptingToConnect", "Connected", else "<UNKNOWN>".
const char* connectionStatusName(WebsocketGatewayConnectionStatus status);

class CWSGateway : public QObject
{
    Q_OBJECT
public:
    class COcppGatewaySendQueue : public websocket::IWebsocketSendQueue
    {
    public:
        static constexpr int kCapacity = 2000;

        // Appends to the transactional or the general list (a full list drops the frame with
        // a warning), then wakes the worker.
        void Enqueue(const QByteArray& frame, bool transactional);
        // General frames first; transactional ones only once the boot was accepted. The frame
        // leaves the queue here, whether or not sending it succeeds.
        bool PeekMessage(QByteArray& frame, bool& isText) const override;
        // The worker acknowledges every frame it wrote; the frame already left at the peek.
        void Dequeue() override {}

        void SetBootAccepted();
        bool IsBootAccepted() const;
        void ClearGeneral();
        int GeneralCount() const;
        int TransactionalCount() const;

    private:
        mutable QMutex m_mutex;
        mutable std::deque<QByteArray> m_general;
        mutable std::deque<QByteArray> m_transactional;
        mutable bool m_generalSelected = false;
        bool m_bootAccepted = false;
    };

    // Seams for tests: r drawn at each session end (0..30), the monotonic clock in ms and the
    // OCPP_ExclusiveTLS feature. Unset, the engine, the steady clock and the branding answer.
    using RandomSource = std::function<int()>;
    using Clock = std::function<qint64()>;
    using FeatureCheck = std::function<bool()>;

    CWSGateway();
    ~CWSGateway() override;

    void SetRandomSource(RandomSource source) { m_random = std::move(source); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetExclusiveTlsCheck(FeatureCheck check) { m_exclusiveTls = std::move(check); }

    // Keeps the URL, the Basic credentials and the root CA file and starts the attempt timer;
    // attempts begin with onStartBackendConnection. Called from the thread that made the gateway.
    void ConnectTo(const QUrl& url, const QString& user, const QString& password, const QString& rootCaPath);
    // Stops the timer and the running session; waits at most 9500 ms for the worker.
    void RequestExit();

    WebsocketGatewayConnectionStatus connectionStatus() const { return m_connectionStatus; }
    WebsocketGatewayStatus gatewayStatus() const { return m_gatewayStatus.load(); }

    COcppGatewaySendQueue m_sendQueue;

signals:
    void sigSetCSMSBootAccepted();
    void sigGracefullDisconnect();
    void sigWebsocketGatewayStatus(ocpp16::WebsocketGatewayStatus stat);
    void sigWebsocketGatewayConnectionStatus(ocpp::WebsocketGatewayConnectionStatus stat);
    void sigWebsocketReceivedData(QByteArray data);
    void sigNewErrorOccured(ocpp16::ErrorId id, bool isActive);
    void sigSSLHandshakeFailed();
    void sigResetTransactionIds();
    void sigInvalidCertificate(bool isCSMS);

public slots:
    void onStartBackendConnection();
    void onNoRouteFound();
    void onGracefulDisconnection();
    void onCertPathChanged(KeyPaths::eSecureKeyPath m_X509_Certificate_Path, KeyPaths::eSecureKeyPath m_Private_Key_Path);

private slots:
    void onSessionEstablished(websocket::SessionId id);
    void onSessionEnded(websocket::SessionId id);
    void onSessionReceivedMessage(websocket::SessionId id, QByteArray msg, bool bIsText);
    void onTimer();
    void onCSMSBootAccepted();
    void onWorkerCommunicationError();

private:
    // Builds the TLS context of one attempt; false after the rejection was handled.
    bool prepareTls(const QString& host, utils::CTLSContext& context);
    void reject(qint64 delayMs = kRejectedDelayMs);
    websocket::SessionId generateNextSessionId();
    void setConnectionState(WebsocketGatewayConnectionStatus status);
    void setGatewayStatus(WebsocketGatewayStatus status);
    qint64 now() const;
    QByteArray loggedUrl() const;

    static constexpr qint64 kRejectedDelayMs = 15000;

    int m_maxBackOffIncrements = 3;
    int m_randomRangeMax = 30;
    int m_baseBackOff = 10;
    KeyPaths::eSecureKeyPath m_privateKeyPath = KeyPaths::NoPath;
    KeyPaths::eSecureKeyPath m_certificatePath = KeyPaths::NoPath;
    bool m_attemptClockValid = false;
    qint64 m_attemptStart = 0;
    int m_backOffIncrements = 0;
    qint64 m_backOffDelay = 0;
    RandomSource m_random;
    Clock m_clock;
    FeatureCheck m_exclusiveTls;
    // Also written by onCSMSBootAccepted, which runs in the thread of whoever accepted the boot.
    std::atomic<WebsocketGatewayStatus> m_gatewayStatus{WebsocketGatewayStatus::BootPending};
    WebsocketGatewayConnectionStatus m_connectionStatus = WebsocketGatewayConnectionStatus::Disconnected;
    QUrl m_url;
    QByteArray m_origin;
    QByteArray m_authorization;
    std::unique_ptr<utils::CancellationTokenSource> m_tokenSource;
    QThreadPool m_pool;
    websocket::SessionId m_sessionId = 0;
    std::shared_ptr<websocket::Connection> m_connection;
    QTimer m_timer;
    websocket::SessionId m_nextSessionId = 1;
    QString m_rootCaPath;
    bool m_connectionWanted = false;
};

} // namespace ocpp16

Q_DECLARE_METATYPE(ocpp16::WebsocketGatewayStatus)
Q_DECLARE_METATYPE(KeyPaths::eSecureKeyPath)
