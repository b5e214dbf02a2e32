#pragma once
// Follows the connection manager's Wi-Fi client: scan results, client enabled, configuration,
// scan pending, connection state, and its notice that connecting to an access point failed.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class ConnectionManagerDbusInterface;
class NetConfigSettingsDbusInterface;
class NetworkControllerDbusInterface;
class WifiNetworkStatusDbusInterface;

class cWifiStatusReader : public QObject
{
    Q_OBJECT

public:
    explicit cWifiStatusReader(IDatabase* database, QObject* parent = nullptr);
    ~cWifiStatusReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewScanResults(const QString& scanResults);
    void onNewWlanEnabledStatus(bool wlanStatus);
    void onNewWlanConnectedStatus(int state);
    void onWifiConfigChanged(const QString& wifiConfig);
    void onWlanApConnectionFailed();
    void onReadWifiScanPendingState(bool scanPending);
    void onReadErrorCode();

private:
    void dropProxies();
    bool configUsable() const;
    void readWifiScanResults();
    void readWlanState();
    void readWifiConfigState();

    IDatabase* m_database;
    QDBusConnection m_connection;
    WifiNetworkStatusDbusInterface* m_status = nullptr;
    NetworkControllerDbusInterface* m_controller = nullptr;
    ConnectionManagerDbusInterface* m_manager = nullptr;
    NetConfigSettingsDbusInterface* m_config = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
