#include "core/cRestListener.h"

#include <logwell/DLT_Logs.h>
#include <station/runtime.h>
#include <vantor/dispatch/HttpAdapter.h>
#include <vantor/dispatch/OAIApiRouter.h>

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace pellworth {

namespace {

// A burst of at least this many connections that has mostly ended hands its freed heap back:
// the allocator keeps the holes between the connections' buffers resident otherwise.
constexpr int kTrimPeak = 32;
constexpr int kTrimDelayMs = 1000;
// A refused request's connection is drained after its answer until the client has sent nothing
// for kDrainMs, kDrainCapMs at most, then closed: closed with bytes unread, the connection would
// be reset and the answer could be lost.
constexpr int kDrainMs = 1000;
constexpr qint64 kDrainCapMs = 5000;
// One wake-up reads at most this much of one connection, so that one fast client does not hold
// the others up.
constexpr int kReadChunk = 16 * 1024;
constexpr int kChunksPerWake = 4;

QString jsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Takes the setting out of the file's object: a whole number is brought into [floor, ceiling],
// anything else keeps the default; either is logged.
template <typename Value>
void takeSetting(QJsonObject& settings, const char* key, qint64 floor, qint64 ceiling, Value& value)
{
    const QJsonValue field = settings.take(QLatin1String(key));
    if (field.isUndefined())
        return;
    const double number = field.toDouble();
    if (!field.isDouble() || number != std::floor(number)) {
        qCWarning(svc).noquote() << QStringLiteral("[cRestListener] listener setting %1 %2 is no whole number: "
                                                   "the default %3 holds")
                                        .arg(QLatin1String(key), jsonText(field))
                                        .arg(value);
        return;
    }
    const qint64 taken = qint64(std::clamp(number, double(floor), double(ceiling)));
    if (double(taken) != number)
        qCWarning(svc).noquote() << QStringLiteral("[cRestListener] listener setting %1 %2 is %3 of %4: %4 taken")
                                        .arg(QLatin1String(key), QString::number(number, 'f', 0),
                                             QLatin1String(number < floor ? "below its floor" : "above its ceiling"))
                                        .arg(taken);
    value = Value(taken);
}

void sendAll(int descriptor, const QByteArray& bytes)
{
    // Small answers on a connection that has sent nothing yet: the socket buffer takes them.
    (void)::send(descriptor, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

QString ListenerLimits::settingsPath()
{
    return station::qpath(QStringLiteral("/etc/config/pellworth/listener.json"));
}

ListenerLimits ListenerLimits::fromSettings()
{
    ListenerLimits limits;
    QFile file(settingsPath());
    if (!file.exists())
        return limits;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray(), &error);
    if (!document.isObject()) {
        qCWarning(svc).noquote() << QStringLiteral("[cRestListener] listener settings %1 hold no JSON object (%2): "
                                                   "the defaults hold")
                                        .arg(file.fileName(), file.isOpen() ? error.errorString() : file.errorString());
        return limits;
    }
    QJsonObject settings = document.object();
    // Below the floors a request from the front end could not be read whole (a head within a
    // second, a browser's head and target), a client that stops reading for a moment would lose
    // its stream, and too few connections would be left for the API itself. The connections stay
    // well within the process's 1024 descriptors.
    takeSetting(settings, "maxConnections", 16, 512, limits.maxConnections);
    // Streams that hold every connection would leave none for a request.
    if (!settings.contains(QLatin1String("maxEventStreams")) && limits.maxEventStreams > limits.maxConnections / 2) {
        // The default yields to fewer connections just as a setting would.
        limits.maxEventStreams = limits.maxConnections / 2;
        qCInfo(svc).noquote() << QStringLiteral("[cRestListener] listener takes %1 event streams, half of its %2 connections")
                                     .arg(limits.maxEventStreams)
                                     .arg(limits.maxConnections);
    }
    takeSetting(settings, "maxEventStreams", 1, limits.maxConnections / 2, limits.maxEventStreams);
    takeSetting(settings, "requestTimeoutMs", 1000, 120000, limits.requestTimeoutMs);
    takeSetting(settings, "headTimeoutMs", 1000, 120000, limits.headTimeoutMs);
    takeSetting(settings, "maxHeadBytes", 4096, 1024 * 1024, limits.maxHeadBytes);
    takeSetting(settings, "maxTargetBytes", 1024, 64 * 1024, limits.maxTargetBytes);
    takeSetting(settings, "streamStallMs", 5000, 600000, limits.streamStallMs);
    for (const QString& key : settings.keys())
        qCWarning(svc).noquote() << QStringLiteral("[cRestListener] listener setting %1 is not known: ignored").arg(key);
    return limits;
}

cRequestGuard::cRequestGuard(cRestListener& listener, int descriptor, const ListenerLimits& limits, qint64 bodyLimit)
    : QObject(&listener)
    , m_listener(listener)
    , m_descriptor(descriptor)
    , m_readable(descriptor, QSocketNotifier::Read)
    , m_requestTimeoutMs(limits.requestTimeoutMs)
    , m_bodyLimit(bodyLimit)
    , m_head(limits.maxTargetBytes, int(std::min<qint64>(limits.maxHeadBytes, 1 << 30)))
{
    m_age.start();
    connect(&m_readable, &QSocketNotifier::activated, this, &cRequestGuard::onReadable);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &cRequestGuard::onDeadline);
    m_deadline.start(std::min(limits.headTimeoutMs, limits.requestTimeoutMs));
}

cRequestGuard::~cRequestGuard() { shut(); }

void cRequestGuard::close()
{
    shut();
    deleteLater();
}

void cRequestGuard::shut()
{
    if (m_descriptor < 0)
        return;
    m_readable.setEnabled(false);
    m_deadline.stop();
    ::close(m_descriptor);
    m_descriptor = -1;
    m_listener.release(this, false);
}

void cRequestGuard::onReadable()
{
    if (m_refused)
        return drain();
    char chunk[kReadChunk];
    for (int i = 0; i < kChunksPerWake; ++i) {
        const ssize_t n = ::recv(m_descriptor, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                close();
            return;
        }
        if (n == 0) {
            // The client has sent all it will: a request begun and left unfinished is answered,
            // since a client that only closed its sending side still reads.
            if (m_bytes.isEmpty())
                return close();
            refuse(400);
            return close();
        }
        // Past a whole request nothing is kept: the library answers one request per connection.
        qint64 take = n;
        if (m_needed >= 0)
            take = std::min<qint64>(take, m_needed - m_bytes.size());
        m_bytes.append(chunk, int(take));
        if (!advance())
            return;
    }
}

bool cRequestGuard::advance()
{
    if (m_needed < 0) {
        switch (m_head.read(m_bytes)) {
        case vantor::http::RequestHeadReader::State::Incomplete:
            return true;
        case vantor::http::RequestHeadReader::State::Refused:
            refuse(m_head.status());
            return false;
        case vantor::http::RequestHeadReader::State::Complete:
            onHead();
            if (m_refused)
                return false;
            break;
        }
    }
    if (m_bytes.size() < m_needed)
        return true;
    const int descriptor = m_descriptor;
    m_readable.setEnabled(false);
    m_deadline.stop();
    m_descriptor = -1;
    // The empty lines before the request line are not the library's to read.
    m_listener.hand(this, descriptor, m_bytes.mid(m_head.requestStart()));
    deleteLater();
    return false;
}

void cRequestGuard::onHead()
{
    // The server library reads no chunked body.
    if (m_head.transferCoded())
        return refuse(411);
    if (m_head.contentLength() > m_bodyLimit)
        return refuse(413);
    m_needed = m_head.headBytes() + m_head.contentLength();
    // Nothing is reserved for the announced body: a connection holds what it has sent.
    if (m_bytes.size() > m_needed)
        m_bytes.truncate(int(m_needed));
    if (m_bytes.size() < m_needed && m_head.expectsContinue())
        sendAll(m_descriptor, QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
    m_deadline.start(int(std::max<qint64>(0, m_requestTimeoutMs - m_age.elapsed())));
}

void cRequestGuard::onDeadline()
{
    if (m_refused)
        return close();
    refuse(408);
}

void cRequestGuard::refuse(int status)
{
    m_refused = true;
    m_bytes = QByteArray();
    sendAll(m_descriptor, vantor::http::errorAnswer(status));
    ::shutdown(m_descriptor, SHUT_WR);
    m_age.start();
    m_deadline.start(kDrainMs);
}

void cRequestGuard::drain()
{
    char chunk[kReadChunk];
    // Discarding costs little: a wake takes up to a body's worth.
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::recv(m_descriptor, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        if (n <= 0)
            return close();
    }
    if (m_age.elapsed() < kDrainCapMs)
        m_deadline.start(kDrainMs);
}

cHandedConnection::cHandedConnection(QByteArray request, QObject* parent)
    : QTcpSocket(parent)
    , m_request(std::move(request))
{
}

qint64 cHandedConnection::bytesAvailable() const
{
    return QTcpSocket::bytesAvailable() + (m_released ? m_request.size() - m_offset : 0);
}

void cHandedConnection::release()
{
    m_released = true;
    emit readyRead();
}

qint64 cHandedConnection::readData(char* data, qint64 maxSize)
{
    if (!m_released || m_offset >= m_request.size())
        return QTcpSocket::readData(data, maxSize);
    const qint64 n = std::min<qint64>(maxSize, m_request.size() - m_offset);
    std::memcpy(data, m_request.constData() + m_offset, size_t(n));
    m_offset += int(n);
    if (m_offset == m_request.size()) {
        m_request = QByteArray();
        m_offset = 0;
    }
    return n;
}

} // namespace pellworth

cRestListener::cRestListener(OpenAPI::OAIApiRequestHandler* handler, const pellworth::ListenerLimits& limits,
                             QObject* parent)
    : QHttpServer(handler, parent)
    , m_handler(handler)
    , m_limits(limits)
{
    // The server announces every accepted connection to the library at once; here the library
    // hears of a connection only once its request is whole (hand below).
    blockSignals(true);
    m_trim.setSingleShot(true);
    m_trim.setInterval(pellworth::kTrimDelayMs);
    connect(&m_trim, &QTimer::timeout, this, [this] {
        ::malloc_trim(0);
        m_peak = m_open;
    });
}

cRestListener::~cRestListener()
{
    while (!m_waiting.isEmpty())
        delete m_waiting.first();
}

void cRestListener::incomingConnection(qintptr descriptor)
{
    ++m_open;
    if (m_open > m_limits.maxConnections) {
        if (m_waiting.isEmpty()) {
            --m_open;
            ::close(static_cast<int>(descriptor));
            if (m_refused++ == 0 && svc().isWarningEnabled())
                qCWarning(svc).nospace() << "[cRestListener] connection limit of " << m_limits.maxConnections
                                         << " reached: new connections are closed";
            return;
        }
        // The one that has waited longest for its request gives way.
        if (m_evicted++ == 0 && svc().isWarningEnabled())
            qCWarning(svc).nospace() << "[cRestListener] connection limit of " << m_limits.maxConnections
                                     << " reached: the oldest unfinished requests are closed";
        m_waiting.first()->close();
    }
    m_peak = std::max(m_peak, m_open);
    const qint64 bodyLimit = m_handler ? m_handler->bodyLimit() : OpenAPI::OAIApiRequestHandler::kDefaultBodyLimit;
    m_waiting.append(new pellworth::cRequestGuard(*this, static_cast<int>(descriptor), m_limits, bodyLimit));
}

void cRestListener::hand(pellworth::cRequestGuard* guard, int descriptor, QByteArray request)
{
    release(guard, true);
    auto* connection = new pellworth::cHandedConnection(std::move(request), this);
    if (!connection->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete connection;
        onConnectionGone();
        return;
    }
    connect(connection, &QObject::destroyed, this, &cRestListener::onConnectionGone);
    addPendingConnection(connection);
    blockSignals(false);
    emit newConnection();
    blockSignals(true);
    connection->release();
}

void cRestListener::release(pellworth::cRequestGuard* guard, bool handed)
{
    if (!m_waiting.removeOne(guard))
        return;
    // A handed connection stays counted until the library deletes it.
    if (!handed)
        onConnectionGone();
}

void cRestListener::onConnectionGone()
{
    --m_open;
    if ((m_refused > 0 || m_evicted > 0) && m_open < m_limits.maxConnections) {
        if (svc().isInfoEnabled())
            qCInfo(svc).nospace() << "[cRestListener] below the connection limit again; " << m_refused + m_evicted
                                  << " connections were closed at the limit";
        m_refused = 0;
        m_evicted = 0;
    }
    if (m_peak >= pellworth::kTrimPeak && m_open <= m_peak / 4 && !m_trim.isActive())
        m_trim.start();
}
