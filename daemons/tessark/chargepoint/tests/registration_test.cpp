// Registration against a strict OCPP 2.0.1 CSMS (npm ocpp-rpc) on loopback over the real
// websocket gateway: every frame the station sends must pass the CSMS's schema checks.

#include "StrictCsmsTest.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/TroubleCodeDaemons.h"

#include "buslink/tBusLink.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "readers/CErrorHandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

using namespace cptest;
using S = CChargePointImpl::RegistrationState;

namespace {

class CsmsRegistration : public StrictCsmsTest<CsmsRegistration>
{
protected:
    static void SetUpTestSuite() { StartCsms("daemons/tessark/chargepoint/tests/peers/registration_csms.js"); }

    // The station boots by the CSMS's script; `viaCutter` puts a TCP proxy that can cut the
    // link between the station and the CSMS.
    void start(const char* script, int interval = 2, int messageTimeout = 2, bool viaCutter = false)
    {
        ASSERT_FALSE(port.isEmpty());
        static int run = 0;
        identity = QStringLiteral("%1-%2-%3").arg(QLatin1String(script)).arg(interval).arg(++run);
        QString through = port;
        if (viaCutter) {
            cutter = std::make_unique<csmstest::NodePeer>(
                QStringLiteral("daemons/tessark/csms/tests/peers/cut_proxy.js"), QStringList{port});
            through = cutter->port();
            ASSERT_FALSE(through.isEmpty());
        }
        profiles({{1, profile(QStringLiteral("ws://127.0.0.1:%1/ocpp/%2").arg(through, identity), 3, messageTimeout)}});
        make();
        auto& comm = cp->Model().OCPPCommCtrlr;
        comm.RetryBackOffRandomRange.SetValue(0, false);
        comm.RetryBackOffWaitMinimum.SetValue(1, false);
        comm.OfflineThreshold.SetValue(30, false);
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        QMetaObject::invokeMethod(cp.get(), "onNewRouteFound", Qt::QueuedConnection);
        EXPECT_EQ(line("CONNECT"), QStringLiteral("CONNECT"));
    }

    std::unique_ptr<csmstest::NodePeer> cutter;
};

} // namespace

TEST_F(CsmsRegistration, AcceptedBootGivesStatusSecurityEventAndHeartbeatsAtTheInterval)
{
    start("accept", 2);
    EXPECT_EQ(line("BOOT "), QStringLiteral("BOOT 1 PowerUp"));
    ASSERT_TRUE(waitState(S::NormalOp));
    // The CSMS's 2 s is raised to the variable's lowest allowed value.
    EXPECT_EQ(cp->Model().OCPPCommCtrlr.HeartbeatInterval.Value(), 60);
    EXPECT_FALSE(errors.isActive(BootNotificationRejected));
    EXPECT_TRUE(line("STATUS ").startsWith(QLatin1String("STATUS ")));
    EXPECT_EQ(line("SECURITY "), QStringLiteral("SECURITY StartupOfTheDevice"));
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer late;
        late.start();
        skewMs += 60000;
        ASSERT_FALSE(line("HEARTBEAT", 4000).isEmpty());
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

TEST_F(CsmsRegistration, GetLogInNormalOpRunsOneJobReportedToTheCsms)
{
    QDir().mkpath(station::qpath(QStringLiteral("/tmp")));
    start("getlog", 2);
    ASSERT_TRUE(waitState(S::NormalOp));
    const QString answer = line("GETLOG ");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^GETLOG Accepted security_log_[0-9a-f]{32}\\.json$"))
                    .match(answer)
                    .hasMatch())
        << qPrintable(answer);
    // The closed port fails the only attempt; the job ends and the running flag falls.
    EXPECT_EQ(line("LOG "), QStringLiteral("LOG Uploading 7"));
    EXPECT_EQ(line("LOG "), QStringLiteral("LOG UploadFailure 7"));
    EXPECT_TRUE(stationtest::waitFor([&] { return !cp->IsLogUploadRunning(); }, 2000));
    EXPECT_EQ(cp->LogRequestId(), 7);
    EXPECT_EQ(cp->LastLogStatusNotification().request.status.toString(), QStringLiteral("UploadFailure"));
    // The file stays after the final failure.
    EXPECT_TRUE(QFile::exists(station::qpath(QStringLiteral("/tmp/")) + answer.section(QLatin1Char(' '), 2)));
}

TEST_F(CsmsRegistration, PendingThenAcceptedWithCsmsCallsHandledWhilePending)
{
    start("pending", 1);
    EXPECT_EQ(line("BOOT "), QStringLiteral("BOOT 1 PowerUp"));
    // Dispatched to the charge point, which refuses a reset without the power controller.
    EXPECT_EQ(line("CALL "), QStringLiteral("CALL Rejected"));
    EXPECT_EQ(line("BOOT "), QStringLiteral("BOOT 2 Unknown"));
    EXPECT_TRUE(waitState(S::NormalOp));
}

// The meter named at boot is the setup's; the energy manager's grid meter is another one.
TEST_F(CsmsRegistration, TheBootLineNamesTheSetupsMeterNotTheGridMeter)
{
    setup.SetUseExternalEM(true);
    hub->SetEichrechtEnabled(true);
    hub->SetEnergyMeterConnected(false);
    start("accept", 2);
    ASSERT_TRUE(waitState(S::NormalOp));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] Booting with external EnergyMeter with Eichrecht")));
}

TEST_F(CsmsRegistration, ACsmsCallWhileBootingIsAnsweredSecurityError)
{
    start("callfirst", 2);
    EXPECT_EQ(line("CALL "), QStringLiteral("CALL error SecurityError"));
    EXPECT_TRUE(waitState(S::NormalOp));
}

TEST_F(CsmsRegistration, RejectedStaysBootingWithCodeThreeAndRetriesAfterTheInterval)
{
    start("reject", 2);
    EXPECT_EQ(line("BOOT "), QStringLiteral("BOOT 1 PowerUp"));
    QElapsedTimer retry;
    retry.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return errors.isActive(BootNotificationRejected); }, 5000));
    EXPECT_EQ(cp->GetState(), S::Booting);
    EXPECT_EQ(line("BOOT ", 6000), QStringLiteral("BOOT 2 Unknown"));
    // Two seconds after the first went out, which the test saw a little after it was sent.
    EXPECT_GE(retry.elapsed(), 1800);
    ASSERT_TRUE(waitState(S::NormalOp));
    EXPECT_FALSE(errors.isActive(BootNotificationRejected));
}

TEST_F(CsmsRegistration, ACallErrorOnBootSetsCodeThreeAndTheRetryFollowsTheInterval)
{
    start("callerror", 2);
    EXPECT_EQ(line("BOOT "), QStringLiteral("BOOT 1 PowerUp"));
    ASSERT_TRUE(stationtest::waitFor([&] { return errors.isActive(BootNotificationRejected); }, 5000));
    // The retry interval is still the first 60 s: nothing before it.
    EXPECT_TRUE(line("BOOT ", 1400).isEmpty());
    skewMs += 60000;
    EXPECT_EQ(line("BOOT ", 4000), QStringLiteral("BOOT 2 PowerUp"));
    EXPECT_TRUE(waitState(S::NormalOp));
}

TEST_F(CsmsRegistration, AnUnansweredBootIsGivenUpAfterTheMessageTimeoutAndSentAgain)
{
    start("silent", 2, 1);
    EXPECT_EQ(line("BOOT "), QStringLiteral("BOOT 1 PowerUp"));
    // The device model reports the 1 s the link waits.
    EXPECT_EQ(cp->Model().OCPPCommCtrlr.MessageTimeoutDefault.Value(), 1);
    skewMs += 60000;
    EXPECT_EQ(line("BOOT ", 4000), QStringLiteral("BOOT 2 PowerUp"));
    EXPECT_TRUE(waitState(S::NormalOp));
}

TEST_F(CsmsRegistration, ALinkBackWithinTheOfflineThresholdReturnsToNormalOpWithoutBooting)
{
    start("accept", 2, 2, true);
    EXPECT_EQ(line("BOOT "), QStringLiteral("BOOT 1 PowerUp"));
    ASSERT_TRUE(waitState(S::NormalOp));
    cutter->write("CUT");
    EXPECT_EQ(cutter->waitForLine(QStringLiteral("CUT ")), QStringLiteral("CUT 1"));
    ASSERT_TRUE(waitState(S::AcceptedTemporaryOffline, 5000));
    EXPECT_EQ(line("CONNECT", 8000), QStringLiteral("CONNECT"));
    ASSERT_TRUE(waitState(S::NormalOp));
    EXPECT_TRUE(line("BOOT ", 500).isEmpty());
}

TEST_F(CsmsRegistration, TroubleCodesReachTheTroubleCodeDaemon)
{
    stationtest::TroubleCodeDaemons daemons;
    ASSERT_TRUE(daemons.startPersistency() && daemons.startFaultwarden());
    // The daemons start on an empty persistence directory: the store opens anew after them.
    store = std::make_unique<COcpp2Persistency>();
    ASSERT_TRUE(store->Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()));
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    tBusLink<FaultwardenDbusInterface> link(
        new FaultwardenDbusInterface(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"), bus));
    CErrorHandler handler(*hub, &link);
    errorHandler = &handler;

    start("reject", 2);
    // 0x402003 active on the rejection; 0x402001, 0x402006 and 0x402002 passive on connecting.
    ASSERT_TRUE(stationtest::waitFor([&] { return !monitor.arguments(QStringLiteral("SetDTCActive")).isEmpty(); }, 8000));
    EXPECT_TRUE(monitor.arguments(QStringLiteral("SetDTCActive")).first().startsWith(QLatin1String("4202499 ")))
        << qPrintable(monitor.arguments(QStringLiteral("SetDTCActive")).join('\n'));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("SetDTCActive")), QStringLiteral("is"));
    ASSERT_TRUE(waitState(S::NormalOp));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return monitor.arguments(QStringLiteral("SetDTCPassive")).contains(QStringLiteral("4202499")); }, 5000));
    const QStringList passive = monitor.arguments(QStringLiteral("SetDTCPassive"));
    for (const char* code : {"4202497", "4202502", "4202498"})
        EXPECT_TRUE(passive.contains(QLatin1String(code))) << code << " in " << qPrintable(passive.join(' '));
    cp.reset();
}
