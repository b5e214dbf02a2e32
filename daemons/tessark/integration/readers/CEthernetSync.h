#pragma once
// The hub's reader of the connection manager's Ethernet status: link, addresses, netmask,
// gateways, IPv6 prefix length, DHCP state, host name and name servers, passed on unchanged
// (the prefix length as its decimal text).

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class EthernetNetworkStatusDbusInterface;
class QDBusServiceWatcher;

class CEthernetSync : public QObject
{
    Q_OBJECT
public:
    explicit CEthernetSync(IDatabase& database);
    ~CEthernetSync() override;

public slots:
    // Whether the service was on the bus at start.
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onEthGatewayChanged(const QString& gateway);
    void onEthIpAddressChanged(const QString& ip_address);
    void onEthIpv6AddressChanged(const QString& ipv6_address);
    void onEthIpv6GatewayChanged(const QString& gateway);
    void onEthIpv6PrefixlengthChanged(int ipV6PrefixLength);
    void onEthNameserversChanged(const QString& nameservers);
    void onEthNetmaskChanged(const QString& netmask);
    void onEthstateConnection(bool state);
    void onEthDHCPStateChanged(bool DHCP_State);
    void onEthHostname(const QString& hostname);

private:
    // Whether a start read may go through the proxy; else its problem line.
    bool Readable(const char* problem) const;
    void ReadAll();

    EthernetNetworkStatusDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    IDatabase& m_database;
};
