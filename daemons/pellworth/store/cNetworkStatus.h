#pragma once
// The station's network connections as the REST API shows them: the Ethernet interface, the
// WLAN client, the overall network-connected flag and the powerline switch.

#include <QJsonObject>
#include <QString>

class cEthernetStatus
{
public:
    enum eText { MacAddress, IpV4, IpV4Subnetmask, IpV4GatewayAddress, IpV6, IpV6PrefixLength, IpV6GatewayAddress,
                 Hostname, DnsServerAddress, TextCount };
    bool setText(eText member, const QString& text);
    bool setDhcpActive(bool active);
    bool setConnected(bool connected);
    // The ten address keys; the link flag has a JSON of its own.
    QJsonObject json() const;
    QJsonObject connectedJson() const { return {{QStringLiteral("connected"), m_connected}}; }

    const QString addressEventName = QStringLiteral("ethernetUpdate");
    const QString connectedEventName = QStringLiteral("ethernetConnectedUpdate");

private:
    QString m_texts[TextCount];
    bool m_dhcpActive = false;
    bool m_connected = false;
};

class cWifinetworkStatus
{
public:
    static constexpr int kDisconnected = 5;

    bool setWlanEnabled(bool enabled);
    QJsonObject wlanEnabledJson() const { return {{QStringLiteral("enabled"), m_wlanEnabled}}; }
    bool setAvailableAccessPoints(const QString& json);
    QString availableAccessPoints() const { return m_availableAccessPoints; }
    // The connected access point as the connection service reports it; not validated.
    bool setAccessPointConfiguration(const QString& json);
    QJsonObject accessPointJson() const;
    bool setConnectionState(int code);
    // Always a change: the disconnect is announced every time.
    bool setDisconnected();
    int connectionState() const { return m_WlanConnectedState; }
    bool setScanPending(bool pending);
    bool scanPending() const { return m_scanPending; }

    const QString wlanEnabledEventName = QStringLiteral("wlanEnabledUpdate");
    const QString accessPointEventName = QStringLiteral("wlanAccessPointUpdate");
    const QString disconnectedEventName = QStringLiteral("accessPointDisconnected");
    const QString unusedEventName;
    const QString availableAccessPointsEventName = QStringLiteral("wlanAvailableAccessPointsUpdate");
    const QString connectionFailedEventName = QStringLiteral("wlanAccessPointConnectionFailed");

private:
    QString m_availableAccessPoints;
    bool m_wlanEnabled = false;
    QString m_ipV4;
    QString m_ipV4Subnetmask;
    QString m_ipV4GatewayAddress;
    QString m_ipV6;
    QString m_ipV6PrefixLength;
    QString m_ipV6GatewayAddress;
    bool m_dhcpActive = false;
    QString m_dnsServerAddress;
    QString m_ssid;
    int m_WlanConnectedState = 0;
    QString m_macAddress;
    int m_signalStrength = 0;
    bool m_scanPending = true;
};

class cNetworkConnected
{
public:
    bool set(bool connected);
    QJsonObject json() const { return {{QStringLiteral("connected"), m_connected}}; }

private:
    bool m_connected = false;
};

class cPlcEnabled
{
public:
    bool setEnabled(bool enabled);
    QJsonObject json() const { return {{QStringLiteral("enabled"), m_enabled}}; }
    const QString eventName = QStringLiteral("plcEnabledUpdate");

private:
    bool m_enabled = false;
};
