#include "readers/CEEBusSync.h"

#include "readers/ReaderBus.h"

#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/ProxyGetter.h"
#include "clients/hems/HemsShipDbusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kHemsService = QStringLiteral("de.tolvik.HEMS_Mgr");
const QString kShipPath = QStringLiteral("/ShipController");

} // namespace

CEEBusSync::CEEBusSync(IDatabase& database)
    : m_connection(readers::ReaderConnection())
    , m_database(database)
{
}

CEEBusSync::~CEEBusSync()
{
    delete m_proxy;
    delete m_watcher;
}

bool CEEBusSync::Init()
{
    qInfo("[CEEBusSync] Starting Calderan processing");
    const bool registered =
        readers::WatchAndLook(this, m_watcher, m_connection, kHemsService, &CEEBusSync::onDBUSSig_serviceStarted,
                              &CEEBusSync::onDBUSSig_serviceStopped);
    qInfo() << "Interface name is " << kHemsService;
    if (registered) {
        qInfo("[CEEBusSync] Dbus is available - start reading immediately");
        onDBUSSig_serviceStarted();
    } else {
        qWarning("[CEEBusSync] dbus is not registered!!!");
    }
    return registered;
}

void CEEBusSync::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical("[CEEBusSync] DBus not initialized");
        return;
    }
    readers::DropProxy(m_proxy); // seen at start and by the watcher: signals stay connected once
    m_proxy = new HemsShipDbusInterface(kHemsService, kShipPath, m_connection);
    if (!m_proxy->isValid()) {
        // The text names another interface; kept as operators know it.
        qCritical("[CEEBusSync] Got service started from charge authorization interface but interface is not valid");
        return;
    }
    connect(m_proxy, &HemsShipDbusInterface::connectedDeviceChanged, this, &CEEBusSync::onConnectedDeviceChanged);
    connect(m_proxy, &HemsShipDbusInterface::EEBusServicesChanged, this,
            &CEEBusSync::onEEBusAvailableServicesChanged);
    ReadAvailableServices();
}

void CEEBusSync::ReadAvailableServices()
{
    // A list that cannot be read is no empty list: the hub keeps the one it has.
    if (utils::isDBusInterfaceInitialized(m_proxy)) {
        const QString services = m_proxy->eebusServices();
        if (!quorra::lastPropertyError().isValid()) {
            m_database.SetEEBusAvailableServices(services);
            return;
        }
    }
    qWarning("[CEEBusSync] Could not read Available EEBus Services");
}

void CEEBusSync::onDBUSSig_serviceStopped()
{
    qWarning("[CEEBusSync] Service was stopped during runtime");
    readers::DropProxy(m_proxy);
}

void CEEBusSync::onEEBusAvailableServicesChanged(const QString& newAvailableEEbusServices)
{
    m_database.SetEEBusAvailableServices(newAvailableEEbusServices);
}

void CEEBusSync::onConnectedDeviceChanged(const QString& connectedDevice)
{
    // A new device is also the one to connect to: its notice sends the connect request.
    m_database.SetEEBusConnectedDevice(connectedDevice);
    m_database.SetEEBusDeviceToConnect(connectedDevice);
}

void CEEBusSync::OnDatabaseDataUpdated(DatabaseId id)
{
    const bool connect = id == DatabaseId::IdEEBusDeviceToConnect;
    if (!connect && id != DatabaseId::IdEEBusDeviceToRemove)
        return;
    if (!m_proxy || !utils::isDBusInterfaceInitialized(m_proxy)) {
        qCritical("[CEEBusSync] EEBusSerice Dbus is not valid yet!");
        return;
    }
    // Neither answer is looked at: the pending replies are dropped unread.
    if (connect)
        m_proxy->connectTo(m_database.GetEEBusDeviceToConnect(), QString());
    else
        m_proxy->removeDeviceFromTrustStore(m_database.GetEEBusDeviceToRemove());
}
