#include "readers/CDBSaltmarshSync.h"

#include "readers/ReaderBus.h"

#include "clients/saltmarsh/CSaltmarshDBusInf.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

const QString kSaltmarshService = QStringLiteral("de.tolvik.Saltmarsh");
const QString kSaltmarshPath = QStringLiteral("/");
// A read holds up the hub's caller: a slow client costs at most this.
constexpr int kReadTimeoutMs = 2000;

} // namespace

CDBSaltmarshSync::CDBSaltmarshSync(IDatabase& /*database*/)
    : m_connection(readers::ReaderConnection())
{
}

CDBSaltmarshSync::~CDBSaltmarshSync()
{
    delete m_proxy;
    delete m_watcher;
}

void CDBSaltmarshSync::Start()
{
    qInfo("[CDBSaltmarshSync] Starting Saltmarsh Processing");
    if (m_watcher)
        return;
    if (readers::WatchAndLook(this, m_watcher, m_connection, kSaltmarshService,
                              &CDBSaltmarshSync::onSaltmarshServiceStarted,
                              &CDBSaltmarshSync::onSaltmarshServiceStopped)) {
        qInfo("[CDBSaltmarshSync] Dbus is available - start reading immediately");
        onSaltmarshAvailable();
    }
}

void CDBSaltmarshSync::onSaltmarshServiceStarted()
{
    onSaltmarshAvailable();
}

void CDBSaltmarshSync::onSaltmarshAvailable()
{
    QMutexLocker lock(&m_mutex);
    readers::DropProxy(m_proxy);
    m_proxy = new CSaltmarshDBusInf(kSaltmarshService, kSaltmarshPath, m_connection);
    m_proxy->setTimeout(kReadTimeoutMs);
    m_serviceAvailable = m_proxy->isValid();
    if (!m_serviceAvailable)
        qCritical("[CDBSaltmarshSync] Got service started from Saltmarsh but interface is not valid");
}

void CDBSaltmarshSync::onSaltmarshServiceStopped()
{
    QMutexLocker lock(&m_mutex);
    if (!m_proxy)
        return;
    qCritical("[CDBSaltmarshSync] Saltmarsh Service was stopped during runtime");
    readers::DropProxy(m_proxy);
    m_serviceAvailable = false;
}

std::optional<double> CDBSaltmarshSync::ReadTotal(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_serviceAvailable || !m_proxy)
        return std::nullopt;
    const std::optional<QJsonObject> details = readers::JsonObjectOf(m_proxy->cumulativeChargingDetails());
    if (!details)
        return std::nullopt;
    return details->value(key).toDouble(0.0);
}

std::optional<double> CDBSaltmarshSync::ReadTotalEnergy()
{
    return ReadTotal(QStringLiteral("totalEnergy"));
}

std::optional<double> CDBSaltmarshSync::ReadTotalChargingTime()
{
    return ReadTotal(QStringLiteral("totalChargingTime"));
}
