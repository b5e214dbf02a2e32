#include "readers/cWifiStatusReader.h"

#include "store/IDatabase.h"

#include "clients/connhandler/ConnectionManagerDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/connman/WifiNetworkStatusDbusInterface.h"
#include "clients/connman/ConnectionManagerNames.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

namespace connman = readers::connman;
// The connection manager's number for a client that lost its access point.
constexpr int kWlanDisconnected = 5;

} // namespace

cWifiStatusReader::cWifiStatusReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cWifiStatusReader::~cWifiStatusReader()
{
    dropProxies();
    readers::DropProxy(m_watcher);
}

bool cWifiStatusReader::Init()
{
    qInfo() << "[cWifiStatusReader] Starting wifi reader Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, connman::kService, &cWifiStatusReader::onDBUSSig_serviceStarted,
                              &cWifiStatusReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cWifiStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cWifiStatusReader] dbus is not registered!!!";
    return false;
}

void cWifiStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cWifiStatusReader] DBus not initialized";
        return;
    }
    // Proxies of an earlier start go with their connections: each signal is followed once.
    dropProxies();
    m_status = new WifiNetworkStatusDbusInterface(connman::kService, connman::kNetworkStatusPath, m_connection);
    m_controller = new NetworkControllerDbusInterface(connman::kService, connman::kNetworkControllerPath, m_connection);
    m_manager = new ConnectionManagerDbusInterface(connman::kService, connman::kManagerPath, m_connection);
    m_config = new NetConfigSettingsDbusInterface(connman::kService, connman::kConfigPath, m_connection);
    if (!m_status->isValid())
        qCritical() << "[cWifiStatusReader] Got service started from ConnectionManager but status interface is not valid";
    if (!m_controller->isValid())
        qCritical() << "[cWifiStatusReader] Got service started from ConnectionManager but controller interface is not valid";
    if (!m_manager->isValid())
        qCritical() << "[cWifiStatusReader] Got service started from ConnectionManager but interface is not valid";
    if (!m_config->isValid())
        qCritical() << "[cWifiStatusReader] Got service started from ConnectionManager but config interface is not valid";

    connect(m_status, &WifiNetworkStatusDbusInterface::wifi_config_changed, this, &cWifiStatusReader::onWifiConfigChanged);
    // The error text itself is read again from the property.
    connect(m_status, &WifiNetworkStatusDbusInterface::wifiErrorChanged, this, &cWifiStatusReader::onReadErrorCode);
    connect(m_controller, &NetworkControllerDbusInterface::wifi_scan_finished, this, &cWifiStatusReader::onNewScanResults);
    connect(m_status, &WifiNetworkStatusDbusInterface::SigWifiScanPendingState, this,
            &cWifiStatusReader::onReadWifiScanPendingState);
    connect(m_config, &NetConfigSettingsDbusInterface::wifi_client_enabled_changed, this,
            &cWifiStatusReader::onNewWlanEnabledStatus);
    connect(m_status, &WifiNetworkStatusDbusInterface::wifi_connection_state_changed, this,
            &cWifiStatusReader::onNewWlanConnectedStatus);
    connect(m_status, &WifiNetworkStatusDbusInterface::wifi_connection_state_failed, this,
            &cWifiStatusReader::onWlanApConnectionFailed);

    readWifiScanResults();
    readWlanState();
    readWifiConfigState();
    m_serviceUp = true;
}

void cWifiStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cWifiStatusReader] Service was stopped during runtime";
    dropProxies();
    m_serviceUp = false;
}

void cWifiStatusReader::dropProxies()
{
    readers::DropProxy(m_status);
    readers::DropProxy(m_controller);
    readers::DropProxy(m_manager);
    readers::DropProxy(m_config);
}

bool cWifiStatusReader::configUsable() const
{
    return m_config && m_config->isValid();
}

void cWifiStatusReader::readWifiScanResults()
{
    // Only the proxy's presence is asked: an unanswered read stores the empty list text.
    if (!m_controller) {
        qWarning() << "[cWifiStatusReader] Could not scan";
        return;
    }
    const QString results = m_controller->last_wifi_scan_results();
    qInfo() << "[cWifiStatusReader] last wifi scan results changed " << results;
    m_database->SetWlanApAvailableString(results);
}

void cWifiStatusReader::readWlanState()
{
    if (!configUsable()) {
        qWarning() << "[cWifiStatusReader] Could not read WlanState";
        return;
    }
    m_database->SetConnectionWlanEnabled(m_config->is_wifi_client_enabled());
}

void cWifiStatusReader::readWifiConfigState()
{
    qInfo() << "void cWifiStatusReader::readWifiConfigState()";
    // Gated on the configuration object although the value lives on the status object.
    if (!configUsable() || !m_status) {
        qWarning() << "[cWifiStatusReader] Could not read WlanState";
        return;
    }
    m_database->SetWifiConfig(m_status->getWlan_config());
}

void cWifiStatusReader::onNewScanResults(const QString& scanResults)
{
    m_database->SetWlanApAvailableString(scanResults);
}

void cWifiStatusReader::onNewWlanEnabledStatus(bool wlanStatus)
{
    qInfo() << "[cWifiStatusReader] onNewWlanEnabledStatus " << wlanStatus;
    m_database->SetConnectionWlanEnabled(wlanStatus);
}

void cWifiStatusReader::onNewWlanConnectedStatus(int state)
{
    qInfo() << "[cWifiStatusReader] onNewWlanConnectedStatus " << (state == kWlanDisconnected ? "disconnected" : "connected");
    m_database->SetNewWlanStatusConnected(state);
}

void cWifiStatusReader::onWifiConfigChanged(const QString& wifiConfig)
{
    qInfo() << "void cWifiStatusReader::onWifiConfigChanged(const QString&)" << wifiConfig;
    m_database->SetWifiConfig(wifiConfig);
}

void cWifiStatusReader::onWlanApConnectionFailed()
{
    m_database->SetWlanAccessPointConnectionFailed();
}

void cWifiStatusReader::onReadWifiScanPendingState(bool scanPending)
{
    if (!m_controller || !m_controller->isValid()) {
        qWarning() << "[cWifiStatusReader] WifiScanPendingState reading failed";
        return;
    }
    m_database->SetWifiScanPendingState(scanPending);
}

void cWifiStatusReader::onReadErrorCode()
{
    if (!m_status)
        return;
    // Error codes are not forwarded; only their absence is worth a line.
    if (m_status->wifiErrorCode().isEmpty())
        qInfo() << "void cWifiStatusReader::onReadErrorCode()" << " successfully connected to an AP";
}
