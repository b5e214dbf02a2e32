#include "readers/cEthernetStatusReader.h"

#include "store/IDatabase.h"

#include "clients/connman/EthernetNetworkStatusDbusInterface.h"
#include "clients/connman/ConnectionManagerNames.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusServiceWatcher>
#include <QDebug>
#include <QTimer>

namespace {

namespace connman = readers::connman;

// The store shows no prefix rather than a length of 0.
QString prefixLengthText(int length)
{
    return length == 0 ? QString() : QString::number(length);
}

} // namespace

cEthernetStatusReader::cEthernetStatusReader(IDatabase* database, QObject* parent, int readDelayMs, int retryDelayMs)
    : QObject(parent),
      m_database(database),
      m_connection(readers::ReaderConnection()),
      m_readDelayMs(readDelayMs),
      m_retryDelayMs(retryDelayMs)
{
}

cEthernetStatusReader::~cEthernetStatusReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cEthernetStatusReader::Init()
{
    qInfo() << "[cEthernetStatusReader] Starting ethernet network status processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, connman::kService,
                              &cEthernetStatusReader::onDBUSSig_serviceStarted,
                              &cEthernetStatusReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cEthernetStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cEthernetStatusReader] dbus is not registered!!!";
    return false;
}

void cEthernetStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cEthernetStatusReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new EthernetNetworkStatusDbusInterface(connman::kService, connman::kNetworkStatusPath, m_connection);
    if (!m_proxy->isValid())
        qCritical() << "[cEthernetStatusReader] Got service started from ethernet network status interface but "
                       "interface is not valid";
    EthernetNetworkStatusDbusInterface* p = m_proxy;
    connect(p, &EthernetNetworkStatusDbusInterface::eth_gateway_changed, this, &cEthernetStatusReader::onEthGatewayChanged);
    connect(p, &EthernetNetworkStatusDbusInterface::eth_ip_address_changed, this,
            &cEthernetStatusReader::onEthIpAddressChanged);
    connect(p, &EthernetNetworkStatusDbusInterface::eth_ipv6_address_changed, this,
            &cEthernetStatusReader::onEthIpv6AddressChanged);
    connect(p, &EthernetNetworkStatusDbusInterface::eth_ipv6_gateway_changed, this,
            &cEthernetStatusReader::onEthIpv6GatewayChanged);
    connect(p, &EthernetNetworkStatusDbusInterface::eth_ipv6_prefixlength_changed, this,
            &cEthernetStatusReader::onEthIpv6PrefixlengthChanged);
    connect(p, &EthernetNetworkStatusDbusInterface::eth_nameservers_changed, this,
            &cEthernetStatusReader::onEthNameserversChanged);
    connect(p, &EthernetNetworkStatusDbusInterface::eth_netmask_changed, this, &cEthernetStatusReader::onEthNetmaskChanged);
    connect(p, &EthernetNetworkStatusDbusInterface::eth_dhcp_state_changed, this,
            &cEthernetStatusReader::onEthDHCPStateChanged);
    connect(p, &EthernetNetworkStatusDbusInterface::eth_Hostname_changed, this, &cEthernetStatusReader::onEthHostname);
    connect(p, &EthernetNetworkStatusDbusInterface::sigEthernetConnectionStateChanged, this,
            &cEthernetStatusReader::onEthstateConnection);
    m_serviceUp = true;
    // Every start has its own delayed read; a stop meanwhile does not cancel it.
    QTimer::singleShot(m_readDelayMs, this, &cEthernetStatusReader::delayedRead);
}

void cEthernetStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cEthernetStatusReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

void cEthernetStatusReader::delayedRead()
{
    readEthDHCPActive();
    readEthGateway();
    readEthIPAddress();
    readEthIPV6Address();
    readEthIPV6Gateway();
    readEthIPV6PrefixLength();
    readEthMacAddress();
    readEthNameServers();
    readEthNetmask();
    readEthHostname();
    readEthstateConnection();

    if (!m_lastIpV4Address.isEmpty() || !m_lastIpV4Netmask.isEmpty())
        return;
    qInfo() << "Failed to fetch IPv4 and Netmask, Retry within 15 sec...";
    // The retry reads the two once more and never schedules another.
    QTimer::singleShot(m_retryDelayMs, this, [this] {
        readEthIPAddress();
        readEthNetmask();
    });
}

bool cEthernetStatusReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cEthernetStatusReader::readEthDHCPActive()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthDHCPActive read problem";
        return;
    }
    m_database->SetEthDhcpActive(m_proxy->eth_dhcp_active());
}

void cEthernetStatusReader::readEthGateway()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthGateway read problem";
        return;
    }
    m_database->SetEthIpV4GatewayAddress(m_proxy->eth_gateway());
}

void cEthernetStatusReader::readEthIPAddress()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthIPAddress read problem";
        return;
    }
    m_lastIpV4Address = m_proxy->eth_ip_address();
    qInfo() << "[cEthernetStatusReader] readEthIPAddress read without problem";
    qInfo() << "Current IPv4 is " << m_lastIpV4Address;
    m_database->SetEthIpV4(m_lastIpV4Address);
}

void cEthernetStatusReader::readEthIPV6Address()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthIPV6Address read problem";
        return;
    }
    m_database->SetEthIpV6(m_proxy->eth_ipv6_address());
}

void cEthernetStatusReader::readEthIPV6Gateway()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthIPV6Gateway read problem";
        return;
    }
    m_database->SetEthIpV6GatewayAddress(m_proxy->eth_ipv6_gateway());
}

void cEthernetStatusReader::readEthIPV6PrefixLength()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthIPV6PrefixLength read problem";
        return;
    }
    m_database->SetEthIpV6PrefixLength(prefixLengthText(m_proxy->eth_ipv6_prefixlength()));
}

void cEthernetStatusReader::readEthMacAddress()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthMacAddress read problem";
        return;
    }
    m_database->SetEthMacAddress(m_proxy->eth_mac_address());
}

void cEthernetStatusReader::readEthNameServers()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthNameServers read problem";
        return;
    }
    m_database->SetEthDnsServerAddress(m_proxy->eth_nameservers());
}

void cEthernetStatusReader::readEthNetmask()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthNetmask read problem";
        return;
    }
    m_lastIpV4Netmask = m_proxy->eth_netmask();
    m_database->SetEthIpV4Subnetmask(m_lastIpV4Netmask);
}

void cEthernetStatusReader::readEthHostname()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthHostname read problem";
        return;
    }
    m_database->SetEthHostname(m_proxy->hostname());
}

void cEthernetStatusReader::readEthstateConnection()
{
    if (!usable()) {
        qWarning() << "[cEthernetStatusReader] readEthstateConnection read problem";
        return;
    }
    qInfo() << "void cEthernetStatusReader::readEthstateConnection()" << "DBusInterface is valid";
    m_database->SetEthernetConnectionstate(m_proxy->eth_connected());
}

void cEthernetStatusReader::onEthGatewayChanged(const QString& gateway)
{
    qInfo() << "[cEthernetStatusReader] ethernet ip4 gateway changed " << gateway;
    m_database->SetEthIpV4GatewayAddress(gateway);
}

void cEthernetStatusReader::onEthIpAddressChanged(const QString& ip_address)
{
    qInfo() << "[cEthernetStatusReader] ethernet ip4 address changed " << ip_address;
    m_database->SetEthIpV4(ip_address);
}

void cEthernetStatusReader::onEthIpv6AddressChanged(const QString& ipv6_address)
{
    qInfo() << "[cEthernetStatusReader] eth ip6 address changed " << ipv6_address;
    m_database->SetEthIpV6(ipv6_address);
}

void cEthernetStatusReader::onEthIpv6GatewayChanged(const QString& gateway)
{
    qInfo() << "void cEthernetStatusReader::onEthIpv6GatewayChanged(QString)" << "the ethernet ipv6 for gatway is changed";
    m_database->SetEthIpV6GatewayAddress(gateway);
}

void cEthernetStatusReader::onEthIpv6PrefixlengthChanged(int ipV6PrefixLength)
{
    qInfo() << "[cEthernetStatusReader] eth ipv6 prefix length changed " << ipV6PrefixLength;
    m_database->SetEthIpV6PrefixLength(prefixLengthText(ipV6PrefixLength));
}

void cEthernetStatusReader::onEthNameserversChanged(const QString& nameservers)
{
    qInfo() << "void cEthernetStatusReader::onEthNameserversChanged(QString)" << "the ethernet name server is changed";
    m_database->SetEthDnsServerAddress(nameservers);
}

void cEthernetStatusReader::onEthNetmaskChanged(const QString& netmask)
{
    qInfo() << "[cEthernetStatusReader] eth ip4 netmask changed " << netmask;
    m_database->SetEthIpV4Subnetmask(netmask);
}

void cEthernetStatusReader::onEthstateConnection(bool state)
{
    m_database->SetEthernetConnectionstate(state);
}

void cEthernetStatusReader::onEthDHCPStateChanged(bool DHCP_State)
{
    qInfo() << "[cEthernetStatusReader] eth DHCP State  changed " << DHCP_State;
    m_database->SetEthDhcpActive(DHCP_State);
}

void cEthernetStatusReader::onEthHostname(const QString& hostname)
{
    m_database->SetEthHostname(hostname);
    qInfo() << "[cEthernetStatusReader] eth onEthHostname  changed " << hostname;
}
