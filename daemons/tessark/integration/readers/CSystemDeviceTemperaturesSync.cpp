#include "readers/CSystemDeviceTemperaturesSync.h"

#include "readers/ReaderBus.h"

#include "clients/thermal/frostLineDbusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kFrostlineService = QStringLiteral("de.Velmora.frostline");
const QString kFrostlinePath = QStringLiteral("/");

} // namespace

CSystemDeviceTemperaturesSync::CSystemDeviceTemperaturesSync(IDatabase& database)
    : m_connection(readers::ReaderConnection())
    , m_database(database)
{
}

CSystemDeviceTemperaturesSync::~CSystemDeviceTemperaturesSync()
{
    delete m_proxy;
    delete m_watcher;
}

void CSystemDeviceTemperaturesSync::Start()
{
    qInfo("[CSystemDeviceTemperaturesSync] Start CSystemDeviceTemperaturesSync processing");
    if (readers::WatchAndLook(this, m_watcher, m_connection, kFrostlineService,
                              &CSystemDeviceTemperaturesSync::onDBUSSig_serviceStarted,
                              &CSystemDeviceTemperaturesSync::onDBUSSig_serviceStopped)) {
        qInfo("[CSystemDeviceTemperaturesSync] Dbus is available - start reading immediately");
        onDBUSSig_serviceStarted();
    } else {
        qWarning("[CSystemDeviceTemperaturesSync] dbus is not registered!!!");
    }
}

void CSystemDeviceTemperaturesSync::onDBUSSig_serviceStarted()
{
    qInfo("[CSystemDeviceTemperatureSync] frostline dbus service started");
    if (!m_connection.isConnected()) {
        qCritical("[CSystemDeviceTemperaturesSync] DBus not initialized");
        return;
    }
    // The proxy outlives a stop; a start replaces it.
    readers::DropProxy(m_proxy);
    m_proxy = new frostLineDbusInterface(kFrostlineService, kFrostlinePath, m_connection);
    if (!m_proxy->isValid())
        qCritical(" [CSystemDeviceTemperaturesSync] frostline dbus interface is not valid");
    m_serviceAvailable = true;
    ReadDeviceTempertures();
}

void CSystemDeviceTemperaturesSync::onDBUSSig_serviceStopped()
{
    qInfo("[CSystemDeviceTemperatureSync] frostline dbus service stopped");
    m_serviceAvailable = false;
}

void CSystemDeviceTemperaturesSync::ReadDeviceTempertures()
{
    if (!m_serviceAvailable)
        return;
    if (!m_proxy || !m_proxy->isValid()) {
        qWarning("[CSystemDeviceTemperaturesSync] FrostLine dbus interface is nullptr or not valid. Could not read "
                 "temperatures");
        return;
    }
    m_database.SetDeviceTemperatures(m_proxy->getTemperatures()); // empty when the read fails
}
