// Reset against the strict CSMS with the stand-in's power controller: the answer goes out
// first, a hard reset is remembered for the next start and reboots at once, a soft reset during
// a transaction reboots only once its StopTransaction is answered.

#include "ChargePointHost.h"

#include "auth/CPermiraSM.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "readers/CDBSysCtrlSync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using cptest::Host;
using namespace cp16;

const QString kPowerInterface = QString::fromLatin1(CPowerControllerDBusInterface::staticInterfaceName());

// The whole vehicle status is read, changed in one field and written back, so the other fields
// keep their values. Writing a fresh V2GStatus would reset them.
void setChargeState(Host& host, int chargeState)
{
    V2GStatus vehicle = host.store.GetV2GStatus();
    vehicle.ChargeState = chargeState;
    host.store.SetV2GStatus(vehicle);
}

// A missing record reads as 0, the same as a stored 0, so a result of 0 means that no hard reset
// is remembered.
int storedHardReset(Host& host)
{
    int value = 0;
    host.vault.read(QStringLiteral("isHardReset"), value, 0);
    return value;
}

// No transaction runs, so nothing holds the reboot back. The answer is read first, then the reboot
// is awaited, and the stored mark is checked after that.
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
    // Once the reboot is requested the charge point has left NormalOp, and its connector no longer
    // offers itself for charging.
    EXPECT_EQ(host.chargePoint->state(), ShuttingDown);
    EXPECT_EQ(storedHardReset(host), 1);
    EXPECT_EQ(host.chargePoint->connector().GetStatus(), Unavailable);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
    // The mark would otherwise remain in the vault and be taken by a later start as the sequel of
    // a hard reset.
    host.vault.deleteRecord(QStringLiteral("isHardReset"));
}

// The reset is accepted at once but carried out in stages: the transaction stops, its
// StopTransaction is sent and answered, and then the reboot follows. The test holds the vehicle
// between the stages to look at each.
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
    // The tag has to be on its way to the CSMS before the vehicle's state changes, which gives the
    // sequence a fixed order: AUTHORIZE, then START.
    ASSERT_FALSE(host.csmsLine(QStringLiteral("AUTHORIZE")).isEmpty());
    setChargeState(host, 3);
    ASSERT_FALSE(host.csmsLine(QStringLiteral("START ")).isEmpty()) << qPrintable(host.log.dump());
    // The START line shows that the CSMS got the message, not that the charge point is done with
    // the answer. The transaction must be ongoing before the reset is sent.
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
    setChargeState(host, 5);

    host.csmsCall(QStringLiteral("Reset"), QStringLiteral("{\"type\":\"Soft\"}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL Reset")), QStringLiteral("CALL Reset {\"status\":\"Accepted\"}"));
    // Still registered, no reboot while the transaction stops.
    EXPECT_EQ(host.chargePoint->state(), NormalOp);
    EXPECT_EQ(sim.callCount(kPowerInterface, QStringLiteral("requestReboot")), reboots);
    // This change of the vehicle's state lets the stop go through; until here the reset was
    // waiting for it.
    setChargeState(host, 4);
    const QString stopped = host.csmsLine(QStringLiteral("STOP "));
    ASSERT_FALSE(stopped.isEmpty()) << qPrintable(host.log.dump());
    // The line is "STOP " followed by JSON. section from field 1 returns everything after the
    // first space, so spaces inside the JSON do not cut it short.
    EXPECT_EQ(QJsonDocument::fromJson(stopped.section(QLatin1Char(' '), 1).toUtf8()).object().value("reason").toString(),
              "SoftReset");
    ASSERT_TRUE(sim.waitForCalls(kPowerInterface, QStringLiteral("requestReboot"), reboots + 1, 10000))
        << qPrintable(host.log.dump());
    // An empty queue at the time of the reboot shows that the StopTransaction was answered and is
    // not left over for the next start.
    EXPECT_TRUE(host.chargePoint->proxy().isTransactionalQueueEmpty());
    EXPECT_EQ(host.chargePoint->state(), ShuttingDown);
    // Unlike a hard reset, a soft one leaves no mark in the vault.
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
    // The overflow must hit a running transaction; raised before the start is confirmed, it would
    // test another path.
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));

    // The overflow is reported by hand, so the store does not have to be filled. The same slot
    // with false ends it below.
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
    // The vehicle is gone, yet the bit is still set, because the new state was held back. The log
    // line awaited before proves that the state had arrived by now.
    EXPECT_TRUE(host.chargePoint->authorization().authBits() & CPermiraSM::kConnected);
    host.chargePoint->onPersistenceOverflow(false);
    // The end of the overflow applies the held-back state within the call itself, so the bit is
    // checked without waiting.
    EXPECT_FALSE(host.chargePoint->authorization().authBits() & CPermiraSM::kConnected);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// No session is needed: the host is started without a route and the event is still raised.
TEST(Reset, TheFactoryResetOfThePersistencyIsASecurityEvent)
{
    Host host(QStringLiteral("accept-60-factory"));
    host.start(false);
    // Events from the start are dropped, so the last entry belongs to the factory reset. The
    // assertion below keeps last() from running on an empty list.
    host.securityEvents.clear();
    host.chargePoint->onFactoryReset();
    ASSERT_FALSE(host.securityEvents.isEmpty());
    EXPECT_TRUE(host.securityEvents.last().startsWith(QLatin1String("19 1 "))) << qPrintable(host.securityEvents.last());
}

} // namespace

namespace {

const QString kUpdateInterface = QStringLiteral("de.Velmora.sysCtrl.UpdateController");

// The system controller's update state as its reader takes it from the stand-in; the defaults
// come back at the end.
struct UpdateOnStandin
{
    explicit UpdateOnStandin(Host& host) : sim(host.services.outside), store(host.store)
    {
        QMetaObject::invokeMethod(host.store.sysCtrlReader(), "onSysCtrlServiceStarted", Qt::DirectConnection);
    }
    ~UpdateOnStandin() { set(false, 0, 0); }
    // The three properties are set one after the other and reach the store on their own. Waiting
    // until all three agree keeps a reset from being judged on a mixture of old and new values.
    void set(bool ongoing, int state, int progress)
    {
        EXPECT_TRUE(sim.setProperty(kUpdateInterface, QStringLiteral("isUpdateOngoing"), ongoing));
        EXPECT_TRUE(sim.setProperty(kUpdateInterface, QStringLiteral("updateState"), state));
        EXPECT_TRUE(sim.setProperty(kUpdateInterface, QStringLiteral("swUpdateProgress"), progress));
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                return store.IsUpdateOngoing() == ongoing && store.GetUpdateState() == state
                       && store.GetUpdateDownloadProgress() == progress;
            },
            5000));
    }
    standin::StandinClient& sim;
    CDatabase& store;
};

// A reset during an update is refused unless the download is at 89 % or below; the refused ones
// leave the station registered and do not reboot.
TEST(Reset, AnUpdateDownloadingAtMost89PercentLetsTheResetThrough)
{
    Host host(QStringLiteral("accept-60-resetupdate"));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    UpdateOnStandin update(host);
    standin::StandinClient& sim = host.services.outside;
    const int reboots = sim.callCount(kPowerInterface, QStringLiteral("requestReboot"));
    // One update situation and the answer expected for a reset in it.
    struct Step
    {
        int state;
        int progress;
        const char* answer;
    };
    constexpr int kDownloading = 10;
    // 90 % is just above the limit and 89 % just on it. State 2 at 10 % shows that low progress is
    // not enough outside the download. The accepted step must come last, since it shuts the
    // station down.
    for (const Step& step : {Step{kDownloading, 90, "Rejected"}, Step{2, 10, "Rejected"}, Step{kDownloading, 89, "Accepted"}}) {
        SCOPED_TRACE(step.progress);
        // Returns when the store holds the new values, so the following reset is decided on this
        // step's state.
        update.set(true, step.state, step.progress);
        host.csmsCall(QStringLiteral("Reset"), QStringLiteral("{\"type\":\"Soft\"}"));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL Reset")),
                  QStringLiteral("CALL Reset {\"status\":\"%1\"}").arg(QLatin1String(step.answer)));
        if (QLatin1String(step.answer) == QLatin1String("Rejected")) {
            EXPECT_EQ(host.chargePoint->state(), NormalOp);
            EXPECT_EQ(sim.callCount(kPowerInterface, QStringLiteral("requestReboot")), reboots);
        }
    }
    // One reboot more than before the loop: the two refused resets have added none.
    EXPECT_TRUE(sim.waitForCalls(kPowerInterface, QStringLiteral("requestReboot"), reboots + 1, 5000));
    EXPECT_EQ(host.chargePoint->state(), ShuttingDown);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// Sends the vendor message and returns the answer's payload. In "CALL DataTransfer {...}" the
// fields 0 and 1 are the words, so section from field 2 gives the JSON whole. Each call takes one
// answer line from the log.
QString factoryReset(Host& host)
{
    host.csmsCall(QStringLiteral("DataTransfer"),
                  QStringLiteral(R"({"vendorId":"de.Velmora.config","messageId":"FactoryReset"})"));
    return host.csmsLine(QStringLiteral("CALL DataTransfer")).section(QLatin1Char(' '), 2);
}

// The CSMS's factory reset: one answer with empty data, the power controller asked only when
// no transaction runs and it is there.
TEST(Reset, TheCsmsFactoryResetGoesToThePowerControllerOutsideATransaction)
{
    Host host(QStringLiteral("accept-60-vendorreset"));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    standin::StandinClient& sim = host.services.outside;
    const QString method = QStringLiteral("onFactoryResetFromUser");
    const int before = sim.callCount(kPowerInterface, method);

    // Set on the host's connector directly, so no charging sequence has to be played through for
    // the refusal.
    host.connector->transaction.state = TransactionOngoing;
    EXPECT_EQ(factoryReset(host), QStringLiteral(R"({"status":"Rejected"})"));
    EXPECT_TRUE(host.log.contains(QStringLiteral("[CChargePointImpl] Can not execute Factory Reset while Transaction ongoing")));

    // Starting and stopping transactions do not hold it back.
    host.connector->transaction.state = TransactionIdle;
    EXPECT_EQ(factoryReset(host), QStringLiteral(R"({"status":"Accepted"})"));
    ASSERT_TRUE(sim.waitForCalls(kPowerInterface, method, before + 1, 5000));
    EXPECT_EQ(sim.calls(kPowerInterface, method).last().toObject().value("args").toArray(), QJsonArray{1});

    const QString systemController = QStringLiteral("de.Velmora.systemController");
    ASSERT_TRUE(sim.setServiceRegistered(systemController, false));
    // The bus itself is asked, since the request to remove the name may return before the name is
    // gone.
    ASSERT_TRUE(stationtest::waitFor([&] { return !host.bus.interface()->isServiceRegistered(systemController); }, 5000));
    // Lets the charge point handle the notice that the service has left; without it the old proxy
    // might still be in use for the next request.
    QCoreApplication::processEvents();
    EXPECT_EQ(factoryReset(host), QStringLiteral(R"({"status":"Rejected"})"));
    // Registered again for the tests that follow, before the remaining checks.
    EXPECT_TRUE(sim.setServiceRegistered(systemController, true));
    // The accepted request accounts for the one call; neither refusal reached the power
    // controller.
    EXPECT_EQ(sim.callCount(kPowerInterface, method), before + 1);
    EXPECT_EQ(host.csmsLines(QStringLiteral("CALL DataTransfer")).size(), 3);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// The daemon's shutdown: the final state, then the sleep acknowledged to the power controller and
// the connection manager told; with both services gone each step only warns, and both run.
TEST(Reset, TheShutdownIsAcknowledgedToThePowerAndTheConnectionManager)
{
    Host host(QStringLiteral("accept-60-shutdown"));
    // Built apart from the start, so that the signal is connected before the charge point runs and
    // an early notice would be counted too.
    host.build();
    int notReady = 0;
    QObject::connect(host.chargePoint.get(), &CChargePointImpl::sigNotReadyToConnectToCSMS, [&] { ++notReady; });
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_EQ(notReady, 0);
    standin::StandinClient& sim = host.services.outside;
    const int acks = sim.callCount(kPowerInterface, QStringLiteral("ackSleep"));

    // Shutting down comes in two calls: this one changes the state, the next one acknowledges and
    // gives notice.
    host.chargePoint->onShuttingDown(3000);
    EXPECT_EQ(host.chargePoint->state(), ShuttingDown);
    host.chargePoint->onShutdownRequest();
    ASSERT_TRUE(sim.waitForCalls(kPowerInterface, QStringLiteral("ackSleep"), acks + 1, 5000));
    // The acknowledgement names the application that is ready to sleep, so the name must be the
    // one the process runs under.
    EXPECT_EQ(sim.calls(kPowerInterface, QStringLiteral("ackSleep")).last().toObject().value("args").toArray(),
              (QJsonArray{QCoreApplication::applicationName(), true}));
    // Checked before the services are taken away, because the repeated calls further down may give
    // notice again.
    EXPECT_EQ(notReady, 1);
    EXPECT_TRUE(host.log.contains(
        QStringLiteral("[ChargePointImpl] OCPP is not ready to connect to the CSMS, Notifying the ConnectionManager")));

    // Index 0 is the power controller's service and index 1 the connection manager's; the wait
    // below relies on both names having left the bus.
    const QStringList peers{QStringLiteral("de.Velmora.systemController"), QStringLiteral("de.Velmora.ConnectionManager")};
    for (const QString& peer : peers)
        ASSERT_TRUE(sim.setServiceRegistered(peer, false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            return !host.bus.interface()->isServiceRegistered(peers[0])
                   && !host.bus.interface()->isServiceRegistered(peers[1]);
        },
        5000));
    // Until the watcher's notice releases the proxies they may still be there: the call is
    // repeated until both are gone.
    EXPECT_TRUE(stationtest::waitForEvents(
        [&] {
            host.chargePoint->onShutdownRequest();
            return host.log.contains(
                       QStringLiteral("[ChargePointImpl] SystemController PowerCtrlIf is nullptr during onShutdownRequest!"))
                   && host.log.contains(QStringLiteral(
                       "[ChargePointImpl] ConnectionManager NetworkControllerIf is nullptr during onShutdownRequest!"));
        },
        5000))
        << qPrintable(host.log.dump());
    // Both names return to the bus, so later tests find the services again.
    for (const QString& peer : peers)
        EXPECT_TRUE(sim.setServiceRegistered(peer, true));
}

} // namespace
