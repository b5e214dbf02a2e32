#include "readers/CWlanSync.h"

#include "clients/connman/ConnectionManagerNames.h"
#include "readers/ReaderBus.h"

#include "clients/connhandler/ConnectionManagerDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/connman/WifiNetworkStatusDbusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

#include <limits>

CWlanSync::CWlanSync(IDatabase& database)
    : m_connection(readers::ReaderConnection())
    , m_database(database)
{
}

CWlanSync::~CWlanSync()
{
    delete m_status;
    delete m_controller;
    delete m_config;
    delete m_manager;
    delete m_watcher;
}

int CWlanSync::LevelOf(int value)
{
    // In 64 bits: an outsized value must not overflow on its way to a weak or excellent level.
    const qint64 level = qint64(value) * 61 / 100 - 95;
    return int(qBound<qint64>(std::numeric_limits<int>::min(), level, std::numeric_limits<int>::max()));
}

int CWlanSync::SignalStrengthOf(int value)
{
    const int level = LevelOf(value);
    if (level >= -49)
        return 3;
    if (level >= -59)
        return 2;
    if (level >= -69)
        return 1;
    return 0;
}

std::optional<QString> CWlanSync::FirstNameServerOf(const QString& nameservers)
{
    // Scanned by hand: one short text does not justify loading and compiling a regex engine.
    const QString first = nameservers.section(QLatin1Char(','), 0, 0);
    const auto isAt = [&first](int at, QChar c) { return at < first.size() && first.at(at) == c; };
    const auto skipDigits = [&first](int& at) {
        const int from = at;
        while (at < first.size() && first.at(at) >= QLatin1Char('0') && first.at(at) <= QLatin1Char('9'))
            ++at;
        return at > from;
    };
    for (int open = first.indexOf(QLatin1Char('"')); open >= 0; open = first.indexOf(QLatin1Char('"'), open + 1)) {
        int at = open + 1;
        bool quad = skipDigits(at);
        for (int dot = 0; dot < 3 && quad; ++dot)
            quad = isAt(at, QLatin1Char('.')) && skipDigits(++at);
        if (quad && isAt(at, QLatin1Char('"')))
            return first.mid(open + 1, at - open - 1);
    }
    return std::nullopt;
}

std::optional<QString> CWlanSync::HotspotEncryptionOf(const QString& hotspotInfo, bool* hasKey)
{
    const QJsonObject object = readers::JsonObjectOf(hotspotInfo).value_or(QJsonObject());
    const auto found = object.constFind(QStringLiteral("encryption"));
    if (hasKey)
        *hasKey = found != object.constEnd();
    if (found == object.constEnd() || !found->isString())
        return std::nullopt;
    return found->toString();
}

bool CWlanSync::Init()
{
    qInfo("[CWlanSync] Starting wifi reader Processing");
    const bool registered =
        readers::WatchAndLook(this, m_watcher, m_connection, readers::connman::kService, &CWlanSync::onDBUSSig_serviceStarted,
                              &CWlanSync::onDBUSSig_serviceStopped);
    if (registered) {
        qInfo("[CWlanSync] Dbus is available - start reading immediately");
        onDBUSSig_serviceStarted();
    } else {
        qWarning("[CWlanSync] dbus is not registered!!!");
    }
    return registered;
}

void CWlanSync::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical("[CWlanSync] DBus not initialized");
        return;
    }
    // Seen at start and by the watcher: the old proxies go, so signals stay connected once.
    readers::DropProxy(m_status);
    readers::DropProxy(m_controller);
    readers::DropProxy(m_config);
    readers::DropProxy(m_manager);
    using Status = WifiNetworkStatusDbusInterface;
    using Config = NetConfigSettingsDbusInterface;
    // The status proxy's signals first: from then on the connection follows the service's
    // owner, and the other proxies find it without a round trip each.
    m_status = new Status(readers::connman::kService, readers::connman::kNetworkStatusPath, m_connection);
    connect(m_status, &Status::wifi_ssid_changed, this, &CWlanSync::onNewSSID);
    connect(m_status, &Status::wifi_ip_address_changed, this, &CWlanSync::onWifi_IpV4);
    connect(m_status, &Status::wifi_ipv6_address_changed, this, &CWlanSync::onWifi_IpV6);
    connect(m_status, &Status::wifi_netmask_changed, this, &CWlanSync::onWifi_IpV4NetMask);
    connect(m_status, &Status::wifi_ipv6_prefixlength_changed, this, &CWlanSync::onWifi_IpV6PrefixLength);
    connect(m_status, &Status::wifi_gateway_changed, this, &CWlanSync::onWifi_IPV4GateWay);
    connect(m_status, &Status::wifi_ipv6_gateway_changed, this, &CWlanSync::onWifi_IPV6GateWay);
    connect(m_status, &Status::wifi_nameservers_changed, this, &CWlanSync::onWifi_DnsServerAddress);
    connect(m_status, &Status::wifi_dhcp_active_changed, this, &CWlanSync::onWifi_dhcpAcive);
    connect(m_status, &Status::wifi_signal_strength_changed, this, &CWlanSync::onWifiSignalStrengthChanged);
    m_controller = new NetworkControllerDbusInterface(readers::connman::kService,
                                                      readers::connman::kNetworkControllerPath, m_connection);
    m_config = new Config(readers::connman::kService, readers::connman::kConfigPath, m_connection);
    m_manager = new ConnectionManagerDbusInterface(readers::connman::kService, readers::connman::kManagerPath,
                                                   m_connection);
    connect(m_config, &Config::wifi_client_enabled_changed, this, &CWlanSync::onNewWlanEnabledStatus);
    connect(m_config, &Config::wifi_ap_enabled_changed, this, &CWlanSync::onNewHotSpotStatus);
    connect(m_config, &Config::hotspotInfoChanged, this, &CWlanSync::onNewHotspotInfo);
    // Each read tests its proxy again; the controller and manager are only checked.
    if (!m_status->isValid())
        qCritical("[CWlanSync] Got service started from ConnectionManager but status interface is not valid");
    if (!m_controller->isValid())
        qCritical("[CWlanSync] Got service started from ConnectionManager but controller interface is not valid");
    if (!m_manager->isValid())
        qCritical("[CWlanSync] Got service started from ConnectionManager but interface is not valid");
    if (!m_config->isValid())
        qCritical("[CWlanSync] Got service started from ConnectionManager but config interface is not valid");
    ReadAll();
}

bool CWlanSync::StatusUsable() const
{
    return m_status && m_status->isValid();
}

bool CWlanSync::ConfigUsable() const
{
    return m_config && m_config->isValid();
}

bool CWlanSync::Readable(bool usable, const char* problem) const
{
    if (!usable)
        qWarning("%s", problem);
    return usable;
}

void CWlanSync::ReadAll()
{
    const bool status = StatusUsable();
    if (Readable(status, "[CWlanSync]: readSSID read problem"))
        m_database.SetWlanSsid(m_status->wifi_ssid());
    if (Readable(ConfigUsable(), "[CWlanSync] Could not read WlanState"))
        m_database.SetWlanEnabled(m_config->is_wifi_client_enabled());
    if (Readable(status, "[CWlanSync]: readWifi_IpV4 read problem"))
        m_database.SetWlanIpV4Address(m_status->wifi_ip_address());
    if (Readable(status, "[CWlanSync]: readWifi_IpV6 read problem"))
        m_database.SetWlanIpV6Address(m_status->wifi_ipv6_address());
    if (Readable(status, "[CWlanSync]: readWifi_IpV4NetMask read problem"))
        m_database.SetWlanIpV4Netmask(m_status->wifi_netmask());
    if (Readable(status, "[CWlanSync]: readWifi_IpV6PrefixLength read problem"))
        m_database.SetWlanIpV6PrefixLength(m_status->wifi_ipv6_prefixlength());
    if (Readable(status, "[CWlanSync]: readWifi_IPV4GateWay read problem"))
        m_database.SetWlanIpV4Gateway(m_status->wifi_gateway());
    if (Readable(status, "[CWlanSync]: readWifi_IPV6GateWay read problem"))
        m_database.SetWlanIpV6Gateway(m_status->wifi_ipv6_gateway());
    if (Readable(status, "[CWlanSync]: readWifi_DnsServerAddress read problem")) {
        const std::optional<QString> server = FirstNameServerOf(m_status->wifi_nameservers());
        if (server) {
            qInfo() << "[CWlanSync]: readWifi_DnsServerAddress " << *server;
            m_database.SetWlanNameservers(*server);
        } else {
            qWarning("[CWlanSync]: readWifi_DnsServerAddress No DnsServerAddress found in the given value.");
        }
    }
    if (Readable(status, "[CWlanSync]: readWifi_DHCPActive read problem"))
        m_database.SetWlanDhcpActive(m_status->wifi_dhcp_active());
    if (Readable(status, "[CWlanSync]: readWifi_Hostname read problem"))
        m_database.SetWlanHostname(m_status->Wifi_hostname());
    if (Readable(status, "[CWlanSync] Could not read WifiSignalStrength"))
        m_database.SetWlanSignalStrength(SignalStrengthOf(m_status->wifi_signal_strength()));
    if (Readable(ConfigUsable(), "[CWlanSync]: readWlanHotspotEncryption read problem"))
        StoreHotspotEncryption(m_config->readHotspotInfo());
}

void CWlanSync::StoreHotspotEncryption(const QString& hotspotInfo)
{
    bool hasKey = false;
    const std::optional<QString> encryption = HotspotEncryptionOf(hotspotInfo, &hasKey);
    if (encryption)
        m_database.SetHotspotEncryption(*encryption);
    else if (!hasKey)
        qInfo("[CWlanSync]: readHotspotEncryption does not have encryption ");
}

void CWlanSync::onDBUSSig_serviceStopped()
{
    qWarning("[CWlanSync] Service was stopped during runtime");
    readers::DropProxy(m_status);
    readers::DropProxy(m_controller);
    readers::DropProxy(m_config);
    readers::DropProxy(m_manager);
}

void CWlanSync::onNewWlanEnabledStatus(bool wlanStatus)
{
    qInfo() << "[CWlanSync] onNewWlanEnabledStatus " << wlanStatus;
    m_database.SetWlanEnabled(wlanStatus);
}

void CWlanSync::onNewHotSpotStatus(bool hotSpotStatus)
{
    qInfo() << "[CWlanSync] onNewHotSpotStatus " << hotSpotStatus;
    m_database.SetHotspotEnabled(hotSpotStatus);
}

void CWlanSync::onNewSSID()
{
    if (StatusUsable())
        m_database.SetWlanSsid(m_status->wifi_ssid());
}

void CWlanSync::onWifi_IpV4(const QString& ipv4Address)
{
    m_database.SetWlanIpV4Address(ipv4Address);
    qInfo() << "[CWlanSync]: onWifi_IpV4 " << ipv4Address;
}

void CWlanSync::onWifi_IpV6()
{
    if (m_status)
        m_database.SetWlanIpV6Address(m_status->wifi_ipv6_address());
}

void CWlanSync::onWifi_IpV4NetMask(const QString& ipv4Netmask)
{
    m_database.SetWlanIpV4Netmask(ipv4Netmask);
}

void CWlanSync::onWifi_IpV6PrefixLength()
{
    if (m_status)
        m_database.SetWlanIpV6PrefixLength(m_status->wifi_ipv6_prefixlength());
}

void CWlanSync::onWifi_IPV4GateWay(const QString& gateway)
{
    m_database.SetWlanIpV4Gateway(gateway);
}

void CWlanSync::onWifi_IPV6GateWay()
{
    if (m_status)
        m_database.SetWlanIpV6Gateway(m_status->wifi_ipv6_gateway());
}

void CWlanSync::onWifi_DnsServerAddress()
{
    if (!StatusUsable())
        return;
    const std::optional<QString> server = FirstNameServerOf(m_status->wifi_nameservers());
    if (server)
        m_database.SetWlanNameservers(*server);
    else
        qWarning("[CWlanSync]: onWifi_DnsServerAddress No DnsServerAddress found in the given value.");
}

void CWlanSync::onWifi_dhcpAcive(bool dhcpActive)
{
    m_database.SetWlanDhcpActive(dhcpActive);
}

void CWlanSync::onWifiSignalStrengthChanged(int SigStrengthValue)
{
    if (StatusUsable())
        m_database.SetWlanSignalStrength(SignalStrengthOf(SigStrengthValue));
}

void CWlanSync::onNewHotspotInfo(const QString& newHotspotInfo)
{
    StoreHotspotEncryption(newHotspotInfo);
}
