/*
 * Runs one websocket session from start to end: connect or adopt a descriptor, TLS if a context is
 * set, the HTTP upgrade, then the frame loop and the close. The session engine does the protocol
 * work on bytes and times alone, while the worker moves its output to the socket, its events to
 * the owner as signals, and queued messages into it. Other threads reach the loop through the
 * cancellation token, the queue's callback and the disconnect flag. The callbacks refer to a
 * socket local to run, so they must be removed before run returns.
 */
#include "sendal/ConnectionWorker.h"

#include "logwell/DLT_Logs.h"
#include "sendal/Cancellation.h"
#include "sendal/OcppTraceLogger.h"
#include "sendal/Socket.h"
#include "sendal/Timeout.h"
#include "sendal/Websocket.h"

#include <QDebug>
#include <QMetaType>

namespace websocket {

namespace {

constexpr unsigned int kConnectTimeoutMs = 16000;
constexpr unsigned int kHandshakeOnDescriptorTimeoutMs = 15000;
constexpr unsigned int kWebsocketHandshakeTimeoutMs = 30000;
constexpr unsigned int kReceiveTimeoutMs = 1022;
constexpr unsigned int kSendTimeoutMs = 9500;
constexpr int kIncompleteFrameMs = 8000;
constexpr int kCloseAfterCancelMs = 1000;
constexpr int kCloseTimeoutMs = 3000;
// A CSMS sends a message in one frame. The frame may be as large as a whole message, well
// above the largest message the charge point announces (DeviceDataCtrlr BytesPerMessage,
// 1024000 bytes), so that a larger message is read and answered, not cut off with 1009.
constexpr unsigned int kMaxPayloadSize = websocket::kMaxMessageSize;
constexpr int kSendFragmentSize = 65536;
constexpr int kLogPieceSize = 1350;
constexpr int kSecretSizeCap = 250;

// Payload logging in pieces that fit a log record.
void logPayload(const QByteArray& payload, const std::function<bool()>& go)
{
    // A payload of 3000 bytes gives pieces of 1350, 1350 and 300. The check before each piece
    // stops a long dump once the session is ending.
    for (int offset = 0, piece = 0; offset < payload.size() && go(); offset += kLogPieceSize, ++piece) {
        const int length = qMin(kLogPieceSize, payload.size() - offset);
        qInfo("DATA %d --> %.*s", piece, length, payload.constData() + offset);
    }
}

// A close with bytes still unread resets the link, and the reset can destroy the close frame
// before the peer reads it (a refused frame may leave megabytes unread): what still comes is
// read and dropped until the peer ends its side, then the socket closes.
void drainAndClose(utils::SocketIO& socket, unsigned int timeoutMs)
{
    // One deadline covers the whole drain, so a peer that keeps sending cannot extend it.
    const utils::Timeout deadline = utils::Timeout::Create(timeoutMs);
    while (socket.IsValid() && !deadline.hasExpired()) {
        QByteArray dropped;
        // A failed receive alone may be just a wake-up or a time-out; the drain stops early only
        // if the connection is gone as well.
        if (!socket.Receive(dropped, deadline) && !socket.CheckConnection())
            break;
    }
    socket.Close();
}

} // namespace

// ---------------------------------------------------------------------------------------------

IWebsocketSendQueue::~IWebsocketSendQueue() = default;

void IWebsocketSendQueue::SetDataAvailableCallback(std::function<void()> callback)
{
    QMutexLocker lock(&m_callbackMutex);
    m_dataAvailableCallback = std::move(callback);
}

// Waits for a callback that is running on another thread, since NotifyDataAvailable holds the same
// mutex. After the return the caller may destroy what the callback refers to.
void IWebsocketSendQueue::ResetDataAvailableCallback()
{
    QMutexLocker lock(&m_callbackMutex);
    m_dataAvailableCallback = nullptr;
}

void IWebsocketSendQueue::NotifyDataAvailable()
{
    // Called under the lock so that a callback being removed is never run afterwards.
    QMutexLocker lock(&m_callbackMutex);
    if (m_dataAvailableCallback)
        m_dataAvailableCallback();
}

// An empty path becomes "/", because an HTTP request line cannot go without a target.
Connection::Connection(SessionId sessionId, IWebsocketSendQueue& sendQueue, Role role, const QString& host,
                       unsigned short port, const QString& path, const QString& origin, const QString& protocols,
                       const QByteArray& authorization, bool offerCompression)
    : m_sessionId(sessionId),
      m_role(role),
      m_sendQueue(sendQueue),
      m_port(port),
      m_host(host),
      m_origin(origin),
      m_path(path.isEmpty() ? QStringLiteral("/") : path),
      m_protocols(protocols),
      m_authorization(authorization),
      m_offerCompression(offerCompression)
{
}

// ---------------------------------------------------------------------------------------------

ConnectionWorker::ConnectionWorker(QObject* parent, const utils::CTLSContext& context, int socketDescriptor,
                                   const std::shared_ptr<Connection>& connection,
                                   std::shared_ptr<utils::CancellationToken> token, unsigned int pingIntervalMs,
                                   unsigned int pongTimeoutMs)
    : QObject(parent),
      m_pingInterval(pingIntervalMs),
      m_pongTimeout(pongTimeoutMs),
      m_socketDescriptor(socketDescriptor),
      m_tlsContext(context),
      m_connection(connection),
      m_cancellationToken(std::move(token)),
      m_cancelRegistration(new utils::CancellationTokenRegistrationHandle())
{
}

ConnectionWorker::~ConnectionWorker()
{
    if (m_connection)
        m_connection->GetSendQueue().ResetDataAvailableCallback();
    m_cancelRegistration->Unregister();
    // The descriptor is still set only if no socket took it over, for example when the token was
    // cancelled before run; wrapping it here settles its ownership.
    if (m_socketDescriptor >= 0)
        utils::CSocket closer(m_socketDescriptor);
}

// Only leaves a request: the loop is not woken, so it may notice after its current receive wait,
// which lasts at most 1022 ms.
void ConnectionWorker::onDisconnecting()
{
    m_closeStatus = static_cast<int>(CloseStatusCode::GoingAway);
    m_disconnectRequested = true;
}

// Turns false on a cancel, a disconnect request or a closed socket, and is false outside run,
// where m_socket is null. The final drain after a cancel therefore cannot use it as its condition.
bool ConnectionWorker::isProcessingMessages() const
{
    if (m_cancellationToken && m_cancellationToken->isCanceled())
        return false;
    return m_socket && m_socket->IsValid() && !m_disconnectRequested;
}

void ConnectionWorker::requestDisconnect(CloseStatusCode code)
{
    // The code is stored before the flag that ends the loop, because runSession reads it for the
    // close frame afterwards.
    m_closeStatus = static_cast<int>(code);
    m_disconnectRequested = true;
}

// Each start that is reported is matched by one sigSessionEnded, whatever fails in between. A
// worker without a connection has no session id and reports nothing.
void ConnectionWorker::run()
{
    if (!m_connection)
        return;
    const SessionId id = m_connection->m_sessionId;
    if (m_cancellationToken && m_cancellationToken->isCanceled()) {
        // The owner waits for the end of every session it started a worker for.
        emit sigSessionEnded(id, ConnectionError::None);
        return;
    }
    emit sigSessionStarted(id);
    m_closeStatus = static_cast<int>(CloseStatusCode::GoingAway);
    m_disconnectRequested = false;
    m_clock.start();

    IWebsocketSendQueue& queue = m_connection->GetSendQueue();
    utils::CTLSSocket tlsSocket;
    utils::CSocket plainSocket;
    const bool secure = !m_tlsContext.isEmpty();
    // Both sockets live on this stack frame and one of them stays unused. Everything below works
    // through the common interface, so the session code is the same with and without TLS.
    utils::SocketIO& socket = secure ? static_cast<utils::SocketIO&>(tlsSocket) : plainSocket;
    m_socket = &socket;
    // Lets a cancel from another thread end a wait on the socket; the code that waited then checks
    // the token itself.
    if (m_cancellationToken)
        *m_cancelRegistration = m_cancellationToken->Register([&socket] { socket.CancelWait(); });

    ConnectionError err;
    if (secure) {
        qInfo("[ConnectionWorker %zu] Begin secure connection setup", size_t(id));
        err = handleTLSHandshake(tlsSocket);
        if (err != ConnectionError::None) {
            emit sigWebsocketCommunicationError();
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "] Connection setup failed, err "
                                      << static_cast<int>(err);
        }
    } else {
        err = handleNonTlsSocketConnect(plainSocket);
    }
    if (err == ConnectionError::None)
        err = runSession(socket, secure ? tlsSocket.carrier() : plainSocket);

    // Both callbacks hold a reference to the local socket. They have to go on every path, a failed
    // setup included, before that socket is destroyed.
    queue.ResetDataAvailableCallback();
    m_cancelRegistration->Unregister();
    m_socket = nullptr;
    // Sent last, when nothing outside refers to the socket any more.
    emit sigSessionEnded(id, err);
}

// The carrier is the plain socket below TLS, or the socket itself without TLS; the wake-up
// settings belong to it, the data goes through socket.
ConnectionError ConnectionWorker::runSession(utils::SocketIO& socket, utils::CSocket& carrier)
{
    const SessionId id = m_connection->m_sessionId;
    // Used for the handshake and its results only. Frames go through the engine, which is why the
    // bytes this object has already read must be passed on below.
    CWebsocket websocket(socket, m_connection->m_role, kMaxPayloadSize);
    qInfo("[ConnectionWorker %zu] Begin websocket handshake", size_t(id));
    if (!websocket.DoWebsocketHandshake(m_connection->m_host, m_connection->m_path, m_connection->m_origin,
                                        m_connection->m_protocols, m_connection->m_authorization,
                                        m_connection->m_offerCompression, kWebsocketHandshakeTimeoutMs)) {
        emit sigWebsocketCommunicationError();
        socket.Close();
        qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                  << " Finishing websocket ";
        return ConnectionError::HandshakeFailed;
    }
    // Queued frames wake the frame loop only now: a wake-up during the handshakes would end
    // them. From here on no wake-up may get lost between two receive waits.
    carrier.CreateUnblockEventFD();
    carrier.SetKeepWakeUps(true);
    // Messages queued before this point cause no wake-up and need none: the first pass of the
    // frame loop empties the queue before it waits.
    m_connection->GetSendQueue().SetDataAvailableCallback([&socket] { socket.CancelWait(); });
    emit sigSessionEstablished(id);
    qInfo("[ConnectionWorker %zu] Begin websocket frames processing", size_t(id));

    SessionSettings settings;
    settings.sessionId = id;
    settings.role = m_connection->m_role;
    settings.maxFramePayload = kMaxPayloadSize;
    settings.pingIntervalMs = m_pingInterval;
    settings.pongTimeoutMs = m_pongTimeout;
    settings.incompleteFrameMs = kIncompleteFrameMs;
    settings.deflateRsvBit = websocket.deflateRsvBit();
    settings.serverNoContextTakeover = websocket.serverNoContextTakeover();
    settings.sendFragmentSize = kSendFragmentSize;
    // The engine is given its times from m_clock, in milliseconds, so its deadlines can be
    // compared with m_clock.elapsed(). Restarting the clock during a session would break that.
    CSessionEngine engine(settings, m_clock.elapsed());
    // Frames the peer sent right behind its handshake answer.
    engine.receive(websocket.pendingBytes(), m_clock.elapsed());

    const ConnectionError err = frameLoop(socket, engine);
    if (engine.closeSent()) {
        // One close frame only: the engine sent it with the refusal.
        flush(socket, engine, kCloseTimeoutMs);
        drainAndClose(socket, kCloseTimeoutMs);
    } else if (socket.IsValid()) {
        // Read once, so that the logged reason, the drain and the time-out agree even if a cancel
        // arrives meanwhile.
        const bool cancelled = m_cancellationToken && m_cancellationToken->isCanceled();
        const char* reason = cancelled               ? "the task was cancelled"
                             : m_disconnectRequested ? "required by protocol"
                                                     : "no reason";
        qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                  << " sending close frame because " << reason;
        // What was queued before a cancel (a reconnect, the end) still leaves on this link: an
        // answer belongs to the link its call came on.
        if (cancelled)
            processSendQueue(socket, engine, m_clock.elapsed() + kCloseAfterCancelMs);
        // The code is the last one stored by requestDisconnect or onDisconnecting, and GoingAway
        // if there was none.
        engine.close(static_cast<CloseStatusCode>(m_closeStatus.load()));
        // A cancelled session gets 1000 ms for its close frame instead of 3000, so that the owner
        // is not kept waiting.
        flush(socket, engine, cancelled ? kCloseAfterCancelMs : kCloseTimeoutMs);
    }
    qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                              << " Finishing websocket ";
    return err;
}

// Each pass writes pending output, delivers events, checks for the end, lets the engine's timers
// run, empties the send queue and only then waits. Whatever ends the session inside a pass leads
// back to the checks at the top or returns at once. None is also the result of a requested end or
// a closed link.
ConnectionError ConnectionWorker::frameLoop(utils::SocketIO& socket, CSessionEngine& engine)
{
    const SessionId id = m_connection->m_sessionId;
    for (;;) {
        // What the engine made of the bytes so far: pongs and a refusal's close frame go out,
        // messages on to the owner.
        if (!flush(socket, engine, kSendTimeoutMs)) {
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " An error occurred while sending frame.";
            requestDisconnect(CloseStatusCode::GoingAway);
            emit sigWebsocketCommunicationError();
            return ConnectionError::None;
        }
        dispatchEvents(engine);
        // Checked after the flush and the dispatch, so a refusal's close frame is written and the
        // messages received before it reach the owner first.
        if (engine.closeRequested()) {
            requestDisconnect(engine.closeStatus());
            return engine.error();
        }
        if (!isProcessingMessages())
            return ConnectionError::None;

        // The engine has no timer of its own: due pings and expired deadlines come about only
        // through this call, which is why the wait below is bounded by nextDeadline.
        engine.tick(m_clock.elapsed());
        dispatchEvents(engine);
        // Back to the top, where the engine's last output is flushed before its error is returned.
        if (engine.closeRequested())
            continue;
        // A ping.
        if (!flush(socket, engine, kSendTimeoutMs)) {
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " An error occurred while sending PING frame. ";
            emit sigWebsocketCommunicationError();
            requestDisconnect(CloseStatusCode::GoingAway);
            return ConnectionError::KeepAliveFailed;
        }
        processSendQueue(socket, engine);
        // A failed send has requested a disconnect; going round now avoids one more receive wait
        // before the loop ends.
        if (!isProcessingMessages())
            continue;

        // Waits for bytes, a queued frame's wake-up or the engine's next deadline; at the latest
        // after the receive time-out, which bounds how late a disconnect request is seen.
        const qint64 wait = qBound<qint64>(0, engine.nextDeadline() - m_clock.elapsed(), kReceiveTimeoutMs);
        QByteArray received;
        if (socket.Receive(received, utils::Timeout::Create(static_cast<int>(wait)))) {
            engine.receive(received, m_clock.elapsed());
        } else if (!socket.CheckConnection()) {
            // Reached only when the link is gone. A wait that merely ran out or was woken goes
            // round again, which is how a newly queued message gets sent. Closing here also keeps
            // runSession from trying a close frame.
            socket.Close();
            return ConnectionError::None;
        }
    }
}

// Writes all the engine has pending, within one time-out. The output has been taken from the
// engine by then and is not put back, so a failed write cannot be repeated and the callers in the
// loop end the session.
bool ConnectionWorker::flush(utils::SocketIO& socket, CSessionEngine& engine, unsigned int timeoutMs)
{
    if (!engine.hasOutput())
        return true;
    if (socket.SendAll(engine.takeOutput(), utils::Timeout::Create(timeoutMs)))
        return true;
    // After a mere time-out the socket stays open, so runSession still attempts its close frame.
    if (!socket.CheckConnection())
        socket.Close();
    return false;
}

// Empties the engine's event list in order. A lost keep-alive is only signalled here; the loop
// ends through closeRequested.
void ConnectionWorker::dispatchEvents(CSessionEngine& engine)
{
    SessionEvent event;
    while (engine.takeEvent(event)) {
        if (event.kind == SessionEvent::Kind::KeepAliveLost)
            emit sigWebsocketCommunicationError();
        else
            processReceivedMessage(event);
    }
}

void ConnectionWorker::processReceivedMessage(const SessionEvent& message)
{
    const SessionId id = m_connection->m_sessionId;
    const QByteArray peer = QByteArray::number(id);
    ocpp2::Logger::Instance().TraceRecvMsg(peer, message.payload);

    const char* secret = ocpp2::Logger::secretIn(message.payload);
    // For a message that holds a secret, only a size goes to this log, and capped: 4000 bytes are
    // reported as 250. Any new log line for the payload belongs in the other branch.
    if (secret) {
        const char* kind = qstrcmp(secret, "SetNetworkProfile") == 0 ? ", SetNetworkProfileRequest]" : "]";
        qInfo() << "[ConnectionWorker" << id << "]"
                << "Received " << qMin(message.payload.size(), kSecretSizeCap) << "bytes for [" << kind;
    } else {
        qInfo("[ConnectionWorker %zu] Received %d %sbytes", size_t(id), message.payload.size(),
              message.compressed ? "decompressed " : "");
        // An ending session cuts the dump short, but the message is still passed on below in full.
        logPayload(message.payload, [&] { return isProcessingMessages(); });
    }
    emit sigSessionReceivedMessage(id, message.payload, message.isText);
}

// Sends queued messages until the queue is empty, sending fails or the session ends. A
// drainUntilMs of 0 or more is a time on m_clock and selects the drain after a cancel; a negative
// value means normal running.
void ConnectionWorker::processSendQueue(utils::SocketIO& socket, CSessionEngine& engine, qint64 drainUntilMs)
{
    const SessionId id = m_connection->m_sessionId;
    IWebsocketSendQueue& queue = m_connection->GetSendQueue();
    const QByteArray peer = QByteArray::number(id);
    const bool draining = drainUntilMs >= 0;
    const auto going = [&] {
        // The drain ignores the cancel and the disconnect flag, which are already set by then;
        // only the socket and the time limit count.
        return draining ? m_socket && m_socket->IsValid() && m_clock.elapsed() < drainUntilMs
                        : isProcessingMessages();
    };
    // The limit is checked between messages, so a write begun just before it may run on for up to
    // another 1000 ms.
    const unsigned int sendTimeoutMs = draining ? unsigned(kCloseAfterCancelMs) : kSendTimeoutMs;
    for (;;) {
        QByteArray message;
        bool isText = true;
        // Only looks at the front message, which stays queued while it is being sent.
        if (!queue.PeekMessage(message, isText) || !going())
            return;
        ocpp2::Logger::Instance().TraceSendMsg(peer, message);
        if (ocpp2::Logger::holdsSecret(message)) {
            qInfo("[ConnectionWorker %zu] Send %d bytes (content not logged)", size_t(id), message.size());
        } else {
            qInfo("[ConnectionWorker %zu] Send %d bytes", size_t(id), message.size());
            logPayload(message, going);
        }
        engine.send(message, isText);
        if (!flush(socket, engine, sendTimeoutMs)) {
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " An error occurred while sending frame. ";
            // Returns without removing the message, so an unsent one remains at the front of the
            // queue.
            requestDisconnect(CloseStatusCode::GoingAway);
            return;
        }
        // Acknowledged once its frames are written.
        queue.Dequeue();
    }
}

// Uses the descriptor passed to the constructor if there is one. Otherwise only the client role
// connects by itself; a server without a descriptor reports NoSocket.
ConnectionError ConnectionWorker::handleNonTlsSocketConnect(utils::CSocket& socket)
{
    if (m_socketDescriptor >= 0) {
        socket = utils::CSocket(m_socketDescriptor);
        // The socket owns the descriptor from here on; left set, it would be taken over a second
        // time in the destructor.
        m_socketDescriptor = -1;
    }
    if (m_connection->m_role != Role::Client)
        return socket.IsValid() ? ConnectionError::None : ConnectionError::NoSocket;
    if (socket.IsValid())
        return ConnectionError::None;
    const QByteArray host = m_connection->m_host.toUtf8();
    socket = utils::CSocket::Connect(m_connection->m_port, host.constData(), utils::Timeout::Create(kConnectTimeoutMs));
    if (!socket.IsValid()) {
        const SessionId id = m_connection->m_sessionId;
        qCritical("[ConnectionWorker %zu] Failed to connect to host %s:%u", size_t(id), host.constData(),
                  unsigned(m_connection->m_port));
        qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                  << " Host is unreachable ";
        return ConnectionError::ConnectFailed;
    }
    return ConnectionError::None;
}

// Covers three cases: a client on a given descriptor, a client that connects itself, and a server
// on an accepted descriptor. Only the second has to share its time between connect and handshake.
ConnectionError ConnectionWorker::handleTLSHandshake(utils::CTLSSocket& socket)
{
    if (!m_connection)
        return ConnectionError::NoSocket;
    const SessionId id = m_connection->m_sessionId;
    const QByteArray host = m_connection->m_host.toUtf8();
    const unsigned port = m_connection->m_port;
    if (m_connection->m_role == Role::Client) {
        if (m_socketDescriptor >= 0) {
            socket = utils::CTLSSocket(utils::CSocket(m_socketDescriptor));
            m_socketDescriptor = -1;
            if (!socket.DoTLSHandshake(m_tlsContext, true, host.constData(),
                                       utils::Timeout::Create(kHandshakeOnDescriptorTimeoutMs))) {
                qCritical("[ConnectionWorker %zu] Failed to establish secure connection to host %s:%u", size_t(id),
                          host.constData(), port);
                qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                          << " failed to establish secured connection ";
                return ConnectionError::SecureConnectionFailed;
            }
            return ConnectionError::None;
        }
        // The TCP connect and the handshake share one deadline; the handshake runs on the
        // worker's own socket so that cancellation can wake it.
        const utils::Timeout deadline = utils::Timeout::Create(kConnectTimeoutMs);
        utils::CSocket carrier = utils::CSocket::Connect(m_connection->m_port, host.constData(), deadline);
        if (carrier.IsValid())
            socket = utils::CTLSSocket(std::move(carrier));
        // The connect ran on a local socket that the cancel callback does not know, so a cancel
        // during it woke nothing and has to be looked for before the handshake begins.
        const bool cancelled = m_cancellationToken && m_cancellationToken->isCanceled();
        if (!socket.carrier().IsValid() || cancelled
            || !socket.DoTLSHandshake(m_tlsContext, true, host.constData(), deadline)) {
            qCritical("[ConnectionWorker %zu] Failed to connect to host %s:%u", size_t(id), host.constData(), port);
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " failed to establish connection ";
            // Singles out a rejected peer certificate, so that the owner can tell it from an
            // unreachable host or another failed handshake.
            if (socket.LastTLSError() == 1) {
                qCritical("[ConnectionWorker %zu] Failed to Verify Peer Certificate", size_t(id));
                return ConnectionError::CertificateVerificationFailed;
            }
            return ConnectionError::SecureConnectionFailed;
        }
        return ConnectionError::None;
    }
    // A server never connects out, so without an accepted descriptor there is nothing to work on.
    if (m_socketDescriptor < 0)
        return ConnectionError::ConnectFailed;
    socket = utils::CTLSSocket(utils::CSocket(m_socketDescriptor));
    m_socketDescriptor = -1;
    // The server side of the handshake, with no host name to check the peer against.
    if (!socket.DoTLSHandshake(m_tlsContext, false, nullptr, utils::Timeout::Create(kHandshakeOnDescriptorTimeoutMs))) {
        qCritical("[ConnectionWorker %zu] Failed to establish secure inbound connection", size_t(id));
        qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                  << " failed to establish incoming connection ";
        return ConnectionError::SecureConnectionFailed;
    }
    return ConnectionError::None;
}

// Qt needs these types registered before a queued connection can carry them between threads, so
// this must run before the first such signal. It looks them up by the name written in the signal,
// hence each type under its qualified and its short spelling.
void RegisterMetatypes()
{
    // size_t is 64 bits wide here: it is registered as itself, never as a 32-bit alias.
    qRegisterMetaType<size_t>("size_t");
    qRegisterMetaType<size_t>("std::size_t");
    qRegisterMetaType<SessionId>("websocket::SessionId");
    qRegisterMetaType<SessionId>("SessionId");
    qRegisterMetaType<ConnectionError>("ConnectionError");
    qRegisterMetaType<ConnectionError>("websocket::ConnectionError");
}

} // namespace websocket
