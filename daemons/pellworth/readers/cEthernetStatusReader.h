#pragma once
// Follows the connection manager's wired network: addresses, gateways, name servers, host
// name, MAC, DHCP use and link state. The first full read waits after every start (the
// manager settles its addresses first); an IPv4 address and netmask both read empty get one
// later retry.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class EthernetNetworkStatusDbusInterface;

class cEthernetStatusReader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReadDelayMs = 20000;
    static constexpr int kRetryDelayMs = 400000;

    explicit cEthernetStatusReader(IDatabase* database, QObject* parent = nullptr, int readDelayMs = kReadDelayMs,
                                   int retryDelayMs = kRetryDelayMs);
    ~cEthernetStatusReader() override;

public slots:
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
    bool usable() const;
    void delayedRead();
    void readEthDHCPActive();
    void readEthGateway();
    void readEthIPAddress();
    void readEthIPV6Address();
    void readEthIPV6Gateway();
    void readEthIPV6PrefixLength();
    void readEthMacAddress();
    void readEthNameServers();
    void readEthNetmask();
    void readEthHostname();
    void readEthstateConnection();

    IDatabase* m_database;
    QDBusConnection m_connection;
    EthernetNetworkStatusDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    int m_readDelayMs;
    int m_retryDelayMs;
    bool m_serviceUp = false;
    // Written only by the reads: the retry decision looks at what was read, not signalled.
    QString m_lastIpV4Address;
    QString m_lastIpV4Netmask;
};
