/*
 * Passes log file requests on to the system controller's log manager over D-Bus and relays its
 * compression signal. Until Initialize has made the proxy, the calls return empty results without
 * touching the bus. Initialize may be called again, which is also how the signal gets connected if
 * the interface was not valid the first time.
 */
#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"

#include "clients/frame/ProxyGetter.h"
#include "clients/syscontrol/CSysLogManagerDBusInterface.h"

#include <QDBusVariant>
#include <QDebug>

namespace Adaptors {

namespace {

const QString kService = QStringLiteral("de.Velmora.systemController");
const QString kPath = QStringLiteral("/SysLogManager");

} // namespace

CSysLogManagerDBusInterfaceAdaptor::CSysLogManagerDBusInterfaceAdaptor(QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
}

CSysLogManagerDBusInterfaceAdaptor::~CSysLogManagerDBusInterfaceAdaptor() = default;

QString CSysLogManagerDBusInterfaceAdaptor::GetLogFileName()
{
    if (!m_proxy)
        return QString();
    // Read as sent: a value of another type than text counts as no name, not as its text form.
    const QVariant value = quorra::proxyRawProperty(*m_proxy, "logFileName");
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

QDBusPendingReply<> CSysLogManagerDBusInterfaceAdaptor::RemoveLogFiles()
{
    // The empty reply stands for no call at all; nothing has been sent.
    if (!m_proxy)
        return QDBusPendingReply<>();
    return m_proxy->methRemoveSystemLogFiles();
}

QDBusPendingReply<> CSysLogManagerDBusInterfaceAdaptor::CompressSystemLogFiles()
{
    if (!m_proxy)
        return QDBusPendingReply<>();
    return m_proxy->methCompressSystemLogFiles();
}

bool CSysLogManagerDBusInterfaceAdaptor::HasProxy() const
{
    // True once Initialize has run, even if the interface turned out not valid; IsValid tells the
    // two apart.
    return m_proxy != nullptr;
}

bool CSysLogManagerDBusInterfaceAdaptor::IsValid() const
{
    return m_proxy && m_proxy->isValid();
}

void CSysLogManagerDBusInterfaceAdaptor::Initialize()
{
    // An existing proxy is reused, so repeated calls do not drop its connections.
    if (!m_proxy)
        m_proxy = std::make_unique<CSysLogManagerDBusInterface>(kService, kPath, m_connection);
    if (m_proxy->isValid()) {
        // UniqueConnection keeps repeated calls from relaying one compression result several
        // times. The queued delivery runs the slot from the event loop.
        connect(m_proxy.get(), &CSysLogManagerDBusInterface::sigCompressionFinished, this,
                &CSysLogManagerDBusInterfaceAdaptor::onCompressionFinished,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    } else {
        qWarning() << "[CSysLogManagerDBusInterfaceAdaptor] SystemController service started but SysLogManager interface is not valid";
    }
}

bool CSysLogManagerDBusInterfaceAdaptor::IsLogFileAvailable()
{
    // Validity is tested first, so the property is not read through a proxy that is missing or not
    // valid.
    return IsValid() && !GetLogFileName().isEmpty();
}

void CSysLogManagerDBusInterfaceAdaptor::onCompressionFinished(QString path)
{
    Q_EMIT sigCompressionFinished(path);
}

} // namespace Adaptors
