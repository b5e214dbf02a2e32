// SECC and thermal-management proxies against a recording peer.

#include "clients/secc/SccDbusInterface.h"
#include "clients/thermal/frostLineDbusInterface.h"

#include "buspeers/MetaCounts.h"
#include "buspeers/ProxyFixture.h"
#include "buspeers/QtPrinters.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

// Proxies add no data members to their base.
static_assert(sizeof(SccDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(frostLineDbusInterface) == sizeof(QDBusAbstractInterface));

namespace {

using buspeers::MetaCounts;
using buspeers::metaCounts;
using SeccProxies = buspeers::ProxyFixture;

TEST(SeccMembers, Counts)
{
    EXPECT_EQ(metaCounts(SccDbusInterface::staticMetaObject), (MetaCounts{20, 65, 6, 47}));
    EXPECT_EQ(metaCounts(frostLineDbusInterface::staticMetaObject), (MetaCounts{1, 29, 27, 1}));
    const QMetaObject& scc = SccDbusInterface::staticMetaObject;
    EXPECT_GE(scc.indexOfSignal("sigCummaltiveChargingTimeChanged(uint)"), 0);
    EXPECT_GE(scc.indexOfSignal("sigHmiCurrentCableChanged(uint,uint)"), 0);
    EXPECT_GE(scc.indexOfProperty("propCummulativeChargeDuration"), 0);
    EXPECT_LT(scc.indexOfProperty("propRFIDReaderEnabled"), 0);
    EXPECT_LT(scc.indexOfProperty("propBiDirectionalChargingEnabled"), 0);
    EXPECT_GE(frostLineDbusInterface::staticMetaObject.indexOfProperty("samplingIntervalEMMC"), 0);
}

TEST_F(SeccProxies, ArgumentsInOrderAndType)
{
    SccDbusInterface scc(peer.service(), QStringLiteral("/"), bus);
    auto schedule = scc.getCompositeSchedule(3600, true, false, true);
    auto add = scc.addChargingProfile(QStringLiteral("{}"), 2);
    auto clear = scc.clearChargingProfiles(QStringLiteral("{}"), 2);
    auto ack = scc.ackSleep(QStringLiteral("client"), true);
    ASSERT_TRUE(await(schedule) && await(add) && await(clear) && await(ack));
    const auto calls = peer.calls();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].signature, QStringLiteral("ibbb"));
    EXPECT_EQ(calls[0].arguments, (QVariantList{3600, true, false, true}));
    EXPECT_EQ(calls[1].signature, QStringLiteral("si"));
    EXPECT_EQ(calls[2].signature, QStringLiteral("si"));
    EXPECT_EQ(calls[3].signature, QStringLiteral("sb"));
    EXPECT_EQ(calls[3].interface, QStringLiteral("de.tolvik.SCC"));
}

TEST_F(SeccProxies, CurrentLimitsKeepTheirSignedness)
{
    peer.setProperty(QStringLiteral("propHMICurrentLimit"), 10);
    peer.setProperty(QStringLiteral("propHmiCurrentMaxLimit"), 32u);
    SccDbusInterface scc(peer.service(), QStringLiteral("/"), bus);
    scc.setPropHMICurrentLimit(16);
    const auto sets = peer.callsOf(QStringLiteral("Set"));
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(qvariant_cast<QDBusVariant>(sets[0].arguments.value(2)).variant().userType(), int(QMetaType::Int));
    EXPECT_EQ(scc.propHMICurrentLimit(), 16);
    // Getters carry the property's own name, capitals included.
    peer.setProperty(QStringLiteral("ChargeState"), 3);
    EXPECT_EQ(scc.ChargeState(), 3);
    EXPECT_EQ(scc.propHmiCurrentMaxLimit(), 32u);
    // A value of another type than declared reads converted, or as the empty value when
    // the declared type cannot hold it.
    peer.setProperty(QStringLiteral("propHmiCurrentMaxLimit"), 32);
    EXPECT_EQ(scc.propHmiCurrentMaxLimit(), 32u);
    peer.setProperty(QStringLiteral("propHmiCurrentMaxLimit"), -1);
    EXPECT_EQ(scc.propHmiCurrentMaxLimit(), 0u);
}

TEST_F(SeccProxies, CableSignalRelaysOldThenNew)
{
    SccDbusInterface scc(peer.service(), QStringLiteral("/"), bus);
    QList<uint> got;
    QObject::connect(&scc, &SccDbusInterface::sigHmiCurrentCableChanged, [&](uint oldMax, uint newMax) { got = {oldMax, newMax}; });
    ASSERT_TRUE(emitUntil(QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"), QStringLiteral("sigHmiCurrentCableChanged"),
                          {16u, 32u}, [&] { return !got.isEmpty(); }));
    EXPECT_EQ(got, (QList<uint>{16u, 32u}));
}

TEST_F(SeccProxies, ThermalDeratingParameters)
{
    peer.setProperty(QStringLiteral("thresholdTemperatureCpu"), 85.0);
    frostLineDbusInterface frost(peer.service(), QStringLiteral("/"), bus);
    EXPECT_EQ(frost.thresholdTemperatureCpu(), 85.0);
    frost.setDeratingFactorRelay(0.5);
    EXPECT_EQ(peer.callsOf(QStringLiteral("Set")).value(0).arguments.value(1).toString(), QStringLiteral("deratingFactorRelay"));
    QDBusPendingReply<> logging = frost.startDataLogging();
    ASSERT_TRUE(await(logging));
    EXPECT_EQ(peer.callsOf(QStringLiteral("startDataLogging")).value(0).interface, QStringLiteral("de.Velmora.frostline"));
}

} // namespace
