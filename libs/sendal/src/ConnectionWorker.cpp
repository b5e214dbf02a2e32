#include "sendal/ConnectionWorker.h"

#include "logwell/DLT_Logs.h"
#include "sendal/Cancellation.h"
#include "sendal/OcppTraceLogger.h"
#include "sendal/Socket.h"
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
constexpr unsigned int kMaxPayloadSize = 65535;
constexpr int kSendFragmentSize = 65536;
constexpr int kLogPieceSize = 1350;
constexpr int kMaxHexDumpChars = 449;
constexpr int kSecretSizeCap = 250;

// Payload logging in pieces that fit a log record.
void logPayload(const QByteArray& payload, const std::function<bool()>& go)
{
    for (int offset = 0, piece = 0; offset < payload.size() && go(); offset += kLogPieceSize, ++piece) {
        const int length = qMin(kLogPieceSize, payload.size() - offset);
        qInfo("DATA %d --> %.*s", piece, length, payload.constData() + offset);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

IWebsocketSendQueue::~IWebsocketSendQueue() = default;

void IWebsocketSendQueue::SetDataAvailableCallback(std::function<void()> callback)
{
    QMutexLocker lock(&m_callbackMutex);
    m_dataAvailableCallback = std::move(callback);
}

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
    if (m_socketDescriptor >= 0)
        utils::CSocket closer(m_socketDescriptor);
}

void ConnectionWorker::onDisconnecting()
{
    m_closeStatus = static_cast<int>(CloseStatusCode::GoingAway);
    m_disconnectRequested = true;
}

bool ConnectionWorker::isProcessingMessages(const CWebsocket& websocket) const
{
    Q_UNUSED(websocket)
    if (m_cancellationToken && m_cancellationToken->isCanceled())
        return false;
    return m_socket && m_socket->IsValid() && !m_disconnectRequested;
}

void ConnectionWorker::requestDisconnect(CloseStatusCode code)
{
    m_closeStatus = static_cast<int>(code);
    m_disconnectRequested = true;
}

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
    m_waitingForPong = false;
    m_activityTimer.start();

    IWebsocketSendQueue& queue = m_connection->GetSendQueue();
    utils::CTLSSocket tlsSocket;
    utils::CSocket plainSocket;
    const bool secure = !m_tlsContext.isEmpty();
    utils::SocketIO& socket = secure ? static_cast<utils::SocketIO&>(tlsSocket) : plainSocket;
    m_socket = &socket;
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

    queue.ResetDataAvailableCallback();
    m_cancelRegistration->Unregister();
    m_socket = nullptr;
    emit sigSessionEnded(id, err);
}

ConnectionError ConnectionWorker::runSession(utils::SocketIO& socket, utils::CSocket& carrier)
{
    const SessionId id = m_connection->m_sessionId;
    CWebsocket websocket(socket, m_connection->m_role, kMaxPayloadSize);
    qInfo("[ConnectionWorker %zu] Begin websocket handshake", size_t(id));
    ConnectionError err = ConnectionError::None;
    if (!websocket.DoWebsocketHandshake(m_connection->m_host, m_connection->m_path, m_connection->m_origin,
                                        m_connection->m_protocols, m_connection->m_authorization,
                                        m_connection->m_offerCompression, kWebsocketHandshakeTimeoutMs)) {
        emit sigWebsocketCommunicationError();
        socket.Close();
        err = ConnectionError::HandshakeFailed;
    } else {
        // Queued frames wake the frame loop only now: a wake-up during the handshakes would end
        // them. From here on no wake-up may get lost between two receive waits.
        carrier.CreateUnblockEventFD();
        carrier.SetKeepWakeUps(true);
        m_connection->GetSendQueue().SetDataAvailableCallback([&socket] { socket.CancelWait(); });
        emit sigSessionEstablished(id);
        qInfo("[ConnectionWorker %zu] Begin websocket frames processing", size_t(id));
        err = frameLoop(websocket);
        if (websocket.frameRefused()) {
            // One close frame only: the engine sent it with the refusal.
            socket.Close();
        } else if (socket.IsValid()) {
            const bool cancelled = m_cancellationToken && m_cancellationToken->isCanceled();
            const char* reason = cancelled               ? "the task was cancelled"
                                 : m_disconnectRequested ? "required by protocol"
                                                         : "no reason";
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " sending close frame because " << reason;
            websocket.SendCloseFrameAndClose(cancelled ? kCloseAfterCancelMs : kCloseTimeoutMs,
                                             static_cast<CloseStatusCode>(m_closeStatus.load()));
        }
    }
    qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                              << " Finishing websocket ";
    return err;
}

ConnectionError ConnectionWorker::frameLoop(CWebsocket& websocket)
{
    const SessionId id = m_connection->m_sessionId;
    ConnectionError err = ConnectionError::None;
    bool previousFinal = true;
    OpCode previousOpCode = OpCode::Invalid;
    Frame assembled;
    for (;;) {
        if (!isProcessingMessages(websocket) || m_disconnectRequested)
            break;
        Frame frame;
        if (websocket.ReceiveFrame(frame, kReceiveTimeoutMs)) {
            if (!m_waitingForPong)
                m_activityTimer.restart();
            switch (frame.opCode) {
            case OpCode::Continuation:
                if (previousFinal) {
                    qCritical("[ConnectionWorker %zu] Received continuation frame with %d bytes after a final %s "
                              "frame. Expected Text or Binary frame after receiving a final frame.",
                              size_t(id), frame.payload.size(), ToString(previousOpCode));
                    qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                              << " Received continuation frame - unexpected";
                    requestDisconnect(CloseStatusCode::ProtocolError);
                    break;
                }
                if (assembled.payload.size() + qint64(frame.payload.size()) > kMaxMessageSize) {
                    qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                              << " Message exceeds " << kMaxMessageSize << " bytes";
                    requestDisconnect(CloseStatusCode::MessageTooBig);
                    break;
                }
                assembled.payload.append(frame.payload);
                if (frame.fin) {
                    processWebsocketData(websocket, assembled);
                    assembled.payload.clear();
                }
                previousFinal = frame.fin;
                previousOpCode = OpCode::Continuation;
                break;
            case OpCode::Text:
            case OpCode::Binary:
                if (!frame.fin) {
                    assembled = frame;
                    previousFinal = false;
                    previousOpCode = frame.opCode;
                } else if (previousFinal) {
                    processWebsocketData(websocket, frame);
                    previousFinal = true;
                    previousOpCode = frame.opCode;
                } else {
                    qCritical("[ConnectionWorker %zu] Received final %s frame with %d bytes of payload after "
                              "previous continuation frames. Expected final continuation frame.",
                              size_t(id), ToString(frame.opCode), frame.payload.size());
                    qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                              << " Received final frame after continuation";
                    requestDisconnect(CloseStatusCode::ProtocolError);
                }
                break;
            case OpCode::ConnectionClose:
                qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                          << " Received Close Frame. Finalizing connection";
                requestDisconnect(CloseStatusCode::NormalClose);
                break;
            case OpCode::Ping: {
                Frame pong;
                pong.opCode = OpCode::Pong;
                pong.fin = true;
                pong.payload = frame.payload;
                if (!websocket.SendFrame(pong, kSendTimeoutMs)) {
                    qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                              << " An error occurred while sending frame.";
                    requestDisconnect(CloseStatusCode::GoingAway);
                    emit sigWebsocketCommunicationError();
                }
                break;
            }
            case OpCode::Pong:
                m_waitingForPong = false;
                break;
            default:
                qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                          << " Received unknown opcode " << static_cast<int>(frame.opCode)
                                          << " for length: " << frame.payload.size();
                requestDisconnect(CloseStatusCode::ProtocolError);
                break;
            }
        } else if (websocket.frameRefused()) {
            // The engine has closed with its own code; the refused bytes must not be read again.
            m_disconnectRequested = true;
        } else if (websocket.CheckFrameIsPendingLongerThan(kIncompleteFrameMs)) {
            qCritical("[ConnectionWorker %zu] Incomplete frame. Peer didn't send a complete frame within %dms. "
                      "Closing connection.",
                      size_t(id), kIncompleteFrameMs);
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " peer didnt send a complete frame ";
            requestDisconnect(CloseStatusCode::PolicyViolation);
            err = ConnectionError::IncompleteFrame;
        }

        const quint64 elapsed = static_cast<quint64>(m_activityTimer.elapsed());
        if (m_disconnectRequested)
            break;
        if (m_waitingForPong) {
            if (elapsed > m_pongTimeout) {
                qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                          << " Timeout waiting for PONG frame. Closing connection. ";
                emit sigWebsocketCommunicationError();
                requestDisconnect(CloseStatusCode::ProtocolError);
                err = ConnectionError::KeepAliveFailed;
                break;
            }
        } else if (elapsed > m_pingInterval) {
            Frame ping;
            ping.opCode = OpCode::Ping;
            ping.fin = true;
            if (!websocket.SendFrame(ping, kSendTimeoutMs)) {
                qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                          << " An error occurred while sending PING frame. ";
                emit sigWebsocketCommunicationError();
                requestDisconnect(CloseStatusCode::GoingAway);
                err = ConnectionError::KeepAliveFailed;
                break;
            }
            m_waitingForPong = true;
            m_activityTimer.restart();
        }
        processSendQueue(websocket);
    }
    return err;
}

void ConnectionWorker::processWebsocketData(CWebsocket& websocket, Frame& frame)
{
    if (frame.payload.isEmpty())
        return;
    const SessionId id = m_connection->m_sessionId;
    const int rsvBit = websocket.deflateRsvBit();
    const bool compressed = (rsvBit == 1 && frame.rsv1) || (rsvBit == 2 && frame.rsv2) || (rsvBit == 3 && frame.rsv3);
    if (compressed) {
        frame.compressedSize = frame.payload.size();
        frame.compressed = true;
        frame.payload.append(PerMessageDeflateExtension::padding);
        utils::CZlibDecompressionStream& inflater = websocket.inflater();
        if (!inflater.WriteNext(frame.payload, -15)) {
            const int count = frame.payload.size();
            const QByteArray dump = frame.payload.left(150).toHex(' ');
            qWarning("[ConnectionWorker %zu] Failed to pre-process %d frame bytes %.*s", size_t(id), count,
                     qMin(kMaxHexDumpChars, dump.size()), dump.constData());
            // The inflater gives up only at its own size cap or on corrupt data.
            const bool tooBig =
                inflater.output().size() + utils::CZlibDecompressionStream::kWorkBufferSize > kMaxMessageSize;
            inflater.output().clear();
            if (tooBig) {
                qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                          << " Message exceeds " << kMaxMessageSize << " bytes";
                requestDisconnect(CloseStatusCode::MessageTooBig);
            }
            return;
        }
        frame.payload.swap(inflater.output());
        inflater.output().clear();
        if (websocket.serverNoContextTakeover())
            inflater.EndDecompression();
    }

    const QByteArray peer = QByteArray::number(id);
    ocpp2::Logger::Instance().TraceRecvMsg(peer, frame.payload);

    const bool isText = frame.opCode == OpCode::Text;
    const char* secret = ocpp2::Logger::secretIn(frame.payload);
    if (secret) {
        const char* kind = qstrcmp(secret, "SetNetworkProfile") == 0 ? ", SetNetworkProfileRequest]" : "]";
        qInfo() << "[ConnectionWorker" << id << "]"
                << "Received " << qMin(frame.payload.size(), kSecretSizeCap) << "bytes for [" << kind;
    } else {
        qInfo("[ConnectionWorker %zu] Received %d %sbytes", size_t(id), frame.payload.size(),
              compressed ? "decompressed " : "");
        logPayload(frame.payload, [&] { return isProcessingMessages(websocket); });
    }
    emit sigSessionReceivedMessage(id, frame.payload, isText);
}

void ConnectionWorker::processSendQueue(CWebsocket& websocket)
{
    const SessionId id = m_connection->m_sessionId;
    IWebsocketSendQueue& queue = m_connection->GetSendQueue();
    const QByteArray peer = QByteArray::number(id);
    for (;;) {
        QByteArray message;
        bool isText = true;
        if (!queue.PeekMessage(message, isText) || !isProcessingMessages(websocket))
            return;
        ocpp2::Logger::Instance().TraceSendMsg(peer, message);
        if (ocpp2::Logger::holdsSecret(message)) {
            qInfo("[ConnectionWorker %zu] Send %d bytes (content not logged)", size_t(id), message.size());
        } else {
            qInfo("[ConnectionWorker %zu] Send %d bytes", size_t(id), message.size());
            logPayload(message, [&] { return isProcessingMessages(websocket); });
        }
        for (int offset = 0; offset < message.size() && isProcessingMessages(websocket);
             offset += kSendFragmentSize) {
            Frame fragment;
            fragment.opCode = offset == 0 ? (isText ? OpCode::Text : OpCode::Binary) : OpCode::Continuation;
            const int length = qMin(kSendFragmentSize, message.size() - offset);
            fragment.fin = offset + length >= message.size();
            fragment.payload = offset == 0 && fragment.fin ? message : message.mid(offset, length);
            if (!websocket.SendFrame(fragment, kSendTimeoutMs)) {
                qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                          << " An error occurred while sending frame. ";
                requestDisconnect(CloseStatusCode::GoingAway);
                return;
            }
            queue.Dequeue();
        }
    }
}

ConnectionError ConnectionWorker::handleNonTlsSocketConnect(utils::CSocket& socket)
{
    if (m_socketDescriptor >= 0) {
        socket = utils::CSocket(m_socketDescriptor);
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
        const bool cancelled = m_cancellationToken && m_cancellationToken->isCanceled();
        if (!socket.carrier().IsValid() || cancelled
            || !socket.DoTLSHandshake(m_tlsContext, true, host.constData(), deadline)) {
            qCritical("[ConnectionWorker %zu] Failed to connect to host %s:%u", size_t(id), host.constData(), port);
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " failed to establish connection ";
            if (socket.LastTLSError() == 1) {
                qCritical("[ConnectionWorker %zu] Failed to Verify Peer Certificate", size_t(id));
                return ConnectionError::CertificateVerificationFailed;
            }
            return ConnectionError::SecureConnectionFailed;
        }
        return ConnectionError::None;
    }
    if (m_socketDescriptor < 0)
        return ConnectionError::ConnectFailed;
    socket = utils::CTLSSocket(utils::CSocket(m_socketDescriptor));
    m_socketDescriptor = -1;
    if (!socket.DoTLSHandshake(m_tlsContext, false, nullptr, utils::Timeout::Create(kHandshakeOnDescriptorTimeoutMs))) {
        qCritical("[ConnectionWorker %zu] Failed to establish secure inbound connection", size_t(id));
        qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                  << " failed to establish incoming connection ";
        return ConnectionError::SecureConnectionFailed;
    }
    return ConnectionError::None;
}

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
