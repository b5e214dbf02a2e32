// HEMS manager proxies against a recording peer.

#include "clients/hems/HemsCoordinatedChargingDbusInterface.h"
#include "clients/hems/HemsDbusInterface.h"
#include "clients/hems/HemsLoadControlDbusInterface.h"
#include "clients/hems/HemsLoadControlSimulationDbusInterface.h"
#include "clients/hems/HemsShipDbusInterface.h"

#include "buspeers/MetaCounts.h"
#include "buspeers/ProxyFixture.h"
#include "buspeers/QtPrinters.h"

#include <gtest/gtest.h>

// Proxies add no data members to their base.
static_assert(sizeof(HemsDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(HemsLoadControlDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(HemsShipDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(HemsCoordinatedChargingDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(HemsLoadControlSimulationDbusInterface) == sizeof(QDBusAbstractInterface));

namespace {

using buspeers::MetaCounts;
using buspeers::metaCounts;
using HemsProxies = buspeers::ProxyFixture;

// Compares the member counts of the generated classes as whole rows, so a change that adds or
// removes a counted member has to be followed here. Only static data is used, so no bus or peer is
// needed.
TEST(HemsMembers, Counts)
{
    EXPECT_EQ(metaCounts(HemsDbusInterface::staticMetaObject), (MetaCounts{1, 14, 3, 11}));
    EXPECT_EQ(metaCounts(HemsLoadControlDbusInterface::staticMetaObject), (MetaCounts{0, 3, 0, 3}));
    EXPECT_EQ(metaCounts(HemsShipDbusInterface::staticMetaObject), (MetaCounts{3, 7, 0, 7}));
    EXPECT_EQ(metaCounts(HemsCoordinatedChargingDbusInterface::staticMetaObject), (MetaCounts{5, 3, 0, 3}));
    // D-Bus compares names letter by letter, so this text follows the interface name and not the
    // spelling of the class.
    EXPECT_STREQ(HemsCoordinatedChargingDbusInterface::staticInterfaceName(), "de.tolvik.HEMS_Mgr.CoordiatedCharging");
    EXPECT_EQ(metaCounts(HemsLoadControlSimulationDbusInterface::staticMetaObject), (MetaCounts{2, 1, 0, 0}));
    EXPECT_STREQ(HemsLoadControlSimulationDbusInterface::staticInterfaceName(),
                 "de.tolvik.HEMS_Mgr.LoadControlSimulation");
}

TEST_F(HemsProxies, ShipReplies)
{
    HemsShipDbusInterface ship(peer.service(), QStringLiteral("/ShipController"), bus);
    // Only this method gets a prepared reply; clearTrustStore is expected to succeed without one,
    // as it returns no value.
    peer.reply(QStringLiteral("connectTo"), {true});
    auto connect = ship.connectTo(QStringLiteral("ski"), QStringLiteral("{}"));
    QDBusPendingReply<> clear = ship.clearTrustStore();
    // Both calls are already sent before the first wait begins.
    ASSERT_TRUE(await(connect) && await(clear));
    EXPECT_TRUE(connect.value());
    EXPECT_FALSE(clear.isError());
    // Two strings went out. value(0) gives an empty entry when no call was recorded, so the
    // comparison fails instead of reading past the end.
    EXPECT_EQ(peer.callsOf(QStringLiteral("connectTo")).value(0).signature, QStringLiteral("ss"));
}

// Two objects of one service have a property of the same name; the recorded path and interface
// tell which one a proxy addressed.
TEST_F(HemsProxies, SameNameOnTwoObjects)
{
    // Set by name alone, without a path, so the value read can't show which object was asked.
    peer.setProperty(QStringLiteral("coordinatedChargingAvailable"), true);
    HemsDbusInterface main(peer.service(), QStringLiteral("/"), bus);
    HemsCoordinatedChargingDbusInterface coordinated(peer.service(), QStringLiteral("/CoordiatedCharging"), bus);
    EXPECT_TRUE(coordinated.coordinatedChargingAvailable());
    main.setCoordinatedChargingAvailable(false);
    const auto gets = peer.callsOf(QStringLiteral("Get"));
    // Exactly one, so the setter on the other proxy did not read the property before writing it.
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].path, QStringLiteral("/CoordiatedCharging"));
    // The first argument of Get is the interface that the property belongs to.
    EXPECT_EQ(gets[0].arguments.value(0).toString(), QStringLiteral("de.tolvik.HEMS_Mgr.CoordiatedCharging"));
    const auto sets = peer.callsOf(QStringLiteral("Set"));
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets[0].path, QStringLiteral("/"));
}

// A failed read looks like a real false or an empty text; only lastPropertyError() tells them
// apart.
TEST_F(HemsProxies, AbsentServiceReadsAsEmpty)
{
    HemsLoadControlDbusInterface load(QStringLiteral("de.test.NoHems"), QStringLiteral("/LoadControl"), bus);
    EXPECT_FALSE(load.LoadControlAvailability());
    // The limit is handled as text, so a failed read gives an empty string and not "0".
    EXPECT_EQ(load.LPCLimitInWatt(), QString());
}

} // namespace
