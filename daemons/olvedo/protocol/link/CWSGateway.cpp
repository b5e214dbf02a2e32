/*
 * Runs the client side of one websocket session at a time. A periodic tick in onTimer checks
 * whether a session is wanted and the back-off has passed, builds the TLS context, and hands a
 * connection and its worker to a one-thread pool. The worker reports back through queued signals
 * that carry a session id, so the slots can drop reports from an older session. Frames wait in two
 * locked lists that the connection drains through PeekMessage, and the transactional list stays
 * shut until a boot is accepted. ConnectTo must come before attempts can start, and the exit paths
 * cancel the token before they wait for the pool.
 */
#include "link/CWSGateway.h"

#include "clients/branding/cBranding.h"
#include "sendal/Cancellation.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QtDebug>

#include <openssl/ssl.h>

#include <chrono>
#include <random>

namespace ocpp16 {

namespace {

// Back-off is only checked on a tick, so a new attempt can start up to about one interval after
// its delay has run out.
constexpr int kTimerIntervalMs = 1746;
constexpr unsigned int kPingIntervalMs = 60000;
constexpr unsigned int kPongTimeoutMs = 12000;
constexpr int kExitWaitMs = 9500;
const QString kSubprotocol = QStringLiteral("ocpp1.6");

// Asked again for each TLS context that uses a root CA file. False makes prepareTls load the
// default CA locations alongside that file.
bool exclusiveTlsFromBranding()
{
    // No branding object: every feature counts as disabled.
    const QPointer<cBranding> branding = cBranding::instance();
    return branding && branding->checkFeature(cBranding::OCPP_ExclusiveTLS);
}

} // namespace

const char* connectionStatusName(WebsocketGatewayConnectionStatus status)
{
    // There is no default branch, so a compiler that checks switches can point out an enumerator
    // added later. A value outside the enumeration falls through to the last return.
    switch (status) {
    case WebsocketGatewayConnectionStatus::Disconnected: return "Disconnected";
    case WebsocketGatewayConnectionStatus::AttemptingToConnect: return "AttemptingToConnect";
    case WebsocketGatewayConnectionStatus::Connected: return "Connected";
    }
    return "<UNKNOWN>";
}

// ---------------------------------------------------------------------------------------------
// Send queue

void CWSGateway::COcppGatewaySendQueue::Enqueue(const QByteArray& frame, bool transactional)
{
    // An empty frame is ignored without a warning or a wake-up.
    if (frame.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        std::deque<QByteArray>& list = transactional ? m_transactional : m_general;
        // The limit holds for each list on its own, so 2000 waiting transactional frames leave
        // room for general ones. The newest frame is the one lost, and those already queued keep
        // their order.
        if (list.size() >= size_t(kCapacity)) {
            // Unlocked first so that the log handler does not run while other threads wait for the
            // queue.
            lock.unlock();
            qWarning("[Gateway] Send queue full, %s frame of %d bytes dropped", transactional ? "transactional" : "general",
                     frame.size());
            return;
        }
        list.push_back(frame);
    }
    // Called after the lock's scope has closed: the mutex is not recursive, so a listener that
    // peeked at once in the same thread would deadlock.
    NotifyDataAvailable();
}

bool CWSGateway::COcppGatewaySendQueue::PeekMessage(QByteArray& frame, bool& isText) const
{
    QMutexLocker lock(&m_mutex);
    // Before the boot is accepted the general list is chosen even when it is empty, so the result
    // is false although transactional frames may be waiting. Afterwards a transactional frame goes
    // out only when no general one is left.
    m_generalSelected = !m_bootAccepted || !m_general.empty();
    std::deque<QByteArray>& list = m_generalSelected ? m_general : m_transactional;
    if (list.empty())
        return false;
    // Moving out of the list in a const method works because both lists are mutable. On a false
    // return, frame and isText keep the caller's values.
    frame = std::move(list.front());
    list.pop_front();
    isText = true;
    return true;
}

void CWSGateway::COcppGatewaySendQueue::SetBootAccepted()
{
    QMutexLocker lock(&m_mutex);
    // Nothing sets this back, so after a reconnect transactional frames may leave before the next
    // boot is accepted.
    m_bootAccepted = true;
}

bool CWSGateway::COcppGatewaySendQueue::IsBootAccepted() const
{
    QMutexLocker lock(&m_mutex);
    return m_bootAccepted;
}

void CWSGateway::COcppGatewaySendQueue::ClearGeneral()
{
    QMutexLocker lock(&m_mutex);
    m_general.clear();
}

int CWSGateway::COcppGatewaySendQueue::GeneralCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_general.size());
}

int CWSGateway::COcppGatewaySendQueue::TransactionalCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_transactional.size());
}

// ---------------------------------------------------------------------------------------------
// Gateway

CWSGateway::CWSGateway()
{
    const auto seed = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    auto engine = std::make_shared<std::mt19937>(seed);
    // Both bounds are inclusive and are read once, here: a later change of m_randomRangeMax would
    // not reach the distribution. Holding it and the engine by shared pointer lets copies of
    // m_random continue one sequence.
    auto distribution = std::make_shared<std::uniform_int_distribution<int>>(0, m_randomRangeMax);
    m_random = [engine, distribution] { return (*distribution)(*engine); };
    // The steady clock keeps a change of the system time from stretching or cutting short a
    // back-off.
    m_clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    m_exclusiveTls = exclusiveTlsFromBranding;
    // With one thread, a worker started while another still runs would wait in the pool instead of
    // opening a second session beside it.
    m_pool.setMaxThreadCount(1);
    connect(&m_timer, &QTimer::timeout, this, &CWSGateway::onTimer, Qt::QueuedConnection);
    // A direct connection runs the slot in the emitting thread, before the emit returns. That is
    // why m_gatewayStatus is atomic and the queue takes its own lock.
    connect(this, &CWSGateway::sigSetCSMSBootAccepted, this, &CWSGateway::onCSMSBootAccepted, Qt::DirectConnection);
}

CWSGateway::~CWSGateway()
{
    if (m_tokenSource) {
        // Cancelled before the wait below, which would otherwise last its full time whenever a
        // session is up.
        m_tokenSource->Cancel();
        m_tokenSource.reset();
        m_connectionWanted = false;
    }
    // The connection refers to m_sendQueue, a member of this object, so the worker gets time to
    // finish before the members are destroyed.
    m_pool.waitForDone(kExitWaitMs);
    m_connection.reset();
}

void CWSGateway::ConnectTo(const QUrl& url, const QString& user, const QString& password, const QString& rootCaPath)
{
    m_url = url;
    m_rootCaPath = rootCaPath;
    // Cleared first so that credentials from an earlier call do not linger. The value stays empty
    // unless both user and password are given.
    m_authorization.clear();
    if (!user.isEmpty() && !password.isEmpty())
        m_authorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    m_tokenSource = std::make_unique<utils::CancellationTokenSource>();
    // The first tick comes one full interval after start, so no attempt is made inside this call.
    m_timer.setInterval(kTimerIntervalMs);
    m_timer.start();
}

void CWSGateway::RequestExit()
{
    // Stopped first so that no further ticks ask for a new worker after the wait.
    m_timer.stop();
    if (m_tokenSource) {
        m_tokenSource->Cancel();
        m_tokenSource.reset();
    }
    m_pool.waitForDone(kExitWaitMs);
}

void CWSGateway::onStartBackendConnection()
{
    m_connectionWanted = true;
}

void CWSGateway::onNoRouteFound()
{
    // Cleared before the signal: once the session has ended, onTimer finds nothing wanted and does
    // not reconnect until onStartBackendConnection is called.
    m_connectionWanted = false;
    emit sigGracefullDisconnect();
}

void CWSGateway::onGracefulDisconnection()
{
    onNoRouteFound();
}

void CWSGateway::onCertPathChanged(KeyPaths::eSecureKeyPath m_X509_Certificate_Path,
                                   KeyPaths::eSecureKeyPath m_Private_Key_Path)
{
    // Both arguments are parameters despite their prefix. They are only stored here; the files are
    // read by the next prepareTls, and a running session keeps the context it has.
    m_certificatePath = m_X509_Certificate_Path;
    m_privateKeyPath = m_Private_Key_Path;
}

qint64 CWSGateway::now() const
{
    return m_clock();
}

QByteArray CWSGateway::loggedUrl() const
{
    // Credentials in the URL never reach the log.
    // adjusted() rather than or-ing the two kinds of option: Qt 5's operator| for them loads a
    // value outside its enumeration (undefined behaviour the sanitizer reports).
    return m_url.adjusted(QUrl::RemoveUserInfo).toEncoded();
}

void CWSGateway::reject(qint64 delayMs)
{
    // The delay counts from m_attemptStart, which onTimer set before the checks that lead here.
    // With 15000 ms and ticks of 1746 ms, the eighth tick (13968) is too early and the ninth
    // (15714) tries again. A longer back-off from before is replaced, not kept.
    m_backOffDelay = delayMs;
}

websocket::SessionId CWSGateway::generateNextSessionId()
{
    const websocket::SessionId id = m_nextSessionId++;
    // Zero stands for "no session" in m_sessionId, so the counter skips it when it wraps.
    if (m_nextSessionId == 0)
        m_nextSessionId = 1;
    return id;
}

void CWSGateway::setConnectionState(WebsocketGatewayConnectionStatus status)
{
    if (m_connectionStatus == status)
        return;
    // Stored before the signal, so a directly connected slot that reads the state sees the new
    // value. Repeats of the same state emit nothing.
    m_connectionStatus = status;
    emit sigWebsocketGatewayConnectionStatus(status);
}

void CWSGateway::setGatewayStatus(WebsocketGatewayStatus status)
{
    if (m_gatewayStatus == status)
        return;
    m_gatewayStatus = status;
    emit sigWebsocketGatewayStatus(status);
}

// Every false return has already called reject, so the caller only has to leave. The context is
// built anew for each attempt, which lets replaced key, certificate or CA files take effect
// without a restart.
bool CWSGateway::prepareTls(const QString& host, utils::CTLSContext& context)
{
    const QString keyPath = KeyPaths::GetSecretFilePath(m_privateKeyPath);
    const QString certificatePath = KeyPaths::GetSecretFilePath(m_certificatePath);
    if (keyPath.isEmpty() || certificatePath.isEmpty() || !QFileInfo::exists(keyPath)
        || !QFileInfo::exists(certificatePath)) {
        qCritical().noquote() << QStringLiteral(
                                     "[Gateway] ConnectTo rejected. Missing credentials file. Check both paths \"%1\" and \"%2\"")
                                     .arg(keyPath, certificatePath);
        reject();
        emit sigNewErrorOccured(CsmsConnectionError, true);
        return false;
    }
    context = utils::TLSFactory::CreateContext(false, host.toUtf8(), nullptr, nullptr, nullptr);
    if (context.isEmpty()) {
        qCritical("[Gateway] ConnectTo rejected, failed to create TLS context");
        reject();
        return false;
    }
    if (!context.loadPrivateKey(keyPath)) {
        qCritical("[Gateway] ConnectTo rejected, failed to load private key from %s", qUtf8Printable(keyPath));
        reject();
        emit sigInvalidCertificate(false);
        return false;
    }
    if (!context.loadCertificate(certificatePath)) {
        qCritical("[Gateway] ConnectTo rejected, failed to load certificate from %s", qUtf8Printable(certificatePath));
        reject();
        emit sigInvalidCertificate(false);
        emit sigNewErrorOccured(CsmsConnectionError, true);
        return false;
    }
    const QFileInfo rootCa(m_rootCaPath);
    // An empty path, a missing file and a file of zero bytes all lead to the default CA locations
    // in the else branch.
    if (!m_rootCaPath.isEmpty() && rootCa.exists() && rootCa.size() > 0) {
        // With the feature on, only the given file supplies roots here. With it off, the default
        // locations are added to it.
        if (!m_exclusiveTls()) {
            qInfo("[Gateway] Feature OCPP_ExclusiveTLS is Disabled, Using DEFAULT ROOT CA locations to verify host of %s",
                  loggedUrl().constData());
            SSL_CTX_set_default_verify_paths(context.get());
        }
        if (!context.loadVerifyLocations(&rootCa, nullptr)) {
            emit sigNewErrorOccured(CsmsConnectionError, true);
            emit sigInvalidCertificate(true);
            qCritical("[Gateway] ConnectTo rejected. Failed to load root CA file \"%s\" into TLS context",
                      qUtf8Printable(m_rootCaPath));
            reject();
            return false;
        }
    } else {
        qWarning("[Gateway] ATTENTION! Using DEFAULT ROOT CA locations to verify host of %s", loggedUrl().constData());
        SSL_CTX_set_default_verify_paths(context.get());
    }
    // For a client this makes the handshake fail when the server's chain does not verify. The null
    // callback leaves OpenSSL's own verdict unchanged.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    return true;
}

void CWSGateway::onTimer()
{
    // m_sessionId is nonzero from the start of an attempt until onSessionEnded, so the ticks in
    // between do nothing.
    if (m_sessionId != 0 || m_connectionStatus != WebsocketGatewayConnectionStatus::Disconnected || !m_connectionWanted)
        return;
    // The very first attempt has no start time to compare with and runs at once. Later ones need
    // strictly more than the delay.
    if (m_attemptClockValid && now() - m_attemptStart <= m_backOffDelay)
        return;
    // Set before the checks below, so a rejected attempt also waits out its delay rather than
    // retrying on the next tick.
    m_attemptStart = now();
    m_attemptClockValid = true;

    // A URL without a port yields -1, which passes the check and becomes 443 for wss or https and
    // 80 otherwise. An explicit port 0 is refused.
    int port = m_url.port(-1);
    if (!m_url.isValid() || port == 0 || port > 65534) {
        qCritical("[Gateway] ConnectTo rejected because of invalid url \"%s\" or url without valid port number.",
                  loggedUrl().constData());
        reject();
        return;
    }
    const QString host = m_url.host(QUrl::FullyDecoded);
    // QUrl keeps schemes in lower case; compared without case all the same, so that an upper-case
    // "WSS" never sends the credentials in the clear.
    const QString scheme = m_url.scheme().toLower();
    const bool tls = scheme == QLatin1String("wss") || scheme == QLatin1String("https");
    if (port == -1)
        port = tls ? 443 : 80;
    // Stays empty for a plain connection and is handed to the worker as it is.
    utils::CTLSContext context;
    if (tls && !prepareTls(host, context))
        return;

    // Taken only after the TLS files have loaded: a rejection leaves m_sessionId at 0, so later
    // ticks can try again.
    m_sessionId = generateNextSessionId();
    // The path goes into the request line percent-encoded: decoded, a blank would split the line.
    auto connection = std::make_shared<websocket::Connection>(
        m_sessionId, m_sendQueue, websocket::Role::Client, host, static_cast<unsigned short>(port),
        m_url.path(QUrl::FullyEncoded), QString::fromUtf8(m_origin), kSubprotocol, m_authorization, true);
    auto* worker = new websocket::ConnectionWorker(nullptr, context, -1, connection,
                                                   m_tokenSource ? m_tokenSource->GetToken() : nullptr,
                                                   kPingIntervalMs, kPongTimeoutMs);
    // The pool deletes the worker after its run, so the pointer must not be used once start has
    // been called.
    worker->setAutoDelete(true);

    using websocket::ConnectionWorker;
    struct Link
    {
        bool ok;
        const char* text;
    };
    // All five connections are made before the worker starts, so none of its signals can be
    // missed. They are queued, so the gateway's slots run in its own thread and not in the pool's.
    const Link links[] = {
        {bool(connect(worker, &ConnectionWorker::sigSessionEnded, this, &CWSGateway::onSessionEnded,
                      Qt::QueuedConnection)),
         "connect(pWorker, &ConnectionWorker::sigSessionEnded, this, &CWSGateway::onSessionEnded, Qt::QueuedConnection)"},
        {bool(connect(worker, &ConnectionWorker::sigSessionEstablished, this, &CWSGateway::onSessionEstablished,
                      Qt::QueuedConnection)),
         "connect(pWorker, &ConnectionWorker::sigSessionEstablished, this, &CWSGateway::onSessionEstablished, "
         "Qt::QueuedConnection)"},
        {bool(connect(worker, &ConnectionWorker::sigSessionReceivedMessage, this, &CWSGateway::onSessionReceivedMessage,
                      Qt::QueuedConnection)),
         "connect(pWorker, &ConnectionWorker::sigSessionReceivedMessage, this, &CWSGateway::onSessionReceivedMessage, "
         "Qt::QueuedConnection)"},
        {bool(connect(worker, &ConnectionWorker::sigWebsocketCommunicationError, this,
                      &CWSGateway::onWorkerCommunicationError, Qt::QueuedConnection)),
         "connect(pWorker, &ConnectionWorker::sigNewErrorOccured, this, &CWSGateway::onNewErrorOccured, "
         "Qt::QueuedConnection)"},
        {bool(connect(this, &CWSGateway::sigGracefullDisconnect, worker, &ConnectionWorker::onDisconnecting,
                      Qt::QueuedConnection)),
         "connect(this, &CWSGateway::sigGracefullDisconnect, pWorker, &ConnectionWorker::onDisconnecting, "
         "Qt::QueuedConnection)"},
    };
    for (const Link& link : links) {
        if (!link.ok) {
            qCritical("[Gateway] FAILED %s", link.text);
            // The pool does not own the worker yet, so it is deleted here, which also drops the
            // connections that did succeed. Resetting the id lets a later tick try again.
            delete worker;
            m_sessionId = 0;
            return;
        }
    }

    qInfo("[Gateway] Try to connect to %s, protocols %s", loggedUrl().constData(), qUtf8Printable(kSubprotocol));
    setConnectionState(WebsocketGatewayConnectionStatus::AttemptingToConnect);
    m_connection = connection;
    m_pool.start(worker);
}

void CWSGateway::onSessionEstablished(websocket::SessionId id)
{
    // Queued signals can arrive after their session has been replaced; the id sorts them out.
    if (id != m_sessionId)
        return;
    qInfo("[Gateway] Client connection established, id=%zu", size_t(id));
    // Set before Connected is announced, so a slot reacting to the connection finds the boot still
    // pending.
    setGatewayStatus(WebsocketGatewayStatus::BootPending);
    setConnectionState(WebsocketGatewayConnectionStatus::Connected);
    // A zero delay makes the next session end start again from the base back-off.
    m_backOffIncrements = 0;
    m_backOffDelay = 0;
    emit sigNewErrorOccured(CsmsConnectionError, false);
}

void CWSGateway::onSessionEnded(websocket::SessionId id)
{
    if (id != m_sessionId || id == 0)
        return;
    setConnectionState(WebsocketGatewayConnectionStatus::Disconnected);
    setGatewayStatus(WebsocketGatewayStatus::BootPending);
    m_sessionId = 0;
    // The back-off counts from the end of the session, not from the attempt that opened it.
    m_attemptStart = now();
    m_attemptClockValid = true;

    const int r = m_random();
    // After a success, r = 12 gives (10 + 12) * 1000 = 22000 ms. If the next attempt fails with r
    // = 5, the delay grows to 27000. Growth stops after three additions, so it reaches at most 40
    // + 3 * 30 = 130 seconds with r up to 30. After a rejection the additions start from 15000
    // instead.
    if (m_backOffDelay <= 0) {
        m_backOffDelay = qint64(m_baseBackOff + r) * 1000;
    } else if (m_backOffIncrements < m_maxBackOffIncrements) {
        ++m_backOffIncrements;
        m_backOffDelay += qint64(r) * 1000;
    }
    // General frames end with their session, while transactional ones stay queued for the next.
    m_sendQueue.ClearGeneral();
    qInfo("[Gateway] Lost connection id=%zu, backoff delay %llds, random %d", size_t(id),
          static_cast<long long>(m_backOffDelay / 1000), r);
}

void CWSGateway::onSessionReceivedMessage(websocket::SessionId id, QByteArray msg, bool bIsText)
{
    if (!bIsText || id != m_sessionId || id == 0)
        return;
    emit sigWebsocketReceivedData(msg);
}

void CWSGateway::onCSMSBootAccepted()
{
    // A repeated acceptance within one session must not reset the transaction ids again.
    // onSessionEnded returns the status to pending, so the next session's boot passes.
    if (m_gatewayStatus == WebsocketGatewayStatus::BootAccepted)
        return;
    // Emitted before the queue opens, so directly connected slots have finished before this call
    // releases any transactional frame.
    emit sigResetTransactionIds();
    setGatewayStatus(WebsocketGatewayStatus::BootAccepted);
    m_sendQueue.SetBootAccepted();
    // Frames queued before the boot gave their wake-up while their list was still shut, so the
    // worker has to be woken again.
    m_sendQueue.NotifyDataAvailable();
}

void CWSGateway::onWorkerCommunicationError()
{
    emit sigNewErrorOccured(WebsocketError, true);
}

} // namespace ocpp16
