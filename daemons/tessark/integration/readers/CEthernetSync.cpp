#include "readers/CEthernetSync.h"

#include "clients/connman/ConnectionManagerNames.h"
#include "readers/ReaderBus.h"

#include "clients/connman/EthernetNetworkStatusDbusInterface.h"
#include "clients/frame/ProxyGetter.h"

#include <QDBusServiceWatcher>
#include <QDebug>

CEthernetSync::CEthernetSync(IDatabase& database)
    : m_connection(readers::ReaderConnection())
    , m_database(database)
{
}

CEthernetSync::~CEthernetSync()
{
    delete m_proxy;
    delete m_watcher;
}

bool CEthernetSync::Init()
{
    qInfo("[CEthernetSync]: Starting ethernet network status processing");
    const bool registered =
        readers::WatchAndLook(this, m_watcher, m_connection, readers::connman::kService,
                              &CEthernetSync::onDBUSSig_serviceStarted, &CEthernetSync::onDBUSSig_serviceStopped);
    if (registered) {
        qInfo("[CEthernetSync]: Dbus is available - start reading immediately");
        onDBUSSig_serviceStarted();
    } else {
        qWarning("[CEthernetSync]: dbus is not registered!!!");
    }
    return registered;
}

void CEthernetSync::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical("[CEthernetSync]: DBus not initialized");
        return;
    }
    readers::DropProxy(m_proxy); // seen at start and by the watcher: signals stay connected once
    m_proxy = new EthernetNetworkStatusDbusInterface(readers::connman::kService, readers::connman::kNetworkStatusPath, m_connection);
    if (!m_proxy->isValid()) {
        qCritical("[CEthernetSync]: Got service started from ethernet network status interface but interface is not "
                  "valid");
        return;
    }
    using Proxy = EthernetNetworkStatusDbusInterface;
    connect(m_proxy, &Proxy::sigEthernetConnectionStateChanged, this, &CEthernetSync::onEthstateConnection);
    connect(m_proxy, &Proxy::eth_ip_address_changed, this, &CEthernetSync::onEthIpAddressChanged);
    connect(m_proxy, &Proxy::eth_netmask_changed, this, &CEthernetSync::onEthNetmaskChanged);
    connect(m_proxy, &Proxy::eth_gateway_changed, this, &CEthernetSync::onEthGatewayChanged);
    connect(m_proxy, &Proxy::eth_ipv6_address_changed, this, &CEthernetSync::onEthIpv6AddressChanged);
    connect(m_proxy, &Proxy::eth_ipv6_prefixlength_changed, this, &CEthernetSync::onEthIpv6PrefixlengthChanged);
    connect(m_proxy, &Proxy::eth_ipv6_gateway_changed, this, &CEthernetSync::onEthIpv6GatewayChanged);
    connect(m_proxy, &Proxy::eth_dhcp_state_changed, this, &CEthernetSync::onEthDHCPStateChanged);
    connect(m_proxy, &Proxy::eth_Hostname_changed, this, &CEthernetSync::onEthHostname);
    connect(m_proxy, &Proxy::eth_nameservers_changed, this, &CEthernetSync::onEthNameserversChanged);
    ReadAll();
}

bool CEthernetSync::Readable(const char* problem) const
{
    if (m_proxy && m_proxy->isValid())
        return true;
    qWarning("%s", problem);
    return false;
}

void CEthernetSync::ReadAll()
{
    // Straight into the hub, not through the change slots: a start read logs only problems.
    if (Readable("[CEthernetSync]: readEthDHCPActive read problem"))
        m_database.SetEthernetDhcpActive(m_proxy->eth_dhcp_active());
    if (Readable("[CEthernetSync]: readEthGateway read problem"))
        m_database.SetEthernetIpV4Gateway(m_proxy->eth_gateway());
    if (Readable("[CEthernetSync]: readEthIPAddress read problem"))
        m_database.SetEthernetIpV4Address(m_proxy->eth_ip_address());
    if (Readable("[CEthernetSync]: readEthIPV6Address read problem"))
        m_database.SetEthernetIpV6Address(m_proxy->eth_ipv6_address());
    if (Readable("[CEthernetSync]: readEthIPV6Gateway read problem"))
        m_database.SetEthernetIpV6Gateway(m_proxy->eth_ipv6_gateway());
    if (Readable("[CEthernetSync]: readEthIPV6PrefixLength read problem"))
        m_database.SetEthernetIpV6PrefixLength(QString::number(m_proxy->eth_ipv6_prefixlength()));
    if (Readable("[CEthernetSync]: readEthNameServers read problem"))
        m_database.SetEthernetNameservers(m_proxy->eth_nameservers());
    if (Readable("[CEthernetSync]: readEthNetmask read problem"))
        m_database.SetEthernetIpV4Netmask(m_proxy->eth_netmask());
    if (m_proxy && m_proxy->isValid()) {
        // The one read whose failure is told apart: a failed read keeps the hub's name.
        const QVariant hostname = quorra::proxyRawProperty(*m_proxy, "hostname");
        if (hostname.isValid())
            m_database.SetEthernetHostname(hostname.toString());
        else
            qWarning("[CEthernetSync]: readEthHostname could not read the host name");
    } else {
        qWarning("[CEthernetSync]: readEthHostname read problem");
    }
    if (Readable("[CEthernetSync]: readEthstateConnection read problem"))
        m_database.SetEthernetConnected(m_proxy->eth_connected());
}

void CEthernetSync::onDBUSSig_serviceStopped()
{
    qWarning("[CEthernetSync]: Service was stopped during runtime");
    readers::DropProxy(m_proxy);
}

void CEthernetSync::onEthDHCPStateChanged(bool DHCP_State)
{
    qInfo() << "[CEthernetSync]: eth DHCP State  changed " << DHCP_State;
    m_database.SetEthernetDhcpActive(DHCP_State);
}

void CEthernetSync::onEthIpv6PrefixlengthChanged(int ipV6PrefixLength)
{
    qInfo() << "[CEthernetSync]: eth ipv6 prefix length changed " << ipV6PrefixLength;
    m_database.SetEthernetIpV6PrefixLength(QString::number(ipV6PrefixLength));
}

void CEthernetSync::onEthGatewayChanged(const QString& gateway)
{
    qInfo() << "[CEthernetSync]: ethernet ip4 gateway changed " << gateway;
    m_database.SetEthernetIpV4Gateway(gateway);
}

void CEthernetSync::onEthIpv6GatewayChanged(const QString& gateway)
{
    qInfo() << "[CEthernetSync]: eth ip6 gateway changed " << gateway;
    m_database.SetEthernetIpV6Gateway(gateway);
}

void CEthernetSync::onEthIpAddressChanged(const QString& ip_address)
{
    qInfo() << "[CEthernetSync]: ethernet ip4 address changed " << ip_address;
    m_database.SetEthernetIpV4Address(ip_address);
}

void CEthernetSync::onEthIpv6AddressChanged(const QString& ipv6_address)
{
    qInfo() << "[CEthernetSync]: eth ip6 address changed " << ipv6_address;
    m_database.SetEthernetIpV6Address(ipv6_address);
}

void CEthernetSync::onEthNameserversChanged(const QString& nameservers)
{
    qInfo() << "[CEthernetSync]: eth nameserver changed " << nameservers;
    m_database.SetEthernetNameservers(nameservers);
}

void CEthernetSync::onEthNetmaskChanged(const QString& netmask)
{
    qInfo() << "[CEthernetSync]: eth ip4 netmask changed " << netmask;
    m_database.SetEthernetIpV4Netmask(netmask);
}

void CEthernetSync::onEthstateConnection(bool state)
{
    m_database.SetEthernetConnected(state);
}

void CEthernetSync::onEthHostname(const QString& hostname)
{
    m_database.SetEthernetHostname(hostname);
    qInfo() << "[CEthernetSync]: eth onEthHostname  changed " << hostname;
}
