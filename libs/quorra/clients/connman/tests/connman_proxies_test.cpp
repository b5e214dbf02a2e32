// Connection-manager proxies against a recording peer: member sets, wire signatures,
// property access with the service absent and present, relayed signals.

#include "clients/connman/EthernetNetworkStatusDbusInterface.h"
#include "clients/connman/GlobalNetworkStatusDbusInterface.h"
#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/connman/WifiNetworkStatusDbusInterface.h"

#include "buspeers/MetaCounts.h"
#include "buspeers/ProxyFixture.h"
#include "buspeers/QtPrinters.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

// Proxies add no data members to their base.
static_assert(sizeof(EthernetNetworkStatusDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(GlobalNetworkStatusDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(ModemNetworkStatusDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(WifiNetworkStatusDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(NetConfigSettingsDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(NetworkControllerDbusInterface) == sizeof(QDBusAbstractInterface));

namespace {

using buspeers::MetaCounts;
using buspeers::metaCounts;
using ConnmanProxies = buspeers::ProxyFixture;

TEST(ConnmanMembers, Counts)
{
    EXPECT_EQ(metaCounts(EthernetNetworkStatusDbusInterface::staticMetaObject), (MetaCounts{0, 11, 11, 10}));
    EXPECT_EQ(metaCounts(GlobalNetworkStatusDbusInterface::staticMetaObject), (MetaCounts{0, 1, 0, 1}));
    EXPECT_EQ(metaCounts(ModemNetworkStatusDbusInterface::staticMetaObject), (MetaCounts{3, 20, 0, 13}));
    EXPECT_EQ(metaCounts(WifiNetworkStatusDbusInterface::staticMetaObject), (MetaCounts{2, 20, 2, 19}));
    EXPECT_EQ(metaCounts(NetConfigSettingsDbusInterface::staticMetaObject), (MetaCounts{8, 6, 5, 6}));
    EXPECT_EQ(metaCounts(NetworkControllerDbusInterface::staticMetaObject), (MetaCounts{5, 7, 0, 6}));
    EXPECT_STREQ(NetConfigSettingsDbusInterface::staticInterfaceName(), "de.Velmora.ZURovu.ConfigSettings");
    // Callers connect by signature text: the lower-case "changed" is the one that exists.
    const QMetaObject& config = NetConfigSettingsDbusInterface::staticMetaObject;
    EXPECT_GE(config.indexOfSignal("sigModemNetworkTypechanged(QString)"), 0);
    EXPECT_LT(config.indexOfSignal("sigModemNetworkTypeChanged(QString)"), 0);
    EXPECT_GE(WifiNetworkStatusDbusInterface::staticMetaObject.indexOfSignal("wifi_connection_state_changed(int)"), 0);
}

TEST_F(ConnmanProxies, ArgumentsInOrderAndType)
{
    ModemNetworkStatusDbusInterface modem(peer.service(), QStringLiteral("/NetworkStatus"), bus);
    NetworkControllerDbusInterface controller(peer.service(), QStringLiteral("/NetworkController"), bus);
    auto rate = modem.set_modem_refresh_rate(30);
    auto network = modem.SetSelectedLteNetwork(QStringLiteral("operator"), QStringLiteral("4G"));
    auto puk = controller.send_puk(QStringLiteral("12345678"), QStringLiteral("0000"));
    ASSERT_TRUE(await(rate) && await(network) && await(puk));
    const auto calls = peer.calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].signature, QStringLiteral("u"));
    EXPECT_EQ(calls[0].path, QStringLiteral("/NetworkStatus"));
    EXPECT_EQ(calls[0].interface, QStringLiteral("de.Velmora.ZURovu.ModemNetStatus"));
    EXPECT_EQ(calls[1].arguments, (QVariantList{QStringLiteral("operator"), QStringLiteral("4G")}));
    EXPECT_EQ(calls[2].signature, QStringLiteral("ss"));
    EXPECT_EQ(calls[2].arguments, (QVariantList{QStringLiteral("12345678"), QStringLiteral("0000")}));
}

TEST_F(ConnmanProxies, CallArrivesAfterTheProxyIsGone)
{
    {
        NetConfigSettingsDbusInterface config(peer.service(), QStringLiteral("/Config"), bus);
        config.updateHotspotInfo(QStringLiteral("{\"ssid\":\"s\"}"));
    }
    EXPECT_TRUE(peer.waitForCall(QStringLiteral("updateHotspotInfo"), 5000));
}

TEST_F(ConnmanProxies, TwoWifiClientSwitchesAreTwoWrites)
{
    peer.setProperty(QStringLiteral("is_wifi_client_enabled"), false);
    peer.setProperty(QStringLiteral("wifi_client_enabled"), false);
    NetConfigSettingsDbusInterface config(peer.service(), QStringLiteral("/Config"), bus);
    config.setIs_wifi_client_enabled(true);
    EXPECT_TRUE(config.is_wifi_client_enabled());
    EXPECT_FALSE(config.wifi_client_enabled());
    const auto sets = peer.callsOf(QStringLiteral("Set"));
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets[0].arguments.value(0).toString(), QStringLiteral("de.Velmora.ZURovu.ConfigSettings"));
    EXPECT_EQ(sets[0].arguments.value(1).toString(), QStringLiteral("is_wifi_client_enabled"));
}

TEST_F(ConnmanProxies, RefreshRateWritesUnsignedReadsSigned)
{
    peer.setProperty(QStringLiteral("modem_refresh_rate"), 30);
    ModemNetworkStatusDbusInterface modem(peer.service(), QStringLiteral("/NetworkStatus"), bus);
    EXPECT_EQ(modem.modem_refresh_rate(), 30);
    peer.setProperty(QStringLiteral("modem_supported_network_modes"), QStringList{QStringLiteral("2G"), QStringLiteral("4G")});
    EXPECT_EQ(modem.modem_supported_network_modes(), (QStringList{QStringLiteral("2G"), QStringLiteral("4G")}));
}

TEST_F(ConnmanProxies, AbsentServiceGivesEmptyValuesThenRealOnes)
{
    const QString name = QStringLiteral("de.test.LateConnman");
    GlobalNetworkStatusDbusInterface global(name, QStringLiteral("/NetworkStatus"), bus);
    WifiNetworkStatusDbusInterface wifi(name, QStringLiteral("/NetworkStatus"), bus);
    ModemNetworkStatusDbusInterface modem(name, QStringLiteral("/NetworkStatus"), bus);
    EXPECT_FALSE(global.isValid());
    EXPECT_EQ(global.global_connection_state(), 0);
    EXPECT_EQ(quorra::lastPropertyError().type(), QDBusError::ServiceUnknown);
    EXPECT_EQ(wifi.wifi_ssid(), QString());
    EXPECT_FALSE(modem.is_modem_initialized());
    EXPECT_TRUE(modem.modem_supported_network_modes().isEmpty());
    auto scan = wifi.isWlanAP_open(QStringLiteral("ssid"));
    ASSERT_TRUE(await(scan));
    EXPECT_EQ(scan.error().type(), QDBusError::ServiceUnknown);

    buspeers::ScriptedPeer late(name);
    late.setProperty(QStringLiteral("global_connection_state"), 2);
    ASSERT_TRUE(late.start());
    EXPECT_EQ(global.global_connection_state(), 2);
    late.stop();
}

TEST_F(ConnmanProxies, SignalsWithAndWithoutArguments)
{
    ModemNetworkStatusDbusInterface modem(peer.service(), QStringLiteral("/NetworkStatus"), bus);
    int initialized = 0;
    QStringList selected;
    QObject::connect(&modem, &ModemNetworkStatusDbusInterface::modem_initialized, [&] { ++initialized; });
    QObject::connect(&modem, &ModemNetworkStatusDbusInterface::sigSelectedLteNetwork,
                     [&](const QString& op, const QString& type) { selected = QStringList() << op << type; });
    const QString iface = QStringLiteral("de.Velmora.ZURovu.ModemNetStatus");
    ASSERT_TRUE(emitUntil(QStringLiteral("/NetworkStatus"), iface, QStringLiteral("modem_initialized"), {},
                          [&] { return initialized > 0; }));
    ASSERT_TRUE(emitUntil(QStringLiteral("/NetworkStatus"), iface, QStringLiteral("sigSelectedLteNetwork"),
                          {QStringLiteral("op"), QStringLiteral("2G")}, [&] { return !selected.isEmpty(); }));
    EXPECT_EQ(selected, (QStringList{QStringLiteral("op"), QStringLiteral("2G")}));
}

} // namespace
