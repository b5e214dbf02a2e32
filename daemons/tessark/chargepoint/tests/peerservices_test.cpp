// The peer services on the real private bus, served by the outside-services stand-in: proxies
// made when a service appears, released when it leaves and made anew when it returns.

#include "ChargePointFixture.h"

#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "ProfileFixtures.h"
#include "SeccFakes.h"
#include "StandinSuite.h"

#include <QDBusServiceWatcher>

using namespace cptest;

namespace {

const QString kSystemControllerName = QStringLiteral("de.Velmora.systemController");

class PeerServices : public StandinSuite
{
protected:
    void SetUp() override
    {
        ChargePointTest::SetUp();
        ASSERT_TRUE(sim->setServiceRegistered(kSystemControllerName, true));
        sim->clearCalls();
        watcher = std::make_unique<QDBusServiceWatcher>();
        watcher->setConnection(bus);
        watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"))}});
        make();
    }
    void TearDown() override
    {
        ChargePointTest::TearDown();
        watcher.reset();
    }
    static QString power() { return QString::fromLatin1(CPowerControllerDBusInterface::staticInterfaceName()); }
    static QString led() { return QString::fromLatin1(CLEDControllerDBusInterface::staticInterfaceName()); }

    std::unique_ptr<QDBusServiceWatcher> watcher;
};

} // namespace

TEST_F(PeerServices, TheSystemControllerLeavingAndReturningMakesItsProxiesAnew)
{
    int shutdowns = 0;
    QObject::connect(cp.get(), &CChargePointImpl::sigShutdownRequested, [&] { ++shutdowns; });
    ASSERT_TRUE(cp->Initialize(watcher.get(), setup));
    ASSERT_TRUE(sim->waitForCalls(power(), QStringLiteral("registerTarrowClient"), 1, 5000));
    ASSERT_TRUE(sim->waitForCalls(led(), QStringLiteral("newLEDEvent"), 1, 5000));
    const QJsonArray registration = sim->calls(power(), QStringLiteral("registerTarrowClient"));
    EXPECT_EQ(registration[0].toObject()[QStringLiteral("args")].toArray().at(0).toString(),
              QCoreApplication::applicationName());

    ASSERT_TRUE(sim->setServiceRegistered(kSystemControllerName, false));
    log.clear();
    // Gone: the next LED event has no controller to go to.
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            cp->onSendLedEvent(14, QStringLiteral("CloudConnected"));
            return log.contains(QStringLiteral("[CChargePointImpl] Can't access led DBUS"));
        },
        5000));
    sim->clearCalls();
    ASSERT_TRUE(sim->setServiceRegistered(kSystemControllerName, true));
    ASSERT_TRUE(sim->waitForCalls(power(), QStringLiteral("registerTarrowClient"), 1, 5000));
    // The connection LED is shown again by the new LED proxy.
    ASSERT_TRUE(sim->waitForCalls(led(), QStringLiteral("newLEDEvent"), 1, 5000));
    const QJsonArray shown = sim->calls(led(), QStringLiteral("newLEDEvent"));
    EXPECT_EQ(shown[0].toObject()[QStringLiteral("args")].toArray().at(0).toInt(), 27); // not connected
    // The time-sync proxy is there again for the CSMS's time.
    ocpp2::message::HeartbeatResponse heartbeat;
    heartbeat.currentTime = ocpp::type::DateTime(QDateTime(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC));
    cp->OnHeartbeatResponse(cp->Proxy(), QStringLiteral("h1"), heartbeat);
    EXPECT_TRUE(sim->waitForCalls(QString::fromLatin1(CTimeSyncDBusInterface::staticInterfaceName()),
                                  QStringLiteral("setManualTime"), 1, 5000));

    // The sleep indication is connected once, to the proxy made last.
    ASSERT_TRUE(sim->emitSignal(power(), QStringLiteral("indSleep")));
    ASSERT_TRUE(stationtest::waitFor([&] { return shutdowns > 0; }, 5000));
    settle();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(sim->callCount(power(), QStringLiteral("registerTarrowClient")), 1);
}

TEST_F(PeerServices, LedEventsGoToTheControllerWithTheirNumber)
{
    ASSERT_TRUE(cp->Initialize(watcher.get(), setup));
    ASSERT_TRUE(sim->waitForCalls(led(), QStringLiteral("newLEDEvent"), 1, 5000));
    sim->clearCalls();
    log.clear();
    cp->onSendLedEvent(8, QStringLiteral("RFIDChecking"));
    ASSERT_TRUE(sim->waitForCalls(led(), QStringLiteral("newLEDEvent"), 1, 5000));
    const QJsonArray args = sim->calls(led(), QStringLiteral("newLEDEvent"))[0].toObject()[QStringLiteral("args")].toArray();
    EXPECT_EQ(args.at(0).toInt(), 8);
    EXPECT_EQ(args.at(1).toString(), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargePointImpl] Sending LedEvent : RFIDChecking")));
}

// Shutting down: the connection manager hears that OCPP will not connect, when it is there.
TEST_F(PeerServices, ShutdownTellsTheConnectionManagerWhenItIsThere)
{
    const QString manager = QStringLiteral("de.Velmora.ConnectionManager");
    struct Case
    {
        bool registered;
        int notices;
        const char* line;
    };
    const Case cases[] = {
        {true, 1, "[ChargePointImpl] OCPP is not ready to connect to the CSMS, Notifying the ConnectionManager"},
        {false, 0, "[ChargePointImpl] ConnectionManager NetworkControllerIf is nullptr during onShutdownRequest!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registered);
        ASSERT_TRUE(sim->setServiceRegistered(manager, c.registered));
        cp.reset();
        make();
        int notices = 0;
        int ready = 0;
        QObject::connect(cp.get(), &CChargePointImpl::sigNotReadyToConnectToCSMS, [&] { ++notices; });
        QObject::connect(cp.get(), &CChargePointImpl::sigReadyToConnectToCSMS, [&] { ++ready; });
        log.clear();
        ASSERT_TRUE(cp->Initialize(watcher.get(), setup));
        // Ready once the gateway has its parameters, whether or not the manager is there yet.
        EXPECT_EQ(ready, 1);
        if (c.registered)
            ASSERT_TRUE(stationtest::waitFor(
                [&] { return log.contains(QStringLiteral("[ChargePointImpl] ConnectionManager found a new route")); },
                5000));
        cp->onShutdownRequest();
        EXPECT_EQ(notices, c.notices);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line)));
    }
    ASSERT_TRUE(sim->setServiceRegistered(manager, true));
}

// The SECC daemon's profile lists: read once when it appears, then followed by its signals.
TEST_F(ChargePointTest, TheSeccProfileListsAreReadWhenItAppearsAndFollowed)
{
    // The binary's one peer-fakes program; the profile list stored here is taken back at the end.
    standin::StandinClient& fakes = profiletest::seccFakes();
    ASSERT_TRUE(fakes.isRunning()) << qPrintable(fakes.lastError());
    const QString scc = QString::fromLatin1(SccDbusInterface::staticInterfaceName());
    ASSERT_TRUE(fakes.setServiceRegistered(scc, true));
    ASSERT_TRUE(fakes.storeProperty(scc, QStringLiteral("propEMSProfiles"), profiletest::libText(21)));
    QDBusServiceWatcher watcher;
    watcher.setConnection(bus);
    watcher.setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"))}});
    make();
    ASSERT_TRUE(cp->Initialize(&watcher, setup));
    EXPECT_EQ(cp->ProfileHandler().ProfileCount(), 1);
    ASSERT_TRUE(fakes.emitSignal(scc, QStringLiteral("sigCSOProfilesChanged"),
                                 {profiletest::libText(22) + QLatin1Char('$') + profiletest::libText(23)}));
    EXPECT_TRUE(stationtest::waitFor([&] { return cp->ProfileHandler().ProfileCount() == 3; }, 3000));

    // Restarted, the SECC daemon holds other lists: they are read again, not the old ones kept.
    ASSERT_TRUE(fakes.setServiceRegistered(scc, false));
    ASSERT_TRUE(fakes.storeProperty(scc, QStringLiteral("propEMSProfiles"), QString()));
    ASSERT_TRUE(fakes.storeProperty(scc, QStringLiteral("propCSOProfiles"), profiletest::libText(24)));
    ASSERT_TRUE(fakes.setServiceRegistered(scc, true));
    EXPECT_TRUE(stationtest::waitFor([&] { return cp->ProfileHandler().ProfileCount() == 1; }, 3000));
    // Still followed, by the one connection made with the proxy.
    ASSERT_TRUE(fakes.emitSignal(scc, QStringLiteral("sigEMSProfilesChanged"), {profiletest::libText(21)}));
    EXPECT_TRUE(stationtest::waitFor([&] { return cp->ProfileHandler().ProfileCount() == 2; }, 3000));
    cp.reset();
    EXPECT_TRUE(fakes.storeProperty(scc, QStringLiteral("propEMSProfiles"), QString()));
    EXPECT_TRUE(fakes.storeProperty(scc, QStringLiteral("propCSOProfiles"), QString()));
}
