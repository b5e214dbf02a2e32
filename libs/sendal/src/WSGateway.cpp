/*
 * Maintains one outgoing websocket connection to an OCPP backend and queues the frames sent over
 * it. onInit stores the parameters and starts a poll timer; once onStartBackendConnection has set
 * its flag, a tick of onTimer builds a connection and hands a worker to a single-thread pool. The
 * worker reports through queued signals, and session events carry an id by which late ones are
 * dropped. When a session ends, a retry delay is set that later ticks wait out. Frames go in
 * through Enqueue, are picked by PeekMessage and leave through Dequeue, which acknowledges them,
 * or are discarded by Clear.
 */
#include "sendal/WSGateway.h"

#include "logwell/DLT_Logs.h"
#include "sendal/Cancellation.h"
#include "sendal/OcppDatagram.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <openssl/ssl.h>

#include <chrono>

namespace ocpp {

namespace {

// Retry delays are checked just on these ticks, so an attempt can start up to about one interval
// after its delay has run out.
constexpr int kPollIntervalMs = 1746;
// Used by rejectAttempt for attempts that fail before a worker exists; it replaces the delay
// computed in onSessionEnded.
constexpr qint64 kRejectedRetryDelayMs = 15000;
constexpr unsigned int kPongTimeoutMs = 12000;
// Bounds how long RequestExit blocks its caller, even if a worker is still running by then.
constexpr int kExitWaitMs = 9500;

} // namespace

const char* ToString(WebsocketGatewayConnectionStatus status)
{
    switch (status) {
    case WebsocketGatewayConnectionStatus::Disconnected:
        return "Disconnected";
    case WebsocketGatewayConnectionStatus::AttemptingToConnect:
        return "AttemptingToConnect";
    case WebsocketGatewayConnectionStatus::Connected:
        return "Connected";
    }
    return "<UNKNOWN>";
}

// Queued connections need their argument types known to Qt's meta-type system, and lookups by name
// go by exact spelling, hence the qualified and the plain name for each type. Call it before such
// signals are first used.
void RegisterMetatypes()
{
    qRegisterMetaType<WebsocketGatewayConnectionStatus>("ocpp::WebsocketGatewayConnectionStatus");
    qRegisterMetaType<WebsocketGatewayConnectionStatus>("WebsocketGatewayConnectionStatus");
    qRegisterMetaType<MessageType>("ocpp::MessageType");
    qRegisterMetaType<MessageType>("MessageType");
    qRegisterMetaType<COcppDatagram>("ocpp::COcppDatagram");
    qRegisterMetaType<COcppDatagram>("COcppDatagram");
    qRegisterMetaType<GatewayConnectError>("ocpp::GatewayConnectError");
    qRegisterMetaType<GatewayConnectError>("GatewayConnectError");
    qRegisterMetaType<WSGatewayInitParameters>("ocpp::WSGatewayInitParameters");
    qRegisterMetaType<WSGatewayInitParameters>("WSGatewayInitParameters");
    websocket::RegisterMetatypes();
}

// ---------------------------------------------------------------------------------------------
// Send queue

CWSGateway::COcppGatewaySendQueue::COcppGatewaySendQueue(std::function<bool()> isConnected,
                                                         std::function<bool()> isBootAccepted,
                                                         std::function<void(unsigned int, bool)> acknowledge)
    : m_isConnected(std::move(isConnected)),
      m_isBootAccepted(std::move(isBootAccepted)),
      m_acknowledge(std::move(acknowledge)),
      m_peeked(m_messages.end())
{
}

CWSGateway::COcppGatewaySendQueue::~COcppGatewaySendQueue() = default;

// Must be called with m_mutex held. After kLastPackId the count restarts at 1, because Enqueue
// returns 0 for a refused frame and Dequeue doesn't acknowledge id 0.
unsigned int CWSGateway::COcppGatewaySendQueue::nextPackId()
{
    const unsigned int id = m_nextPackId;
    m_nextPackId = id >= kLastPackId ? 1 : id + 1;
    return id;
}

// Returns the pack id that the later acknowledgement will carry, or 0 if the frame is empty or
// there is no connection and bIgnoreConnectionState is not set. A frame accepted while offline
// still gets lost if Clear runs before it is sent.
unsigned int CWSGateway::COcppGatewaySendQueue::Enqueue(const QByteArray& frame, bool bIgnoreConnectionState,
                                                        bool bSendBeforeBootAccepted, bool bIsRequestPacket)
{
    const bool connected = m_isConnected ? m_isConnected() : false;
    if (frame.isEmpty() || (!connected && !bIgnoreConnectionState))
        return 0;
    unsigned int packId;
    {
        QMutexLocker lock(&m_mutex);
        packId = nextPackId();
        m_messages.push_back({packId, frame, bIgnoreConnectionState, bSendBeforeBootAccepted, bIsRequestPacket});
    }
    // Called after the lock is released, so a reader woken by it can enter PeekMessage without
    // waiting for this thread.
    NotifyDataAvailable();
    return packId;
}

// Selects the oldest frame that may go out now and remembers it in m_peeked for Dequeue; the frame
// itself stays queued. Before the boot is accepted, frames without sendBeforeBootAccepted are
// skipped, so a later one can overtake them. With nothing to send, m_peeked ends up at end() and
// frame and isText are left untouched.
bool CWSGateway::COcppGatewaySendQueue::PeekMessage(QByteArray& frame, bool& isText) const
{
    QMutexLocker lock(&m_mutex);
    auto& messages = const_cast<std::list<QueuedMessage>&>(m_messages);
    // Runs with m_mutex held, so this callback must not call back into the queue; the gateway's
    // merely reads an atomic flag.
    const bool bootAccepted = m_isBootAccepted && m_isBootAccepted();
    for (m_peeked = messages.begin(); m_peeked != messages.end(); ++m_peeked) {
        if (bootAccepted || m_peeked->sendBeforeBootAccepted) {
            frame = m_peeked->frame;
            isText = true;
            return true;
        }
    }
    return false;
}

// Removes the frame chosen by the last PeekMessage and acknowledges it. Frames enqueued in between
// do no harm, since std::list keeps its iterators valid on insertion.
void CWSGateway::COcppGatewaySendQueue::Dequeue()
{
    unsigned int packId = 0;
    bool isRequest = false;
    {
        QMutexLocker lock(&m_mutex);
        // True if nothing was peeked, or if Clear emptied the queue after the peek; without this
        // check, an invalid iterator would be erased.
        if (m_peeked == m_messages.end())
            return;
        packId = m_peeked->packId;
        isRequest = m_peeked->isRequest;
        m_messages.erase(m_peeked);
        m_peeked = m_messages.end();
    }
    // The lock is already released here: the callback emits a signal, and a directly connected
    // slot may well call Enqueue, which takes the same mutex.
    if (packId != 0 && m_acknowledge)
        m_acknowledge(packId, isRequest);
}

unsigned int CWSGateway::COcppGatewaySendQueue::Clear()
{
    QMutexLocker lock(&m_mutex);
    const unsigned int count = static_cast<unsigned int>(m_messages.size());
    m_messages.clear();
    // Erased elements invalidate their iterators, so a Dequeue still to come must find end() here.
    m_peeked = m_messages.end();
    return count;
}

bool CWSGateway::COcppGatewaySendQueue::IsEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages.empty();
}

// ---------------------------------------------------------------------------------------------
// Gateway

CWSGateway::CWSGateway(const QString& protocols)
    : QObject(nullptr),
      m_sendQueue([this] { return m_connectionStatus.load() == int(WebsocketGatewayConnectionStatus::Connected); },
                  [this] { return m_csmsBootAccepted.load(); },
                  [this](unsigned int packId, bool isRequest) {
                      emit sigAcknowledgeGatewayPacketTransferred(packId, isRequest);
                  }),
      m_protocols(protocols),
      m_random(static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count())),
      m_threadPool(new QThreadPool())
{
    // With one thread, a new worker can't run until the previous one has finished, so two workers
    // never use the send queue at the same time.
    m_threadPool->setMaxThreadCount(1);
    connect(&m_timer, &QTimer::timeout, this, &CWSGateway::onTimer, Qt::QueuedConnection);
    // Queued, so the signal may be emitted from another thread while the slot still runs in the
    // gateway's own.
    connect(this, &CWSGateway::sigSetCSMSBootAccepted, this, &CWSGateway::onCSMSBootAccepted, Qt::QueuedConnection);
}

CWSGateway::~CWSGateway()
{
    if (m_cancellationSource) {
        m_cancellationSource->Cancel();
        delete m_cancellationSource;
        m_cancellationSource = nullptr;
        m_startRequested = false;
    }
    m_threadPool->waitForDone(kExitWaitMs);
    m_timer.stop();
    m_connection.reset();
    // Waits for a worker still running, so the queue it uses outlives it.
    delete m_threadPool;
}

// Stops the timer first so that no tick starts a new attempt, then cancels the worker and waits
// for it. Afterwards the gateway stays idle until onInit creates a new cancellation source and
// restarts the timer.
void CWSGateway::RequestExit()
{
    m_timer.stop();
    if (m_cancellationSource) {
        m_cancellationSource->Cancel();
        delete m_cancellationSource;
        m_cancellationSource = nullptr;
    }
    m_threadPool->waitForDone(kExitWaitMs);
}

// Can be called again to change the parameters: the former cancellation source is cancelled, which
// asks a running worker to stop, and new workers get tokens from the new one. Connecting still
// depends on onStartBackendConnection.
void CWSGateway::onInit(WSGatewayInitParameters p)
{
    m_initParameters = p;
    m_authorization.clear();
    if (p.securityProfile <= 2 && !p.userName.isEmpty() && !p.password.isEmpty())
        m_authorization = "Basic " + (p.userName.toUtf8() + ':' + p.password.toUtf8()).toBase64();
    if (m_cancellationSource) {
        m_cancellationSource->Cancel();
        delete m_cancellationSource;
    }
    m_cancellationSource = new utils::CancellationTokenSource();
    m_timer.setInterval(kPollIntervalMs);
    m_timer.start();
    // Also lifts the -1 set on a successful connection, so failed attempts are counted and
    // reported again.
    m_failedAttempts = 0;
}

// Upper limit in seconds of the random share added to retry delays; 0 turns it off, and negative
// values are ignored.
void CWSGateway::onInitRetryBackOffRandomRange(int32_t MaxRangeRetryBackOff)
{
    if (MaxRangeRetryBackOff >= 0)
        m_retryBackOffRandomRange = MaxRangeRetryBackOff;
}

void CWSGateway::onRetryBackOffWaitMinimumChanged(int32_t newRetryBackOffWaitMinimum)
{
    if (newRetryBackOffWaitMinimum < 1 || newRetryBackOffWaitMinimum == m_retryBackOffWaitMinimum) {
        qInfo("[CWSGateway] value for RetryBackOffWaitMinimum not valid or equal as already setted timeout - abort "
              "setting new backoff timeout.");
        return;
    }
    // Doesn't touch a delay already running; the value is read when onSessionEnded starts a new
    // back-off series.
    m_retryBackOffWaitMinimum = newRetryBackOffWaitMinimum;
}

// Merely sets the flag; the next timer tick does the connecting, provided onInit has started the
// timer.
void CWSGateway::onStartBackendConnection()
{
    m_startRequested = true;
}

// Clearing the flag before asking the worker to disconnect keeps onTimer from reconnecting once
// the session has ended. Another onStartBackendConnection is needed to resume.
void CWSGateway::onNoRouteFound()
{
    m_startRequested = false;
    emit sigGracefullDisconnect();
}

void CWSGateway::onGracefulDisconnection()
{
    onNoRouteFound();
}

// Skips 0 when the counter wraps, because m_sessionId == 0 means that no session exists.
websocket::SessionId CWSGateway::generateNextSessionId()
{
    const websocket::SessionId id = m_nextSessionId++;
    if (m_nextSessionId == 0)
        m_nextSessionId = 1;
    return id;
}

// Counts failures up to the first successful connection: two in a row are reported as 1 and 2. The
// count is negative from then on, and later losses are not reported here until onInit resets it.
void CWSGateway::reportAttemptFailure(GatewayConnectError reason)
{
    if (m_failedAttempts < 0)
        return;
    ++m_failedAttempts;
    emit sigGatewayConnectionAttemptFailed(m_failedAttempts, reason);
}

// For attempts given up before a session id is assigned. The gateway thus stays in its idle state,
// and onTimer tries again once the fixed delay has passed.
void CWSGateway::rejectAttempt(const QString& text, GatewayConnectError reason)
{
    qCCritical(svc).noquote() << text;
    m_retryDelay = kRejectedRetryDelayMs;
    reportAttemptFailure(reason);
}

// Builds the client context in steps, and the first one to fail rejects the attempt with its own
// reason. On false the caller must not use the context, which may be only partly set up.
bool CWSGateway::prepareTls(const QString& host, utils::CTLSContext& context)
{
    const WSGatewayInitParameters& p = m_initParameters;
    if (!QFileInfo::exists(p.privateKeyPath) || !QFileInfo::exists(p.certificatePath)) {
        rejectAttempt(QStringLiteral("[Gateway] ConnectTo rejected. Missing credentials file. Check both paths"),
                      GatewayConnectError::MissingCredentialFiles);
        return false;
    }
    context = utils::TLSFactory::CreateContext(false, host.toUtf8(), nullptr, nullptr, nullptr);
    if (context.isEmpty()) {
        rejectAttempt(QStringLiteral("[Gateway] ConnectTo rejected, failed to create TLS context"),
                      GatewayConnectError::TlsContextCreationFailed);
        return false;
    }
    if (!context.loadPrivateKey(p.privateKeyPath)) {
        rejectAttempt(QStringLiteral("[Gateway] ConnectTo rejected, failed to load private key from ") + p.privateKeyPath,
                      GatewayConnectError::PrivateKeyLoadFailed);
        return false;
    }
    if (!context.loadCertificate(p.certificatePath)) {
        rejectAttempt(QStringLiteral("[Gateway] ConnectTo rejected, failed to load certificate from ")
                          + p.certificatePath,
                      GatewayConnectError::CertificateLoadFailed);
        return false;
    }
    const QFileInfo caFile(p.caCertificatePath);
    // An empty path or a missing file is not an error: the attempt goes on with the default CA
    // locations. A file that exists but can't be loaded does reject it.
    if (!p.caCertificatePath.isEmpty() && caFile.exists()) {
        if (!context.loadVerifyLocations(&caFile, nullptr)) {
            rejectAttempt(QStringLiteral("[Gateway] ConnectTo rejected. Failed to load root CA file into TLS context"),
                          GatewayConnectError::RootCaLoadFailed);
            return false;
        }
    } else {
        qCCritical(svc).noquote() << "[Gateway] ATTENTION! Using DEFAULT ROOT CA locations to verify host";
    }
    SSL_CTX_set_default_verify_paths(context.get());
    // On the client side this makes the handshake fail if the server's certificate can't be
    // verified.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    return true;
}

void CWSGateway::onTimer()
{
    // Leaves the tick unused while a session id is assigned, the status is not Disconnected or no
    // start was requested, so at most one session exists at a time.
    if (m_sessionId != 0 || m_connectionStatus.load() != int(WebsocketGatewayConnectionStatus::Disconnected)
        || !m_startRequested)
        return;
    // The first attempt has no valid timer and starts at once. After a rejection the delay is
    // 15000 ms: the 8th tick comes at about 13968 ms and returns here, the 9th at about 15714 ms
    // tries again.
    if (m_attemptTimer.isValid() && m_attemptTimer.elapsed() <= m_retryDelay)
        return;
    m_attemptTimer.start();

    const QUrl& url = m_initParameters.url;
    // Yields -1 if the URL names no port; the default is filled in below, once it is known whether
    // TLS applies.
    int port = url.port(-1);
    if (!url.isValid() || !(port == -1 || (port >= 1 && port <= 65534))) {
        // Without user information, as in the attempt line: a password in the URL stays out of the log.
        rejectAttempt(QStringLiteral("[Gateway] ConnectTo rejected because of invalid url ")
                          + url.toString(QUrl::RemoveUserInfo)
                          + QStringLiteral(" or url without valid port number."),
                      GatewayConnectError::InvalidUrl);
        return;
    }
    const QString host = url.host(QUrl::FullyDecoded);
    const QString scheme = url.scheme();
    // A security profile above 1 forces TLS whatever the scheme: a ws URL without a port and with
    // profile 2 goes to port 443.
    const bool tls = scheme == QLatin1String("wss") || scheme == QLatin1String("https")
                     || m_initParameters.securityProfile > 1;
    utils::CTLSContext context;
    if (tls) {
        if (!prepareTls(host, context))
            return;
        if (port == -1)
            port = 443;
    } else if (port == -1) {
        port = 80;
    }

    // From here on the nonzero id blocks further ticks, so each way out must either start the
    // worker or set the id back to 0.
    m_sessionId = generateNextSessionId();
    m_connection = std::make_shared<websocket::Connection>(
        m_sessionId, m_sendQueue, websocket::Role::Client, host, static_cast<unsigned short>(port),
        // The path goes into the request line as it stands in the URL, percent-encoded: decoded, a
        // blank would split the line and other letters would not survive Latin-1.
        url.path(QUrl::FullyEncoded), QString::fromUtf8(m_origin), m_protocols, m_authorization, true);
    // The ping interval is configured in seconds and passed in milliseconds: 30 becomes 30000.
    auto* worker = new websocket::ConnectionWorker(nullptr, context, -1, m_connection,
                                                   m_cancellationSource ? m_cancellationSource->GetToken() : nullptr,
                                                   static_cast<unsigned int>(m_initParameters.pingInterval) * 1000u,
                                                   kPongTimeoutMs);
    // The pool deletes the worker after its run, so the pointer must not be used once start() has
    // been called; the signals are therefore connected beforehand.
    worker->setAutoDelete(true);

    using websocket::ConnectionWorker;
    struct Link
    {
        bool ok;
        const char* text;
    };
    const Link links[] = {
        {static_cast<bool>(connect(worker, &ConnectionWorker::sigSessionEnded, this, &CWSGateway::onSessionEnded,
                                   Qt::QueuedConnection)),
         "connect(pWorker, &ConnectionWorker::sigSessionEnded, this, &CWSGateway::onSessionEnded, "
         "Qt::QueuedConnection)"},
        {static_cast<bool>(connect(worker, &ConnectionWorker::sigSessionEstablished, this,
                                   &CWSGateway::onSessionEstablished, Qt::QueuedConnection)),
         "connect(pWorker, &ConnectionWorker::sigSessionEstablished, this, &CWSGateway::onSessionEstablished, "
         "Qt::QueuedConnection)"},
        {static_cast<bool>(connect(worker, &ConnectionWorker::sigSessionReceivedMessage, this,
                                   &CWSGateway::onSessionReceivedMessage, Qt::QueuedConnection)),
         "connect(pWorker, &ConnectionWorker::sigSessionReceivedMessage, this, "
         "&CWSGateway::onSessionReceivedMessage, Qt::QueuedConnection)"},
        {static_cast<bool>(connect(worker, &ConnectionWorker::sigWebsocketCommunicationError, this,
                                   &CWSGateway::sigWebsocketCommunicationError, Qt::QueuedConnection)),
         "connect(pWorker, &ConnectionWorker::sigWebsocketCommunicationError, this, "
         "&CWSGateway::sigWebsocketCommunicationError, Qt::QueuedConnection)"},
        {static_cast<bool>(connect(this, &CWSGateway::sigGracefullDisconnect, worker,
                                   &ConnectionWorker::onDisconnecting, Qt::QueuedConnection)),
         "connect(this, &CWSGateway::sigGracefullDisconnect, pWorker, &ConnectionWorker::onDisconnecting, "
         "Qt::QueuedConnection)"},
    };
    // A worker with a missing link must not run: without sigSessionEnded, for instance,
    // m_sessionId would never return to 0 and onTimer would make no further attempt.
    for (const Link& link : links) {
        if (!link.ok) {
            qCCritical(svc).noquote() << QStringLiteral("[Gateway] FAILED ") + QLatin1String(link.text);
            delete worker;
            m_sessionId = 0;
            return;
        }
    }

    // adjusted() rather than or-ing the two kinds of option: Qt 5's operator| for them loads a
    // value outside its enumeration (undefined behaviour the sanitizer reports).
    qInfo("[Gateway] Try to connect to %s, protocols %s", url.adjusted(QUrl::RemoveUserInfo).toEncoded().constData(),
          m_protocols.toUtf8().constData());
    // Has to precede the session's end: if the status were still Disconnected then,
    // setConnectionState would return early and the failed attempt would go unreported.
    setConnectionState(WebsocketGatewayConnectionStatus::AttemptingToConnect, nullptr);
    m_threadPool->start(worker, 0);
}

// Acts on real changes only; repeating the current status emits nothing. The new value is stored
// before the signal goes out, so directly connected slots already see it. err matters just for
// Disconnected, where it selects the reported reason; null or another error means
// ConnectionFailed.
void CWSGateway::setConnectionState(WebsocketGatewayConnectionStatus status, const websocket::ConnectionError* err)
{
    if (m_connectionStatus.load() == int(status))
        return;
    m_connectionStatus = int(status);
    emit sigWebsocketGatewayConnectionStatus(status);
    if (status == WebsocketGatewayConnectionStatus::Connected) {
        m_failedAttempts = -1;
    } else if (status == WebsocketGatewayConnectionStatus::Disconnected) {
        GatewayConnectError reason = GatewayConnectError::ConnectionFailed;
        if (err && *err == websocket::ConnectionError::CertificateVerificationFailed)
            reason = GatewayConnectError::PeerCertificateVerificationFailed;
        else if (err && *err == websocket::ConnectionError::HandshakeFailed)
            reason = GatewayConnectError::WebsocketHandshakeFailed;
        reportAttemptFailure(reason);
    }
}

void CWSGateway::onSessionEstablished(websocket::SessionId id)
{
    if (id != m_sessionId)
        return;
    qInfo("[Gateway] Client connection established, id=%zu", size_t(id));
    // Each session needs its own boot acceptance. Resetting the flag before Connected is announced
    // keeps frames queued in response from passing on the previous session's acceptance.
    m_csmsBootAccepted = false;
    setConnectionState(WebsocketGatewayConnectionStatus::Connected, nullptr);
    m_backOffRepeatCount = 0;
    // Zero tells onSessionEnded to begin a new back-off series from the configured minimum.
    m_retryDelay = 0;
}

// Runs for failed attempts as well as for lost connections, and makes the gateway ready for the
// next attempt. An id other than the current one belongs to an earlier session and must not
// disturb this one.
void CWSGateway::onSessionEnded(websocket::SessionId id, websocket::ConnectionError err)
{
    if (id != m_sessionId)
        return;
    setConnectionState(WebsocketGatewayConnectionStatus::Disconnected, &err);
    m_csmsBootAccepted = false;
    m_sessionId = 0;
    // Restarted so that the delay counts from the end of the session, not from the start of its
    // attempt.
    m_attemptTimer.start();

    // The distribution requires its upper limit not to be below the lower one, hence the qMax.
    std::uniform_int_distribution<int> distribution(0, qMax(0, m_retryBackOffRandomRange));
    const int r = distribution(m_random);
    // With a minimum of 10 s and r = 3, the first delay is 13000 ms; a further failure with r = 1
    // makes it 2 * 13000 + 1000 = 27000 ms. After retryBackOffRepeatTimes doublings it stays where
    // it is.
    if (m_retryDelay <= 0) {
        m_retryDelay = qint64(m_retryBackOffWaitMinimum + r) * 1000;
    } else if (m_backOffRepeatCount < m_initParameters.retryBackOffRepeatTimes) {
        ++m_backOffRepeatCount;
        m_retryDelay = 2 * m_retryDelay + qint64(r) * 1000;
    }
    // Done after the status change, when Enqueue already refuses ordinary frames, so they aren't
    // carried over into the next session. Dropped frames are not acknowledged.
    const unsigned int dropped = m_sendQueue.Clear();
    qInfo("[Gateway] Lost connection id=%zu, backoff delay %lus, random %d, dropped %zu pending packets", size_t(id),
          static_cast<unsigned long>(m_retryDelay / 1000), r, size_t(dropped));
}

// Passes on text frames of the current session; binary frames and those of earlier sessions are
// dropped silently.
void CWSGateway::onSessionReceivedMessage(websocket::SessionId id, QByteArray msg, bool bIsText)
{
    if (bIsText && id == m_sessionId)
        emit sigWebsocketReceivedData(msg);
}

void CWSGateway::onCSMSBootAccepted()
{
    if (m_csmsBootAccepted)
        return;
    m_csmsBootAccepted = true;
    // Frames that PeekMessage skipped so far may now go out, but nothing new is being enqueued to
    // announce them, so the sender has to be notified here.
    m_sendQueue.NotifyDataAvailable();
}

} // namespace ocpp
