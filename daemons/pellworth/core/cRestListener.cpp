#include "core/cRestListener.h"

#include <logwell/DLT_Logs.h>
#include <station/runtime.h>

#include <QDebug>
#include <QFile>
#include <QHttpEngine/QHttpSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <malloc.h>
#include <utility>
#include <unistd.h>

namespace pellworth {

namespace {

// A burst of at least this many connections that has mostly ended hands its freed heap back:
// the allocator keeps the holes between the connections' buffers resident otherwise.
constexpr int kTrimPeak = 32;
constexpr int kTrimDelayMs = 1000;

void readPositive(const QJsonObject& settings, const char* key, qint64& value)
{
    const QJsonValue field = settings.value(QLatin1String(key));
    if (field.isDouble() && field.toDouble() >= 1 && field.toDouble() <= 1e9)
        value = static_cast<qint64>(field.toDouble());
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
    if (!file.open(QIODevice::ReadOnly))
        return limits;
    const QJsonObject settings = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    qint64 connections = limits.maxConnections, streams = limits.maxEventStreams,
           timeout = limits.requestTimeoutMs;
    readPositive(settings, "maxConnections", connections);
    readPositive(settings, "maxEventStreams", streams);
    readPositive(settings, "requestTimeoutMs", timeout);
    readPositive(settings, "maxHeadBytes", limits.maxHeadBytes);
    limits.maxConnections = static_cast<int>(connections);
    limits.maxEventStreams = static_cast<int>(streams);
    limits.requestTimeoutMs = static_cast<int>(timeout);
    return limits;
}

cRequestGuard::cRequestGuard(QTcpSocket* connection, const ListenerLimits& limits)
    : QObject(connection)
    , m_connection(connection)
    , m_maxHeadBytes(limits.maxHeadBytes)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &cRequestGuard::drop);
    m_deadline.start(limits.requestTimeoutMs);
    // Connected ahead of the library: what arrived, before the library reads it. A head that
    // would pass its bound is cut here, before the library parses and dispatches it.
    m_before = connect(connection, &QIODevice::readyRead, this, [this] {
        m_arrived = m_connection->bytesAvailable();
        const qint64 room = m_maxHeadBytes - m_headBytes;
        if (m_arrived > room && m_connection->peek(room).indexOf("\r\n\r\n") < 0)
            drop();
    });
}

void cRequestGuard::watchHead()
{
    m_after = connect(m_connection, &QIODevice::readyRead, this, [this] {
        const auto* socket = qobject_cast<QHttpSocket*>(m_connection->parent());
        if (socket && socket->isHeadersParsed()) {
            disconnect(m_before);
            disconnect(m_after);
            return;
        }
        m_headBytes += m_arrived;
        if (m_headBytes > m_maxHeadBytes)
            drop();
    });
}

void cRequestGuard::drop()
{
    // The library deletes its socket, and with it this connection, on the disconnection.
    m_connection->abort();
}

} // namespace pellworth

cRestListener::cRestListener(QHttpHandler* handler, const pellworth::ListenerLimits& limits, QObject* parent)
    : QHttpServer(handler, parent)
    , m_limits(limits)
{
    // After the library's own receiver, which wraps the connection in its socket.
    connect(this, &QTcpServer::newConnection, this, &cRestListener::onNewConnection);
    m_trim.setSingleShot(true);
    m_trim.setInterval(pellworth::kTrimDelayMs);
    connect(&m_trim, &QTimer::timeout, this, [this] {
        ::malloc_trim(0);
        m_peak = m_open;
    });
}

void cRestListener::requestComplete(QHttpSocket* socket)
{
    if (auto* connection = socket ? socket->findChild<QTcpSocket*>() : nullptr)
        delete connection->findChild<pellworth::cRequestGuard*>();
}

void cRestListener::incomingConnection(qintptr descriptor)
{
    auto* connection = new QTcpSocket(this);
    if (!connection->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete connection;
        return;
    }
    // The server announces every accepted connection to the library, so one past the limit is
    // handed over too and closed once the library holds it.
    m_handed = connection;
    m_handedRefused = m_open >= m_limits.maxConnections;
    if (m_handedRefused) {
        if (m_refused++ == 0 && svc().isWarningEnabled())
            qCWarning(svc).nospace() << "[cRestListener] connection limit of " << m_limits.maxConnections
                                     << " reached: new connections are closed";
    } else {
        ++m_open;
        m_peak = std::max(m_peak, m_open);
        connect(connection, &QObject::destroyed, this, &cRestListener::onConnectionGone);
        new pellworth::cRequestGuard(connection, m_limits);
    }
    addPendingConnection(connection);
}

void cRestListener::onNewConnection()
{
    QTcpSocket* connection = std::exchange(m_handed, nullptr);
    if (!connection)
        return;
    if (m_handedRefused) {
        // The library deletes its socket, and the connection with it, on the disconnection.
        connection->abort();
        return;
    }
    if (auto* guard = connection->findChild<pellworth::cRequestGuard*>())
        guard->watchHead();
}

void cRestListener::onConnectionGone()
{
    --m_open;
    if (m_refused > 0 && m_open < m_limits.maxConnections) {
        if (svc().isInfoEnabled())
            qCInfo(svc).nospace() << "[cRestListener] below the connection limit again; " << m_refused
                                  << " connections were closed at the limit";
        m_refused = 0;
    }
    if (m_peak >= pellworth::kTrimPeak && m_open <= m_peak / 4 && !m_trim.isActive())
        m_trim.start();
}
