// Registration against a strict OCPP 1.6 CSMS: BootNotification answers, resends, the
// interval, calls while booting, a lost session, a CALLERROR, the route, start-up states.

#include "ChargePointHost.h"

namespace {

using cptest::Host;
using namespace cp16;

// The states entered, in order, from the charge point's log.
QStringList entered(const stationtest::LogCapture& log)
{
    QStringList states;
    // Matching lines lose exactly their prefix: "[ChargePointImpl] Enter state " is 30 characters
    // long, so mid(30) of "[ChargePointImpl] Enter state Booting" gives "Booting". A change to the
    // logged text breaks both the filter and the offset.
    for (const QString& line : log.lines())
        if (line.startsWith(QLatin1String("[ChargePointImpl] Enter state ")))
            states.append(line.mid(30));
    return states;
}

// The first answer is Pending and the second Accepted, so two BootNotifications reach the CSMS.
// The signs of a finished registration (start-up event, meter clock, connected flag) are checked
// for having come once or at the end.
TEST(Registration, PendingThenAcceptedRegistersOnceWithTheStartupEvent)
{
    Host host(QStringLiteral("pending-1-reg"));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_EQ(entered(host.log), (QStringList{"Booting", "PendingAccept", "NormalOp"}));
    const qint64 first = host.csmsTime(QStringLiteral("BOOT 1"));
    const qint64 second = host.csmsTime(QStringLiteral("BOOT 2"));
    // The interval of 1 s in the answer sets the wait before the resend, so the two BOOT lines lie
    // more than 1000 ms apart. A resend sent straight after the Pending answer would fail here.
    EXPECT_GT(second - first, 1000);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 0")), QStringLiteral("STATUS 0 Available NoError - -"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Available NoError - -"));
    // The interval of the boot answer also becomes the heartbeat interval.
    EXPECT_EQ(host.configuration.GetHeartbeatInterval(), 1);
    // The exact size guards against the event being raised for the Pending answer as well. The
    // assertion also has to stop the test before first() is called on an empty list.
    ASSERT_EQ(host.securityEvents.size(), 1);
    EXPECT_TRUE(host.securityEvents.first().startsWith(QLatin1String("4 1 ")));
    // The flag tells whether the error is present: the rejections in the next test report it with
    // true, and acceptance reports it with false.
    EXPECT_TRUE(host.errors.contains({ocpp16::BootNotAccepted, false}));
    EXPECT_TRUE(host.store.IsOcppConnected());
    // The meter's clock counts as synchronized once accepted, not on the Pending answer.
    EXPECT_EQ(host.connector->meterClockSyncs, 1);
    EXPECT_EQ(host.gateway->gatewayStatus(), ocpp16::WebsocketGatewayStatus::BootAccepted);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// A Rejected answer does not move the state: the charge point stays in Booting and tries again, so
// PendingAccept is absent from the states. Two rejections and one acceptance make three BOOT
// lines.
TEST(Registration, RejectedAnswersAreResentEachAfterTheInterval)
{
    Host host(QStringLiteral("reject2-1-reg"));
    host.start();
    // Two intervals must pass before the third attempt is accepted, hence a longer limit than in
    // the tests with a single answer.
    ASSERT_TRUE(host.waitState(NormalOp, 20000)) << qPrintable(host.log.dump());
    const qint64 times[] = {host.csmsTime(QStringLiteral("BOOT 1")), host.csmsTime(QStringLiteral("BOOT 2")),
                            host.csmsTime(QStringLiteral("BOOT 3"))};
    EXPECT_GT(times[1] - times[0], 1000);
    EXPECT_GT(times[2] - times[1], 1000);
    EXPECT_EQ(host.csmsLines(QStringLiteral("BOOT ")).size(), 3);
    // Each of the two rejections reports the error, so it is counted and not just looked up.
    EXPECT_EQ(host.errors.count({ocpp16::BootNotAccepted, true}), 2);
    EXPECT_EQ(entered(host.log), (QStringList{"Booting", "NormalOp"}));
}

// An interval of 0 cannot be used as a waiting time, so 10 s takes its place. The replacement must
// reach three places: the boot interval, the heartbeat setting and the stored record.
TEST(Registration, IntervalZeroGivesTenSecondsForHeartbeat)
{
    Host host(QStringLiteral("accept-0-reg"));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_EQ(host.chargePoint->bootInterval(), 10);
    EXPECT_EQ(host.configuration.GetHeartbeatInterval(), 10);
    // Read back from the vault, because the configuration object alone would not show that the
    // value was also written to storage.
    QString stored;
    host.vault.read(QStringLiteral("HeartbeatInterval"), stored, QString());
    EXPECT_TRUE(stored.contains(QLatin1String("10"))) << qPrintable(stored);
}

// The CSMS sends its Reset before it answers the BootNotification. The refusal must be a CALLERROR
// and must not disturb the registration, which still completes afterwards.
TEST(Registration, CallsWhileBootingAreRefusedWithSecurityError)
{
    Host host(QStringLiteral("callfirst-60-reg"));
    host.start();
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL Reset")),
              QStringLiteral("CALL Reset error SecurityError CP is booting, expected BootNotification.conf"));
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    // Registered, the same call reaches its handler.
    host.csmsCall(QStringLiteral("Reset"), QStringLiteral(R"({"type":"Soft"})"));
    // csmsLine moves on through the CSMS's log: the same prefix gave the refusal before and gives
    // the second answer now.
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL Reset")), QStringLiteral("CALL Reset {\"status\":\"Accepted\"}"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(Registration, ALostSessionComesBackWithoutBootOrRepeatedStatus)
{
    Host host(QStringLiteral("accept-60-lost"));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    // Connector 1 must have reported before the lines are counted, otherwise a status still on its
    // way would later look like a repeated one.
    ASSERT_FALSE(host.csmsLine(QStringLiteral("STATUS 1")).isEmpty());
    const int statuses = host.csmsLines(QStringLiteral("STATUS")).size();
    // Emptied so that the cleared errors found further down can come from the reconnection and not
    // from the first start.
    host.errors.clear();

    host.csmsCommand(QStringLiteral("DROP"));
    ASSERT_TRUE(host.waitState(ReconnectingToBackend)) << qPrintable(host.log.dump());
    // The flag follows the session: it drops with the connection and has to be true again once
    // NormalOp is back.
    EXPECT_FALSE(host.store.IsOcppConnected());
    // The gateway's back-off (10 s with no random part here) passes on its clock.
    host.offsetMs += 11000;
    ASSERT_TRUE(host.waitState(NormalOp, 10000)) << qPrintable(host.log.dump());
    // The CSMS's log line of the connection may come after the station's own state.
    EXPECT_TRUE(stationtest::waitFor([&] { return host.csmsLines(QStringLiteral("CONNECT")).size() == 2; }, 5000));
    EXPECT_TRUE(host.store.IsOcppConnected());
    EXPECT_TRUE(host.errors.contains({ocpp16::WebsocketError, false}));
    EXPECT_TRUE(host.errors.contains({ocpp16::CsmsUnreachable, false}));

    // A call answered after the reconnection: nothing else was sent before it.
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":2,"type":"Inoperative"})"));
    // Connector 2 is refused here, which does not matter for the test. The answer serves as a
    // marker: a BOOT or STATUS sent on reconnecting would already stand in the log before it.
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL ChangeAvailability")),
              QStringLiteral(R"(CALL ChangeAvailability {"status":"Rejected"})"));
    // Counted over the whole run, so the single line is the BootNotification of the first start.
    EXPECT_EQ(host.csmsLines(QStringLiteral("BOOT")).size(), 1);
    EXPECT_EQ(host.csmsLines(QStringLiteral("STATUS")).size(), statuses);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// An answer is matched by the id of its request. One with a foreign id may change the interval,
// but must not register the station, clear errors, raise the start-up event or set a clock.
TEST(Registration, AConfirmationOfAnotherBootOnlyTakesItsInterval)
{
    // The CSMS never answers the first BootNotification: it stays the pending one.
    Host host(QStringLiteral("silent-60-stale"));
    // Calls made before this test would spoil the check for zero time settings at its end.
    host.services.outside.clearCalls();
    host.start();
    ASSERT_FALSE(host.csmsLine(QStringLiteral("BOOT 1")).isEmpty());
    ASSERT_TRUE(host.waitState(Booting)) << qPrintable(host.log.dump());
    host.errors.clear();

    ocpp16::COcppDatagram conf;
    // A CALLRESULT as it comes off the wire: message type 3, the unique id, then the payload. It
    // says Accepted and carries a time far from the present, so a wrong match would show in the
    // state and in the clock calls.
    ASSERT_TRUE(conf.Deserialize(
        R"([3,"late-1",{"status":"Accepted","currentTime":"2030-01-01T00:00:00Z","interval":77}])", nullptr, nullptr));
    // Called directly, the slot has finished when invokeMethod returns, so the checks need no
    // waiting. The id 987654321 stands for a request that is not the pending one.
    ASSERT_TRUE(QMetaObject::invokeMethod(host.chargePoint.get(), "onReceivedResponse", Qt::DirectConnection,
                                          Q_ARG(qulonglong, 987654321ull), Q_ARG(QString, QStringLiteral("BootNotification")),
                                          Q_ARG(bool, false), Q_ARG(ocpp16::COcppDatagram, conf)));
    EXPECT_EQ(host.chargePoint->bootInterval(), 77);
    EXPECT_EQ(host.chargePoint->state(), Booting);
    EXPECT_FALSE(host.store.IsOcppConnected());
    EXPECT_TRUE(host.errors.isEmpty());
    EXPECT_TRUE(host.securityEvents.isEmpty());
    EXPECT_EQ(host.connector->meterClockSyncs, 0);
    EXPECT_EQ(host.services.outside.callCount(cptest::kTimeSync, QStringLiteral("setManualTime")), 0);
}

// Attempts are counted when they begin, not when they fail. Nine rounds of attempting and
// disconnecting raise nothing; the start of the tenth raises the error before its outcome is
// known.
TEST(Registration, TheTenthAttemptWithoutASessionRaisesErrorTwo)
{
    using Status = ocpp::WebsocketGatewayConnectionStatus;
    Host host(QStringLiteral("accept-60-attempts"));
    host.build();
    // invokeMethod returns false when no slot matches the name and argument types, so the
    // assertions on this result also catch a renamed or changed slot.
    const auto report = [&](Status status) {
        return QMetaObject::invokeMethod(host.chargePoint.get(), "onGatewayConnectionStatusChanged",
                                         Qt::DirectConnection, Q_ARG(ocpp::WebsocketGatewayConnectionStatus, status));
    };
    const QPair<int, bool> unreachable{ocpp16::CsmsUnreachable, true};
    for (int attempt = 1; attempt <= 9; ++attempt) {
        ASSERT_TRUE(report(Status::AttemptingToConnect));
        ASSERT_TRUE(report(Status::Disconnected));
    }
    // Nine failed attempts are still below the limit. Together with the next two lines this pins
    // the limit at exactly ten.
    EXPECT_EQ(host.errors.count(unreachable), 0);
    ASSERT_TRUE(report(Status::AttemptingToConnect));
    EXPECT_EQ(host.errors.count(unreachable), 1);
    // Its end, with no session ever made, tells it again.
    ASSERT_TRUE(report(Status::Disconnected));
    EXPECT_EQ(host.errors.count(unreachable), 2);
    EXPECT_EQ(host.chargePoint->state(), Offline);
}

// An error in place of a confirmation is handled like a refusal: the error is raised, the state
// stays Booting and the request goes out again. The 60 in the host's name has no effect on that
// wait.
TEST(Registration, CallErrorToTheBootRaisesErrorThreeAndIsResent)
{
    Host host(QStringLiteral("callerror-60-reg"));
    host.start();
    ASSERT_FALSE(host.csmsLine(QStringLiteral("BOOT 1")).isEmpty());
    // The error is awaited because the BOOT line is written by the CSMS before its answer has been
    // handled by the charge point.
    ASSERT_TRUE(stationtest::waitFor([&] { return host.errors.contains({ocpp16::BootNotAccepted, true}); }, 10000));
    EXPECT_EQ(host.chargePoint->state(), Booting);
    // Without an answer the interval stays 10 s.
    ASSERT_TRUE(host.waitState(NormalOp, 20000)) << qPrintable(host.log.dump());
    EXPECT_EQ(host.csmsLines(QStringLiteral("BOOT")).size(), 2);
}

TEST(Registration, NoRouteNoAttemptUntilTheConnectionManagerFindsOne)
{
    Host host(QStringLiteral("accept-60-route"));
    // Started without a route. Being ready is logged all the same, so readiness and the permission
    // to connect are two separate conditions.
    host.start(false);
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointImpl] OCPP is ready and able to connect to the CSMS")));
    // Two turns of the gateway's timer pass without an attempt.
    EXPECT_FALSE(stationtest::waitFor([&] { return !host.csmsLines(QStringLiteral("CONNECT")).isEmpty(); }, 4000));
    EXPECT_EQ(host.chargePoint->state(), Offline);
    // The signal alone sets the connection going; nothing is restarted or called on the charge
    // point.
    ASSERT_TRUE(host.services.outside.emitSignal(cptest::kNetwork, QStringLiteral("sigNewRouteAdded")));
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
}

TEST(Registration, TimeIsSyncedOnceInFifteenMinutes)
{
    Host host(QStringLiteral("accept-60-time"));
    host.services.outside.clearCalls();
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    // The time comes from the accepted boot answer and is passed on over the bus, so the call may
    // arrive a little after NormalOp is entered.
    ASSERT_TRUE(host.services.outside.waitForCalls(cptest::kTimeSync, QStringLiteral("setManualTime"), 1, 5000));
    const QJsonArray args =
        host.services.outside.calls(cptest::kTimeSync, QStringLiteral("setManualTime")).at(0).toObject()["args"].toArray();
    EXPECT_TRUE(QDateTime::fromString(args.at(0).toString(), Qt::ISODate).isValid()) << qPrintable(args.at(0).toString());
    EXPECT_EQ(args.at(1).toString(), QStringLiteral("+00:00"));
    EXPECT_EQ(args.at(2).toInt(), 4);
    // A Heartbeat on every tick; its time is not taken within the guard.
    host.configuration.SetHeartbeatInterval(0);
    ASSERT_FALSE(host.csmsLine(QStringLiteral("HEARTBEAT")).isEmpty());
    // Two heartbeats are awaited: by the second one the first has had its turn, and still the
    // count below must stay at the one call made for the boot.
    ASSERT_FALSE(host.csmsLine(QStringLiteral("HEARTBEAT")).isEmpty());
    EXPECT_EQ(host.services.outside.callCount(cptest::kTimeSync, QStringLiteral("setManualTime")), 1);
}

// What the status file holds when a transaction was left open decides the state entered first: 0
// gives PowerLoss, another value gives AbnormalExit.
TEST(Registration, UnfinishedTransactionStartsInPowerLossOrAbnormalExit)
{
    {
        Host host(QStringLiteral("accept-60-powerloss"));
        host.build();
        host.connector->transaction.state = TransactionOngoing;
        // The clock is past the transaction's start: it is not set back.
        host.connector->transaction.start = QDateTime::currentDateTimeUtc().addSecs(-7200);
        // Written before onInitialized, which reads the file. The line break after the 0 must not
        // keep it from being read as 0.
        QFile status(host.statusFile);
        ASSERT_TRUE(status.open(QIODevice::WriteOnly));
        status.write("0\n");
        status.close();
        host.services.outside.clearCalls();
        host.chargePoint->onInitialized(host.watcher);
        EXPECT_EQ(host.chargePoint->state(), PowerLoss);
        EXPECT_EQ(host.connector->meterAvailabilityApplied, 1);
        // The meter's clock is set even though no CSMS has been reached, while the system time is
        // left alone.
        EXPECT_EQ(host.connector->meterClockSyncs, 1);
        EXPECT_TRUE(host.log.contains(QStringLiteral("[CChargePointImpl] Pending Transaction - Cleanup before boot")));
        EXPECT_EQ(host.services.outside.callCount(cptest::kTimeSync, QStringLiteral("setManualTime")), 0);
    }
    // Any value but 0 tells an abnormal end; only a positive one is kept for the report.
    for (const QByteArray& value : {QByteArray("2"), QByteArray("-1")}) {
        Host host(QStringLiteral("accept-60-abnormal"));
        host.build();
        host.connector->transaction.state = TransactionOngoing;
        QFile status(host.statusFile);
        ASSERT_TRUE(status.open(QIODevice::WriteOnly));
        status.write(value);
        status.close();
        host.chargePoint->onInitialized(host.watcher);
        // The gateway is not connected: AbnormalExit is left for Offline at once.
        EXPECT_EQ(entered(host.log), (QStringList{"AbnormalExit", "Offline"})) << value.constData();
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        // The start puts 0 back into the file. If the station then loses power in a transaction,
        // the next start finds the 0 and takes it as a power loss.
        EXPECT_EQ(status.readAll(), QByteArray("0"));
    }
}

// Without the file there is nothing to judge the last end by, so the start is logged as such and
// goes on to Offline. The file is not created on the way.
TEST(Registration, MissingStatusFileIsACleanStart)
{
    Host host(QStringLiteral("accept-60-nofile"));
    QFile::remove(host.statusFile);
    host.build();
    host.chargePoint->onInitialized(host.watcher);
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointImpl] Failed to find the Service Status file")));
    EXPECT_EQ(host.chargePoint->state(), Offline);
    EXPECT_FALSE(QFile::exists(host.statusFile));
}

} // namespace
