// Registration against a strict OCPP 2.0.1 CSMS (npm ocpp-rpc) on loopback over the real
// websocket gateway: every frame the station sends must pass the CSMS's schema checks.

#include "ChargePointFixture.h"
#include "NodePeer.h"
#include "TroubleCodeDaemons.h"

#include "buslink/tBusLink.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "readers/CErrorHandler.h"

#include <QElapsedTimer>

using namespace cptest;
using S = CChargePointImpl::RegistrationState;

namespace {

class CsmsRegistration : public ChargePointTest
{
protected:
    // Starts the CSMS with its script and the charge point towards it, and asks for the route.
    // `viaCutter` puts a TCP proxy that can cut the link between the station and the CSMS.
    void start(const char* script, int interval = 2, int messageTimeout = 2, bool viaCutter = false)
    {
        csms = std::make_unique<csmstest::NodePeer>(
            QStringLiteral("daemons/tessark/chargepoint/tests/peers/registration_csms.js"),
            QStringList{QString::fromLatin1(script), QString::number(interval)});
        QString port = csms->waitForLine(QStringLiteral("PORT ")).mid(5);
        ASSERT_FALSE(port.isEmpty());
        if (viaCutter) {
            cutter = std::make_unique<csmstest::NodePeer>(
                QStringLiteral("daemons/tessark/csms/tests/peers/cut_proxy.js"), QStringList{port});
            port = cutter->waitForLine(QStringLiteral("PORT ")).mid(5);
            ASSERT_FALSE(port.isEmpty());
        }
        profiles({{1, profile(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-1").arg(port), 3, messageTimeout)}});
        make();
        auto& comm = cp->Model().OCPPCommCtrlr;
        comm.RetryBackOffRandomRange.SetValue(0, false);
        comm.RetryBackOffWaitMinimum.SetValue(1, false);
        comm.OfflineThreshold.SetValue(30, false);
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        QMetaObject::invokeMethod(cp.get(), "onNewRouteFound", Qt::QueuedConnection);
        EXPECT_EQ(csms->waitForLine(QStringLiteral("CONNECT ")), QStringLiteral("CONNECT CP-1"));
    }

    void TearDown() override
    {
        if (csms)
            EXPECT_TRUE(csms->failures().isEmpty()) << qPrintable(csms->failures().join('\n'));
        ChargePointTest::TearDown();
    }

    std::unique_ptr<csmstest::NodePeer> csms;
    std::unique_ptr<csmstest::NodePeer> cutter;
};

} // namespace

TEST_F(CsmsRegistration, AcceptedBootGivesStatusSecurityEventAndHeartbeatsAtTheInterval)
{
    start("accept", 2);
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT ")), QStringLiteral("BOOT 1 PowerUp"));
    ASSERT_TRUE(waitState(S::NormalOp));
    // The CSMS's 2 s is raised to the variable's lowest allowed value.
    EXPECT_EQ(cp->Model().OCPPCommCtrlr.HeartbeatInterval.Value(), 60);
    EXPECT_FALSE(errors.isActive(BootNotificationRejected));
    EXPECT_TRUE(csms->waitForLine(QStringLiteral("STATUS ")).startsWith(QLatin1String("STATUS ")));
    EXPECT_EQ(csms->waitForLine(QStringLiteral("SECURITY ")), QStringLiteral("SECURITY StartupOfTheDevice"));
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer late;
        late.start();
        skewMs += 60000;
        ASSERT_FALSE(csms->waitForLine(QStringLiteral("HEARTBEAT"), 4000).isEmpty());
        // Never more than one tick late (and a little for the loopback).
        EXPECT_LE(late.elapsed(), 1382 + 400);
    }
    overflowTheMessageStore();
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("FATAL ERROR - Can't store transactional messages anymore. Any "
                                                 "transaction will stop.")); },
        2000));
    EXPECT_TRUE(hub->IsOcppConnected());
}

TEST_F(CsmsRegistration, PendingThenAcceptedWithCsmsCallsHandledWhilePending)
{
    start("pending", 1);
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT ")), QStringLiteral("BOOT 1 PowerUp"));
    // Dispatched to the charge point, which leaves Reset to the stub at this stage.
    EXPECT_EQ(csms->waitForLine(QStringLiteral("CALL ")), QStringLiteral("CALL error NotSupported"));
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT ")), QStringLiteral("BOOT 2 Unknown"));
    EXPECT_TRUE(waitState(S::NormalOp));
}

TEST_F(CsmsRegistration, ACsmsCallWhileBootingIsAnsweredSecurityError)
{
    start("callfirst", 2);
    EXPECT_EQ(csms->waitForLine(QStringLiteral("CALL ")), QStringLiteral("CALL error SecurityError"));
    EXPECT_TRUE(waitState(S::NormalOp));
}

TEST_F(CsmsRegistration, RejectedStaysBootingWithCodeThreeAndRetriesAfterTheInterval)
{
    start("reject", 2);
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT ")), QStringLiteral("BOOT 1 PowerUp"));
    QElapsedTimer retry;
    retry.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return errors.isActive(BootNotificationRejected); }, 5000));
    EXPECT_EQ(cp->GetState(), S::Booting);
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT "), 6000), QStringLiteral("BOOT 2 Unknown"));
    // Two seconds after the first went out, which the test saw a little after it was sent.
    EXPECT_GE(retry.elapsed(), 1800);
    ASSERT_TRUE(waitState(S::NormalOp));
    EXPECT_FALSE(errors.isActive(BootNotificationRejected));
}

TEST_F(CsmsRegistration, ACallErrorOnBootSetsCodeThreeAndTheRetryFollowsTheInterval)
{
    start("callerror", 2);
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT ")), QStringLiteral("BOOT 1 PowerUp"));
    ASSERT_TRUE(stationtest::waitFor([&] { return errors.isActive(BootNotificationRejected); }, 5000));
    // The retry interval is still the first 60 s: nothing before it.
    EXPECT_TRUE(csms->waitForLine(QStringLiteral("BOOT "), 1400).isEmpty());
    skewMs += 60000;
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT "), 4000), QStringLiteral("BOOT 2 PowerUp"));
    EXPECT_TRUE(waitState(S::NormalOp));
}

TEST_F(CsmsRegistration, AnUnansweredBootIsGivenUpAfterTheMessageTimeoutAndSentAgain)
{
    start("silent", 2, 1);
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT ")), QStringLiteral("BOOT 1 PowerUp"));
    skewMs += 60000;
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT "), 4000), QStringLiteral("BOOT 2 PowerUp"));
    EXPECT_TRUE(waitState(S::NormalOp));
}

TEST_F(CsmsRegistration, ALinkBackWithinTheOfflineThresholdReturnsToNormalOpWithoutBooting)
{
    start("accept", 2, 2, true);
    EXPECT_EQ(csms->waitForLine(QStringLiteral("BOOT ")), QStringLiteral("BOOT 1 PowerUp"));
    ASSERT_TRUE(waitState(S::NormalOp));
    cutter->write("CUT");
    EXPECT_EQ(cutter->waitForLine(QStringLiteral("CUT ")), QStringLiteral("CUT 1"));
    ASSERT_TRUE(waitState(S::AcceptedTemporaryOffline, 5000));
    EXPECT_EQ(csms->waitForLine(QStringLiteral("CONNECT "), 8000), QStringLiteral("CONNECT CP-1"));
    ASSERT_TRUE(waitState(S::NormalOp));
    EXPECT_TRUE(csms->waitForLine(QStringLiteral("BOOT "), 500).isEmpty());
}

TEST_F(CsmsRegistration, TroubleCodesReachTheTroubleCodeDaemon)
{
    readertest::TroubleCodeDaemons daemons;
    ASSERT_TRUE(daemons.start());
    // The daemons start on an empty persistence directory: the store opens anew after them.
    store = std::make_unique<COcpp2Persistency>();
    ASSERT_TRUE(store->Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()));
    readertest::CallMonitor monitor;
    ASSERT_TRUE(monitor.waitReady());
    tBusLink<FaultwardenDbusInterface> link(
        new FaultwardenDbusInterface(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"), bus));
    CErrorHandler handler(*hub, &link);
    errorHandler = &handler;

    start("reject", 2);
    // 0x402003 active on the rejection; 0x402001, 0x402006 and 0x402002 passive on connecting.
    ASSERT_TRUE(stationtest::waitFor([&] { return !monitor.calls(QStringLiteral("SetDTCActive")).isEmpty(); }, 8000));
    EXPECT_TRUE(monitor.calls(QStringLiteral("SetDTCActive")).first().startsWith(QLatin1String("is 4202499")))
        << qPrintable(monitor.calls(QStringLiteral("SetDTCActive")).join('\n'));
    ASSERT_TRUE(waitState(S::NormalOp));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return monitor.calls(QStringLiteral("SetDTCPassive")).contains(QStringLiteral("i 4202499")); }, 5000));
    const QStringList passive = monitor.calls(QStringLiteral("SetDTCPassive"));
    for (const char* code : {"i 4202497", "i 4202502", "i 4202498"})
        EXPECT_TRUE(passive.contains(QLatin1String(code))) << code << " in " << qPrintable(passive.join(' '));
    cp.reset();
}
