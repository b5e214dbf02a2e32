#include "readers/CDBSaltmarshSync.h"

#include "clients/frame/ReaderBus.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"

#include <QDebug>
#include <QJsonObject>
#include <QMutexLocker>

namespace {

const QString kSaltmarshService = QStringLiteral("de.tolvik.Saltmarsh");

} // namespace

CDBSaltmarshSync::CDBSaltmarshSync(IDatabase* /*database*/, QObject* parent)
    : QObject(parent), m_connection(readers::ReaderConnection())
{
}

CDBSaltmarshSync::~CDBSaltmarshSync()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

void CDBSaltmarshSync::Init()
{
    qInfo("[CDBSaltmarshSync] Starting Saltmarsh Processing");
    if (m_watcher)
        return;
    if (readers::WatchAndLook(this, m_watcher, m_connection, kSaltmarshService, &CDBSaltmarshSync::onSaltmarshServiceStarted,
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
    auto* proxy = new CSaltmarshDBusInf(kSaltmarshService, QStringLiteral("/"), m_connection);
    if (!proxy->isValid())
        qCritical("[CDBSaltmarshSync] Got service started from Saltmarsh but interface is not valid");
    QMutexLocker lock(&m_proxyMutex);
    readers::DropProxy(m_proxy);
    m_proxy = proxy;
}

void CDBSaltmarshSync::onSaltmarshServiceStopped()
{
    QMutexLocker lock(&m_proxyMutex);
    if (readers::DropProxy(m_proxy))
        qCritical("[CDBSaltmarshSync] Saltmarsh Service was stopped during runtime");
}

double CDBSaltmarshSync::TotalEnergyOf(const QString& details)
{
    return readers::JsonObjectOf(details).value_or(QJsonObject()).value(QLatin1String("totalEnergy")).toDouble(0.0);
}

double CDBSaltmarshSync::totalEnergy()
{
    QMutexLocker lock(&m_proxyMutex);
    if (!m_proxy)
        return 0.0;
    // A blocking read in the caller's thread; the bus connection takes calls from any thread.
    return TotalEnergyOf(m_proxy->cumulativeChargingDetails());
}
