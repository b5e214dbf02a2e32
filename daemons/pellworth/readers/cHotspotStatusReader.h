#pragma once
// Follows the charge point's Wi-Fi access point ("hotspot") at the connection manager: whether
// it is on and its settings text.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class ConnectionManagerDbusInterface;
class NetConfigSettingsDbusInterface;
class NetworkControllerDbusInterface;
class WifiNetworkStatusDbusInterface;

class cHotspotStatusReader : public QObject
{
    Q_OBJECT

public:
    explicit cHotspotStatusReader(IDatabase* database, QObject* parent = nullptr);
    ~cHotspotStatusReader() override;

    // The settings text for a log line: its JSON object without the password's value, or
    // nothing when it is no JSON object.
    static QString LoggableHotspotInfo(const QString& hotSpotInfo);

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewHotSpotStatus(bool hotSpotStatus);
    void onNewHotSpotInfo(const QString& hotSpotInfo);

private:
    void dropProxies();
    bool configUsable() const;
    void readHotSpotState();
    void readHotSpotInfo();

    IDatabase* m_database;
    QDBusConnection m_connection;
    WifiNetworkStatusDbusInterface* m_status = nullptr;
    NetworkControllerDbusInterface* m_controller = nullptr;
    ConnectionManagerDbusInterface* m_manager = nullptr;
    NetConfigSettingsDbusInterface* m_config = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
