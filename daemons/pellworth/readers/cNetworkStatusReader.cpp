#include "readers/cNetworkStatusReader.h"

#include "store/IDatabase.h"

#include "clients/connman/GlobalNetworkStatusDbusInterface.h"
#include "clients/connman/ConnectionManagerNames.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

namespace connman = readers::connman;

} // namespace

cNetworkStatusReader::cNetworkStatusReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cNetworkStatusReader::~cNetworkStatusReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cNetworkStatusReader::Init()
{
    qInfo() << "[cNetworkStatusReader] Starting Network reader Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, connman::kService,
                              &cNetworkStatusReader::onDBUSSig_serviceStarted,
                              &cNetworkStatusReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cNetworkStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cNetworkStatusReader] dbus is not registered!!!";
    return false;
}

void cNetworkStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cNetworkStatusReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connection: each change is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new GlobalNetworkStatusDbusInterface(connman::kService, connman::kNetworkStatusPath, m_connection);
    connect(m_proxy, &GlobalNetworkStatusDbusInterface::global_connection_state_changed, this,
            &cNetworkStatusReader::onGlobalConnectedStatus);
    m_serviceUp = true;
}

void cNetworkStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cNetworkStatusReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

void cNetworkStatusReader::onGlobalConnectedStatus(int globalstatus)
{
    const bool connected = globalstatus != 0;
    qInfo() << "[cNetworkStatusReader] onGlobalConnectedStatus " << (connected ? "connected" : "not connected");
    m_database->SetConnectionNetworkConnectedJson(connected);
}
