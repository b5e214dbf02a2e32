// Reset against the strict CSMS with the stand-in's power controller: the answer goes out
// first, a hard reset is remembered for the next start and reboots at once, a soft reset during
// a transaction reboots only once its StopTransaction is answered.

#include "ChargePointHost.h"

#include "auth/CPermiraSM.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using cptest::Host;
using namespace cp16;

const QString kPowerInterface = QString::fromLatin1(CPowerControllerDBusInterface::staticInterfaceName());

void setChargeState(Host& host, int chargeState)
{
    V2GStatus vehicle = host.store.GetV2GStatus();
    vehicle.ChargeState = chargeState;
    host.store.SetV2GStatus(vehicle);
}

int storedHardReset(Host& host)
{
    int value = 0;
    host.vault.read(QStringLiteral("isHardReset"), value, 0);
    return value;
}

TEST(Reset, HardIsAnsweredRememberedAndRebootsAtOnce)
{
    Host host(QStringLiteral("accept-60-hardreset"), true);
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    standin::StandinClient& sim = host.services.outside;
    const int reboots = sim.callCount(kPowerInterface, QStringLiteral("requestReboot"));

    host.csmsCall(QStringLiteral("Reset"), QStringLiteral("{\"type\":\"Hard\"}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL Reset")), QStringLiteral("CALL Reset {\"status\":\"Accepted\"}"));
    ASSERT_TRUE(sim.waitForCalls(kPowerInterface, QStringLiteral("requestReboot"), reboots + 1, 5000));
    const QJsonArray calls = sim.calls(kPowerInterface, QStringLiteral("requestReboot"));
    EXPECT_EQ(calls.last().toObject().value(QStringLiteral("args")).toArray().at(0).toInt(), 3);
    EXPECT_EQ(host.chargePoint->state(), ShuttingDown);
    EXPECT_EQ(storedHardReset(host), 1);
    EXPECT_EQ(host.chargePoint->connector().GetStatus(), Unavailable);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
    host.vault.deleteRecord(QStringLiteral("isHardReset"));
}

TEST(Reset, SoftDuringATransactionRebootsOnceTheStopIsAnswered)
{
    Host host(QStringLiteral("accept-60-softreset"), true);
    host.store.SetAuthType(0);
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    standin::StandinClient& sim = host.services.outside;
    const int reboots = sim.callCount(kPowerInterface, QStringLiteral("requestReboot"));
    IConnector& connector = host.chargePoint->connector();

    host.chargePoint->onTagInfo(QStringLiteral("SOFT-1"));
    ASSERT_FALSE(host.csmsLine(QStringLiteral("AUTHORIZE")).isEmpty());
    setChargeState(host, 3);
    ASSERT_FALSE(host.csmsLine(QStringLiteral("START ")).isEmpty()) << qPrintable(host.log.dump());
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
    setChargeState(host, 5);

    host.csmsCall(QStringLiteral("Reset"), QStringLiteral("{\"type\":\"Soft\"}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL Reset")), QStringLiteral("CALL Reset {\"status\":\"Accepted\"}"));
    // Still registered, no reboot while the transaction stops.
    EXPECT_EQ(host.chargePoint->state(), NormalOp);
    EXPECT_EQ(sim.callCount(kPowerInterface, QStringLiteral("requestReboot")), reboots);
    setChargeState(host, 4);
    const QString stopped = host.csmsLine(QStringLiteral("STOP "));
    ASSERT_FALSE(stopped.isEmpty()) << qPrintable(host.log.dump());
    EXPECT_EQ(QJsonDocument::fromJson(stopped.section(QLatin1Char(' '), 1).toUtf8()).object().value("reason").toString(),
              "SoftReset");
    ASSERT_TRUE(sim.waitForCalls(kPowerInterface, QStringLiteral("requestReboot"), reboots + 1, 10000))
        << qPrintable(host.log.dump());
    EXPECT_TRUE(host.chargePoint->proxy().isTransactionalQueueEmpty());
    EXPECT_EQ(host.chargePoint->state(), ShuttingDown);
    EXPECT_EQ(storedHardReset(host), 0);
    EXPECT_EQ(host.csmsLines(QStringLiteral("STOP ")).size(), 1);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

} // namespace

namespace {

// The proxy's store of transaction messages overflows during a transaction: it is stopped with
// Other, and the vehicle's states wait until the overflow ends.
TEST(Reset, AnOverflowStopsTheTransactionWithOther)
{
    Host host(QStringLiteral("accept-60-overflow"), true);
    host.store.SetAuthType(0);
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    IConnector& connector = host.chargePoint->connector();
    host.chargePoint->onTagInfo(QStringLiteral("FULL-1"));
    ASSERT_FALSE(host.csmsLine(QStringLiteral("AUTHORIZE")).isEmpty());
    setChargeState(host, 3);
    ASSERT_FALSE(host.csmsLine(QStringLiteral("START ")).isEmpty()) << qPrintable(host.log.dump());
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));

    host.chargePoint->onPersistenceOverflow(true);
    const QString stopped = host.csmsLine(QStringLiteral("STOP "));
    ASSERT_FALSE(stopped.isEmpty()) << qPrintable(host.log.dump());
    EXPECT_EQ(QJsonDocument::fromJson(stopped.section(QLatin1Char(' '), 1).toUtf8()).object().value("reason").toString(),
              "Other");
    EXPECT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionIdle; }, 10000));
    EXPECT_TRUE(host.store.IsPersistenceOverflow());

    // Unplugged meanwhile: only the end of the overflow lets the authorization see it.
    setChargeState(host, 0);
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return host.log.contains(QStringLiteral("Do not react to V2G states, Until overFlow be solved")); }, 5000));
    EXPECT_TRUE(host.chargePoint->authorization().authBits() & CPermiraSM::kConnected);
    host.chargePoint->onPersistenceOverflow(false);
    EXPECT_FALSE(host.chargePoint->authorization().authBits() & CPermiraSM::kConnected);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(Reset, TheFactoryResetOfThePersistencyIsASecurityEvent)
{
    Host host(QStringLiteral("accept-60-factory"));
    host.start(false);
    host.securityEvents.clear();
    host.chargePoint->onFactoryReset();
    ASSERT_FALSE(host.securityEvents.isEmpty());
    EXPECT_TRUE(host.securityEvents.last().startsWith(QLatin1String("19 1 "))) << qPrintable(host.securityEvents.last());
}

} // namespace
