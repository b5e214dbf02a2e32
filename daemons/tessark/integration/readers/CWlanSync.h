#pragma once
// The hub's reader of the connection manager's Wi-Fi client and hotspot: enabled states,
// SSID, addresses, netmask, gateways, IPv6 prefix length, DHCP state, host name, the first
// name server, the signal strength (as a position of the OCPP enumeration) and the hotspot's
// encryption. The hotspot text itself is never logged: it carries the hotspot's key.

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class WifiNetworkStatusDbusInterface;
class NetworkControllerDbusInterface;
class NetConfigSettingsDbusInterface;
class ConnectionManagerDbusInterface;
class QDBusServiceWatcher;

class CWlanSync : public QObject
{
    Q_OBJECT
public:
    explicit CWlanSync(IDatabase& database);
    ~CWlanSync() override;

    // The estimated level in dBm of the connection manager's value (integer arithmetic).
    static int LevelOf(int value);
    // The signal strength's position: 3 excellent, 2 good, 1 fair, 0 weak.
    static int SignalStrengthOf(int value);
    // The first quoted dotted quad of the first comma-separated part, without quotes.
    static std::optional<QString> FirstNameServerOf(const QString& nameservers);
    // The hotspot's "encryption" when it is a string; whether the key was there at all.
    static std::optional<QString> HotspotEncryptionOf(const QString& hotspotInfo, bool* hasKey = nullptr);

public slots:
    // Whether the service was on the bus at start.
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewWlanEnabledStatus(bool wlanStatus);
    void onNewHotSpotStatus(bool hotSpotStatus);
    void onNewSSID();
    void onWifi_IpV4(const QString& ipv4Address);
    void onWifi_IpV6();
    void onWifi_IpV4NetMask(const QString& ipv4Netmask);
    void onWifi_IpV6PrefixLength();
    void onWifi_IPV4GateWay(const QString& gateway);
    void onWifi_IPV6GateWay();
    void onWifi_DnsServerAddress();
    void onWifi_dhcpAcive(bool dhcpActive);
    void onWifiSignalStrengthChanged(int SigStrengthValue);
    void onNewHotspotInfo(const QString& newHotspotInfo);

private:
    bool StatusUsable() const;
    bool ConfigUsable() const;
    // Whether a start read may go through the proxy; else the read's warning line.
    bool Readable(bool usable, const char* problem) const;
    void ReadAll();
    void StoreHotspotEncryption(const QString& hotspotInfo);

    WifiNetworkStatusDbusInterface* m_status = nullptr;
    NetworkControllerDbusInterface* m_controller = nullptr;
    NetConfigSettingsDbusInterface* m_config = nullptr;
    ConnectionManagerDbusInterface* m_manager = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    IDatabase& m_database;
};
