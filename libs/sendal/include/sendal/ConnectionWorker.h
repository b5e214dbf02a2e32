#pragma once
// One websocket session to the CSMS on a pool thread: connect (TCP or TLS), opening handshake,
// then the socket loop around the session engine (reassembly, keep-alive, framing): bytes
// from the socket and the time into it, its bytes out to the socket, its messages to the owner
// and the send queue's messages into it, until the end.

#include "sendal/SessionEngine.h"
#include "sendal/TLSSocket.h"
#include "sendal/WebsocketFrame.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace utils {
class CancellationToken;
class CancellationTokenRegistrationHandle;
class CSocket;
} // namespace utils

namespace websocket {

class CWebsocket;

// Where a worker takes its frames from. The data-available callback is installed and removed
// by the worker's thread and invoked from others: a lock of its own keeps a removed callback
// from being called afterwards.
class IWebsocketSendQueue
{
public:
    virtual ~IWebsocketSendQueue();
    virtual bool PeekMessage(QByteArray& frame, bool& isText) const = 0;
    virtual void Dequeue() = 0;
    virtual void SetDataAvailableCallback(std::function<void()> callback);
    virtual void ResetDataAvailableCallback();
    virtual void NotifyDataAvailable();

private:
    QMutex m_callbackMutex;
    std::function<void()> m_dataAvailableCallback;
};

class Connection
{
public:
    Connection(SessionId sessionId, IWebsocketSendQueue& sendQueue, Role role, const QString& host,
               unsigned short port, const QString& path, const QString& origin, const QString& protocols,
               const QByteArray& authorization, bool offerCompression);
    virtual ~Connection() = default;
    virtual IWebsocketSendQueue& GetSendQueue() const { return m_sendQueue; }

    SessionId m_sessionId;
    Role m_role;
    IWebsocketSendQueue& m_sendQueue;
    unsigned short m_port;
    QString m_host;
    QString m_origin;
    QString m_path;
    QString m_protocols;
    QByteArray m_authorization;
    bool m_offerCompression;
};

class ConnectionWorker : public QObject, public QRunnable
{
    Q_OBJECT
public:
    ConnectionWorker(QObject* parent, const utils::CTLSContext& context, int socketDescriptor,
                     const std::shared_ptr<Connection>& connection, std::shared_ptr<utils::CancellationToken> token,
                     unsigned int pingIntervalMs, unsigned int pongTimeoutMs);
    ~ConnectionWorker() override;

    void run() override;

signals:
    void sigSessionStarted(websocket::SessionId nSessionId);
    void sigSessionEnded(websocket::SessionId nSessionId, websocket::ConnectionError err);
    void sigSessionEstablished(websocket::SessionId nSessionId);
    void sigSessionReceivedMessage(websocket::SessionId nSessionId, QByteArray msg, bool bIsText);
    void sigWebsocketCommunicationError();

public slots:
    void onDisconnecting();

private:
    ConnectionError handleNonTlsSocketConnect(utils::CSocket& socket);
    ConnectionError handleTLSHandshake(utils::CTLSSocket& socket);
    ConnectionError runSession(utils::SocketIO& socket, utils::CSocket& carrier);
    ConnectionError frameLoop(utils::SocketIO& socket, CSessionEngine& engine);
    // Hands the engine's events on: messages to the trace, the log and the owner.
    void dispatchEvents(CSessionEngine& engine);
    void processReceivedMessage(const SessionEvent& message);
    // drainUntilMs >= 0: after a cancel, until that time on the worker's clock.
    void processSendQueue(utils::SocketIO& socket, CSessionEngine& engine, qint64 drainUntilMs = -1);
    // Writes what the engine has to send; false when the socket took it not in time.
    bool flush(utils::SocketIO& socket, CSessionEngine& engine, unsigned int timeoutMs);
    bool isProcessingMessages() const;
    void requestDisconnect(CloseStatusCode code);

    QElapsedTimer m_clock;
    qint64 m_pingInterval;
    qint64 m_pongTimeout;
    int m_socketDescriptor;
    utils::CTLSContext m_tlsContext;
    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<utils::CancellationToken> m_cancellationToken;
    std::unique_ptr<utils::CancellationTokenRegistrationHandle> m_cancelRegistration;
    std::atomic<int> m_closeStatus{static_cast<int>(CloseStatusCode::NormalClose)};
    std::atomic<bool> m_disconnectRequested{false};
    utils::SocketIO* m_socket = nullptr;
};

void RegisterMetatypes();

} // namespace websocket

Q_DECLARE_METATYPE(websocket::ConnectionError)
