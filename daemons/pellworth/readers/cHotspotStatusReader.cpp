#include "readers/cHotspotStatusReader.h"

#include "store/IDatabase.h"

#include "clients/connhandler/ConnectionManagerDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/connman/WifiNetworkStatusDbusInterface.h"
#include "clients/connman/ConnectionManagerNames.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusServiceWatcher>
#include <QDebug>
#include <QJsonDocument>

namespace {

namespace connman = readers::connman;

} // namespace

cHotspotStatusReader::cHotspotStatusReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cHotspotStatusReader::~cHotspotStatusReader()
{
    dropProxies();
    readers::DropProxy(m_watcher);
}

QString cHotspotStatusReader::LoggableHotspotInfo(const QString& hotSpotInfo)
{
    std::optional<QJsonObject> info = readers::JsonObjectOf(hotSpotInfo);
    if (!info)
        return {};
    info->remove(QStringLiteral("password"));
    return QString::fromUtf8(QJsonDocument(*info).toJson(QJsonDocument::Compact));
}

bool cHotspotStatusReader::Init()
{
    qInfo() << "[cHotspotStatusReader] Starting hotspot reader Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, connman::kService,
                              &cHotspotStatusReader::onDBUSSig_serviceStarted,
                              &cHotspotStatusReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cHotspotStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cHotspotStatusReader] dbus is not registered!!!";
    return false;
}

void cHotspotStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cHotspotStatusReader] DBus not initialized";
        return;
    }
    // Proxies of an earlier start go with their connections: each signal is followed once.
    dropProxies();
    m_status = new WifiNetworkStatusDbusInterface(connman::kService, connman::kWifiNetStatusPath, m_connection);
    m_controller = new NetworkControllerDbusInterface(connman::kService, connman::kNetworkControllerPath, m_connection);
    m_manager = new ConnectionManagerDbusInterface(connman::kService, connman::kManagerPath, m_connection);
    m_config = new NetConfigSettingsDbusInterface(connman::kService, connman::kConfigPath, m_connection);
    if (!m_status->isValid())
        qCritical() << "[cHotspotStatusReader] Got service started from ConnectionManager but wifi status interface is "
                       "not valid";
    if (!m_controller->isValid())
        qCritical() << "[cHotspotStatusReader] Got service started from ConnectionManager but controller interface is "
                       "not valid";
    if (!m_manager->isValid())
        qCritical() << "[cHotspotStatusReader] Got service started from ConnectionManager but interface is not valid";
    if (!m_config->isValid())
        qCritical() << "[cHotspotStatusReader] Got service started from ConnectionManager but config interface is not "
                       "valid";

    connect(m_config, &NetConfigSettingsDbusInterface::wifi_ap_enabled_changed, this,
            &cHotspotStatusReader::onNewHotSpotStatus);
    connect(m_config, &NetConfigSettingsDbusInterface::hotspotInfoChanged, this, &cHotspotStatusReader::onNewHotSpotInfo);
    readHotSpotState();
    readHotSpotInfo();
    m_serviceUp = true;
}

void cHotspotStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cHotspotStatusReader] Service was stopped during runtime";
    dropProxies();
    m_serviceUp = false;
}

void cHotspotStatusReader::dropProxies()
{
    readers::DropProxy(m_status);
    readers::DropProxy(m_controller);
    readers::DropProxy(m_manager);
    readers::DropProxy(m_config);
}

bool cHotspotStatusReader::configUsable() const
{
    return m_config && m_config->isValid();
}

void cHotspotStatusReader::readHotSpotState()
{
    if (!configUsable()) {
        qWarning() << "[cHotspotStatusReader] Could not read HotSpotState";
        return;
    }
    m_database->SetHotspotStatus(m_config->is_wifi_ap_enabled());
}

void cHotspotStatusReader::readHotSpotInfo()
{
    if (!configUsable()) {
        qWarning() << "[cHotspotStatusReader] Could not read HotSpotInfo";
        return;
    }
    m_database->SetHotspotInfo(m_config->readHotspotInfo());
}

void cHotspotStatusReader::onNewHotSpotStatus(bool hotSpotStatus)
{
    m_database->SetHotspotStatus(hotSpotStatus);
}

void cHotspotStatusReader::onNewHotSpotInfo(const QString& hotSpotInfo)
{
    // The text holds the hotspot's password: the line shows the rest.
    qInfo() << "[cHotspotStatusReader] onNewHotSpotInfo " << LoggableHotspotInfo(hotSpotInfo);
    m_database->SetHotspotInfo(hotSpotInfo);
}
