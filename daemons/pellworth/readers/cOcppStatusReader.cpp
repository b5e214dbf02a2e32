#include "readers/cOcppStatusReader.h"

#include "store/IDatabase.h"
#include "store/OcppRecords.h"

#include "clients/frame/ReaderBus.h"
#include "clients/ocpp/COCPP2BusLinkInterface.h"
#include "clients/ocpp/COCPPDBusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kOcpp16Service = QStringLiteral("de.velmora.OCPP");
const QString kOcpp201Service = QStringLiteral("de.velmora.OCPP2");
const QString kOcppPath = QStringLiteral("/");

template <typename Proxy>
bool ocppUsable(const Proxy* proxy)
{
    return proxy && proxy->isValid();
}

} // namespace

cOcppStatusReader::cOcppStatusReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cOcppStatusReader::~cOcppStatusReader()
{
    readers::DropProxy(m_ocpp16);
    readers::DropProxy(m_ocpp201);
    readers::DropProxy(m_watcher);
}

bool cOcppStatusReader::Init()
{
    qInfo() << "[cOcppStatusReader] Starting OCPP reader Processing";
    if (!m_watcher) {
        m_watcher = readers::WatchService(this, m_connection, kOcpp16Service, &cOcppStatusReader::onDBUSSig_serviceStarted,
                                          &cOcppStatusReader::onDBUSSig_serviceStopped);
        m_watcher->addWatchedService(kOcpp201Service);
    }
    bool any = false;
    if (readers::IsRegistered(m_connection, kOcpp16Service)) {
        qInfo() << "[cOcppStatusReader] OCPP 1.6 Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        any = true;
    } else {
        qWarning() << "[cOcppStatusReader] OCPP 1.6 Dbus is not registered!!!";
    }
    if (readers::IsRegistered(m_connection, kOcpp201Service)) {
        qInfo() << "[cOcppStatusReader] OCPP 2.0.1 Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        any = true;
    } else {
        qWarning() << "[cOcppStatusReader] OCPP 2.0.1 Dbus is not registered!!!";
    }
    return any;
}

template <typename Proxy>
void cOcppStatusReader::follow(Proxy* proxy)
{
    connect(proxy, &Proxy::sigStartRemoteChargingEnabledChanged, this,
            &cOcppStatusReader::onStartRemoteChargingEnabledChanged);
    connect(proxy, &Proxy::sigVehicleConnectionTimeoutChanged, this, &cOcppStatusReader::onVehicleConnectionTimeoutUpdate);
    connect(proxy, &Proxy::sigIsOcppConnectedChanged, this, &cOcppStatusReader::onNewOcppConnectionStatus);
}

void cOcppStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cOcppStatusReader] DBus not initialized";
        return;
    }
    // Only a proxy made in this run gets its signals connected: a held one is followed already.
    if (!m_ocpp16 && readers::IsRegistered(m_connection, kOcpp16Service)) {
        m_ocpp16 = new COCPPDBusInterface(kOcpp16Service, kOcppPath, m_connection);
        if (!m_ocpp16->isValid())
            qCritical() << "[cOcppStatusReader] OCPP 1.6 service started but DBus client interface is not valid";
        follow(m_ocpp16);
    }
    if (!m_ocpp201 && readers::IsRegistered(m_connection, kOcpp201Service)) {
        m_ocpp201 = new COCPP2BusLinkInterface(kOcpp201Service, kOcppPath, m_connection);
        if (!m_ocpp201->isValid())
            qCritical() << "[cOcppStatusReader] OCPP 2.0.1 service started but DBus client interface is not valid";
        follow(m_ocpp201);
    }
    readStartRemoteChargingEnabled();
    readVehicleConnectionTimeout();
    readOcppConnectionStatus();
    m_serviceUp = true;
}

void cOcppStatusReader::onDBUSSig_serviceStopped()
{
    // Only the daemon that left loses its proxy; the other one stays followed.
    if (m_ocpp16 && !readers::IsRegistered(m_connection, kOcpp16Service)) {
        qWarning() << "[cOcppStatusReader] OCCP 1.6 Service was stopped during runtime";
        readers::DropProxy(m_ocpp16);
    }
    if (m_ocpp201 && !readers::IsRegistered(m_connection, kOcpp201Service)) {
        qWarning() << "[cOcppStatusReader] OCPP 2.0.1 Service was stopped during runtime";
        readers::DropProxy(m_ocpp201);
    }
    m_serviceUp = m_ocpp16 || m_ocpp201;
}

void cOcppStatusReader::readStartRemoteChargingEnabled()
{
    if (ocppUsable(m_ocpp16)) {
        qInfo() << "SetOcppStartRemoteChargingStatus for OCPP 1.6";
        onStartRemoteChargingEnabledChanged(m_ocpp16->propStartRemoteChargingEnabled());
    } else {
        qWarning() << "[cOcppStatusReader] OCPP 1.6 interface is not valid and propStartRemoteChargingEnabled read failed";
    }
    if (ocppUsable(m_ocpp201)) {
        qInfo() << "SetOcppStartRemoteChargingStatus for OCPP 2.0.1";
        onStartRemoteChargingEnabledChanged(m_ocpp201->propStartRemoteChargingEnabled());
    } else {
        qWarning()
            << "[cOcppStatusReader] OCPP 2.0.1 interface is not valid and propStartRemoteChargingEnabled read failed";
    }
}

void cOcppStatusReader::readVehicleConnectionTimeout()
{
    if (ocppUsable(m_ocpp16)) {
        onVehicleConnectionTimeoutUpdate(m_ocpp16->propVehicleConnectionTimeout());
        qInfo() << "[cOcppStatusReader] read OCPP 1.6 vehicle connection timeout: "
                << m_ocpp16->propVehicleConnectionTimeout();
    } else {
        qWarning() << "[cOcppStatusReader] Could not read OCPP 1.6 vehicle connection timeout";
    }
    if (ocppUsable(m_ocpp201)) {
        onVehicleConnectionTimeoutUpdate(m_ocpp201->propVehicleConnectionTimeout());
        qInfo() << "[cOcppStatusReader] read OCPP 2.0.1 vehicle connection timeout: "
                << m_ocpp201->propVehicleConnectionTimeout();
    } else {
        qWarning() << "[cOcppStatusReader] Could not read OCPP 2.0.1 vehicle connection timeout";
    }
}

void cOcppStatusReader::readOcppConnectionStatus()
{
    if (ocppUsable(m_ocpp16)) {
        const bool connected = m_ocpp16->propIsOcppConnected();
        onNewOcppConnectionStatus(connected);
        qInfo() << "[OCPP] OCPP 1.6 Connection status: " << connected;
    } else {
        qWarning() << "[cOcppStatusReader] Could not Read OCPP 1.6 Connection status";
    }
    if (ocppUsable(m_ocpp201)) {
        const bool connected = m_ocpp201->propIsOcppConnected();
        onNewOcppConnectionStatus(connected);
        qInfo() << "[OCPP] OCPP 2.0.1 Connection status: " << connected;
    } else {
        qWarning() << "[cOcppStatusReader] Could not Read OCPP 2.0.1 Connection status";
    }
}

void cOcppStatusReader::onStartRemoteChargingEnabledChanged(bool ocppStartRemoteChargingEnabled)
{
    qInfo() << "[cOcppStatusReader] RemoteChargingEnabled changed " << ocppStartRemoteChargingEnabled;
    pellworth::remoteCharging::data::cOcppRemoteCharging record;
    record.enabled = ocppStartRemoteChargingEnabled;
    m_database->SetOcppStartRemoteChargingStatus(record);
}

void cOcppStatusReader::onVehicleConnectionTimeoutUpdate(uint timeout)
{
    pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout record;
    record.timeout = int(timeout);
    m_database->SetVehicleConnectionTimeout(record);
    qInfo() << "[cOcppStatusReader] OCPP vehicle connection timeout updated: " << timeout;
}

void cOcppStatusReader::onNewOcppConnectionStatus(bool OcppConnectionStatus)
{
    qInfo() << "[cOcppStatusReader] new Ocpp Connection State " << OcppConnectionStatus;
    m_database->SetOcppConnectionStatus(OcppConnectionStatus);
}
