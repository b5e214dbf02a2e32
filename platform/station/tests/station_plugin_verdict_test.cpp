// The plug-in command's verdict when the CSMS itself is away, once per OCPP version on a station
// of its own. A remote start with the CSMS's process ended, or stopped (SIGSTOP), ends within
// 40 s with a status of its own and a line naming the CSMS, and a card's vehicle that charged
// without a CSMS says so; a remote start the station rejects (its connector made Inoperative by
// the CSMS) keeps its own status and line. A call to a stopped CSMS has a time-out of its own,
// and the CSMS, going on, never sends a remote start its caller gave up on. A station whose
// link came back without a restart of its OCPP daemon (the CSMS closed it, or the CSMS's process
// was started again) is ready for a plug-in at once. A card's vehicle while the CSMS is stopped
// on a live link is told what the station did with the card, and no offline decision; a daemon
// the run left down is named so at once.

#include "RoadLog.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/Process.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>

namespace {

using namespace stationroad;

// The test's own CSMS in the station's network, ended (SIGCONT, then SIGTERM) at the end.
struct OwnCsms
{
    explicit OwnCsms(const QString& root)
        : runner(QStringLiteral("bash"),
                 stationArguments({QStringLiteral("enter"), QStringLiteral("--root"), root, QStringLiteral("--"), QStringLiteral("node"),
                                   QStringLiteral("platform/npm/csms.js"), QStringLiteral("--port"), QStringLiteral("9000"),
                                   QStringLiteral("--log"), root + QStringLiteral("/csms.log"), QStringLiteral("--cards"),
                                   root + QStringLiteral("/csms-cards.txt")}))
    {
    }
    ~OwnCsms() { stop(); }
    // Started, and its node process held.
    bool start()
    {
        if (!runner.start())
            return false;
        // (the command becomes node, in the station's network)
        return stationtest::waitFor(
            [&] {
                stationtest::HeldProcess own = stationtest::HeldProcess::childOf(getpid(), runner.pid());
                if (own.name() == "node")
                    node = std::move(own);
                for (stationtest::HeldProcess& process : stationtest::heldDescendants(runner.pid()))
                    if (process.name() == "node")
                        node = std::move(process);
                return bool(node);
            },
            20000);
    }
    int stop()
    {
        if (!node)
            return -2;
        node.signal(SIGCONT);
        node.signal(SIGTERM);
        const int status = runner.waitForExit(20000);
        node = stationtest::HeldProcess();
        return status;
    }

    stationtest::DaemonRunner runner;
    stationtest::HeldProcess node;
};

// One plug-in command run to its end.
struct PlugIn
{
    int status = -2;
    qint64 tookMs = 0;
    QString output;
};

PlugIn plugIn(const QString& root, const QStringList& options, int timeoutMs = 150000)
{
    stationtest::DaemonRunner command(QStringLiteral("bash"), plugInArguments(root, QStringLiteral("2"), options));
    QElapsedTimer took;
    took.start();
    if (!command.start())
        return {};
    PlugIn run;
    run.status = command.waitForExit(timeoutMs);
    run.tookMs = took.elapsed();
    run.output = command.output();
    return run;
}

// A command of the CSMS's own (csms.js call, status, close) inside the station's network.
QString csmsCommand(const QString& root, const QStringList& arguments)
{
    return stationtest::inLocalRun(root, QStringList{QStringLiteral("node"), QStringLiteral("platform/npm/csms.js")} + arguments,
                                   stationtest::scaled(30000));
}

class PlugInVerdict : public ::testing::TestWithParam<const char*>
{
};

TEST_P(PlugInVerdict, TellsTheCsmsAwayFromTheStationAndAReconnectedStationIsReadyAtOnce)
{
    const bool ocpp16 = isOcpp16(GetParam());
    const QString ocppDaemon = ocpp16 ? QStringLiteral("Olvedo") : QStringLiteral("Tessark");
    const QString remoteStart = ocpp16 ? QStringLiteral("RemoteStartTransaction") : QStringLiteral("RequestStartTransaction");
    RunningStation running(GetParam());
    ASSERT_NO_FATAL_FAILURE(running.start());
    stationtest::DaemonRunner& station = running.runner;
    const QString root = running.root;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const auto lineCount = [&] { return int(text(csmsLog).count(QLatin1Char('\n'))); };
    const auto daemonPid = [&] { return text(root + QStringLiteral("/run/%1.pid").arg(ocppDaemon)).trimmed(); };
    const int fortyS = stationtest::scaled(40000);
    const auto report = [&](const PlugIn& run, int from) {
        return run.output.toStdString() + linesFrom(text(csmsLog), from).toStdString();
    };

    // A first vehicle, a card, makes the station an idle one that knows the card.
    {
        const PlugIn first = plugIn(root, {});
        ASSERT_EQ(first.status, 0) << first.output.toStdString() << station.output().toStdString();
        EXPECT_TRUE(first.output.contains(QLatin1String("plug-in: session complete; the CSMS log is "))) << first.output.toStdString();
    }

    // The CSMS closes the station's link; the OCPP daemon connects again without a restart, and
    // a plug-in then finds it ready: it does not wait for a registration (under 1.6 only
    // heartbeats come on the new connection).
    const QString pid = daemonPid();
    {
        SCOPED_TRACE("the link closed by the CSMS");
        const int connections = CsmsLog(text(csmsLog)).connections;
        const int from = lineCount() + 1;
        EXPECT_TRUE(csmsCommand(root, {QStringLiteral("close"), QStringLiteral("CP0001")}).contains(QLatin1String("closed the link of CP0001")));
        ASSERT_TRUE(stationtest::waitFor([&] { return CsmsLog(text(csmsLog)).connections > connections; }, 90000))
            << linesFrom(text(csmsLog), from).toStdString();
        const PlugIn again = plugIn(root, {QStringLiteral("--remote")});
        EXPECT_EQ(again.status, 0) << report(again, from);
        EXPECT_FALSE(again.output.contains(QLatin1String("plug-in: waiting for the station: the OCPP daemon's"))) << report(again, from);
        EXPECT_EQ(daemonPid(), pid) << "the OCPP daemon started again";
        if (ocpp16)
            EXPECT_TRUE(CsmsLog(linesFrom(text(csmsLog), from)).of(QStringLiteral("BootNotification")).empty())
                << linesFrom(text(csmsLog), from).toStdString();
    }

    // The CSMS makes the connector Inoperative: the station rejects the remote start, and says so.
    {
        SCOPED_TRACE("a remote start the station rejects");
        const QString inoperative = ocpp16 ? QStringLiteral(R"({"connectorId":1,"type":"Inoperative"})")
                                           : QStringLiteral(R"({"operationalStatus":"Inoperative","evse":{"id":1}})");
        const QString operative = QString(inoperative).replace(QLatin1String("Inoperative"), QLatin1String("Operative"));
        const int from = lineCount() + 1;
        EXPECT_TRUE(csmsCommand(root, {QStringLiteral("call"), QStringLiteral("CP0001"), QStringLiteral("ChangeAvailability"), inoperative})
                        .contains(QLatin1String("\"Accepted\"")));
        const PlugIn rejected = plugIn(root, {QStringLiteral("--remote"), QStringLiteral("--no-wait")});
        EXPECT_EQ(rejected.status, 5) << report(rejected, from);
        EXPECT_LT(rejected.tookMs, fortyS) << report(rejected, from);
        EXPECT_TRUE(rejected.output.contains(QLatin1String("plug-in: the station did not accept the remote start: {\"status\":\"Rejected\"")))
            << report(rejected, from);
        EXPECT_TRUE(rejected.output.contains(QLatin1String("plug-in: the station did not accept the CSMS's remote start: no charge")))
            << report(rejected, from);
        EXPECT_TRUE(csmsCommand(root, {QStringLiteral("call"), QStringLiteral("CP0001"), QStringLiteral("ChangeAvailability"), operative})
                        .contains(QLatin1String("\"Accepted\"")));
    }

    // The CSMS's process ends: a remote start ends at once with the CSMS named, plugged in
    // without waiting as while waiting for the station; a card's vehicle charges offline and is
    // told so.
    {
        SCOPED_TRACE("the CSMS ended");
        // Every refused attempt doubles the 2.0.1 back-off (up to some 9 minutes with the
        // defaults): the CSMS shortens it first, as an operator expecting an outage would.
        if (!ocpp16) {
            const QString shorter = csmsCommand(
                root, {QStringLiteral("call"), QStringLiteral("CP0001"), QStringLiteral("SetVariables"),
                       QStringLiteral(R"({"setVariableData":[)"
                                      R"({"attributeValue":"0","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"RetryBackOffRandomRange"}},)"
                                      R"({"attributeValue":"2","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"RetryBackOffWaitMinimum"}}]})")});
            ASSERT_EQ(shorter.count(QLatin1String("\"Accepted\"")), 2) << shorter.toStdString();
        }
        const stationtest::HeldProcess csms =
            stationtest::HeldProcess::childOf(station.pid(), pid_t(text(root + QStringLiteral("/run/csms.pid")).trimmed().toInt()));
        ASSERT_TRUE(csms.signal(SIGTERM));
        ASSERT_TRUE(csms.waitEnd(20000));
        ASSERT_TRUE(stationtest::waitFor([&] { return station.output().contains(QLatin1String("station: csms ended")); }, 20000));
        for (const QStringList& options : {QStringList{QStringLiteral("--remote"), QStringLiteral("--no-wait")}, QStringList{QStringLiteral("--remote")}}) {
            SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
            const PlugIn away = plugIn(root, options);
            EXPECT_EQ(away.status, 6) << away.output.toStdString();
            EXPECT_LT(away.tookMs, fortyS) << away.output.toStdString();
            EXPECT_TRUE(away.output.contains(QLatin1String(
                "plug-in: the CSMS cannot be reached at http://127.0.0.1:9000 (connect ECONNREFUSED 127.0.0.1:9000): no remote start can come, no charge")))
                << away.output.toStdString();
        }
        const PlugIn offline = plugIn(root, {});
        EXPECT_EQ(offline.status, 0) << offline.output.toStdString() << text(root + QStringLiteral("/run/evsim.out")).toStdString();
        EXPECT_TRUE(offline.output.contains(QLatin1String("plug-in: session complete, charged offline: the CSMS cannot be reached at http://127.0.0.1:9000")))
            << offline.output.toStdString();
        if (HasFailure())
            return;
    }

    // The test's own CSMS on the same port and log: the station connects to it without a restart
    // and is ready at once; the offline transaction reaches it.
    OwnCsms ownCsms(root);
    {
        SCOPED_TRACE("the CSMS's process started again");
        const int connections = CsmsLog(text(csmsLog)).connections;
        const int from = lineCount() + 1;
        ASSERT_TRUE(ownCsms.start());
        // The next attempt comes after the back-off: at most 16 s for 2.0.1 as shortened above,
        // 130 s for 1.6 (40 s growing by up to 30 s three times).
        ASSERT_TRUE(stationtest::waitFor([&] { return CsmsLog(text(csmsLog)).connections > connections; },
                                         ocpp16 ? 190000 : 90000))
            << ownCsms.runner.output().toStdString() << linesFrom(text(csmsLog), from).toStdString();
        const PlugIn back = plugIn(root, {QStringLiteral("--remote")});
        EXPECT_EQ(back.status, 0) << report(back, from);
        EXPECT_FALSE(back.output.contains(QLatin1String("plug-in: waiting for the station: the OCPP daemon's"))) << report(back, from);
        EXPECT_EQ(daemonPid(), pid) << "the OCPP daemon started again";
        // The offline charge's transaction, then the remote start's: two at the CSMS.
        const auto transactions = [&] {
            const CsmsLog log(linesFrom(text(csmsLog), from));
            if (ocpp16)
                return int(log.of(QStringLiteral("StopTransaction")).size());
            int ended = 0;
            for (const Call* event : log.of(QStringLiteral("TransactionEvent")))
                ended += event->eventType() == QLatin1String("Ended");
            return ended;
        };
        EXPECT_TRUE(stationtest::waitFor([&] { return transactions() >= 2; }, 60000)) << linesFrom(text(csmsLog), from).toStdString();
    }

    // The CSMS stopped (SIGSTOP): the remote start ends at once, naming a CSMS that does not
    // answer; a call to it gives up on its own; the CSMS, going on, sends nothing for it.
    {
        SCOPED_TRACE("the CSMS stopped");
        const stationtest::HeldProcess& node = ownCsms.node;
        const int from = lineCount() + 1;
        ASSERT_TRUE(node.signal(SIGSTOP));
        const PlugIn frozen = plugIn(root, {QStringLiteral("--remote"), QStringLiteral("--no-wait")});
        stationtest::DaemonRunner call(QStringLiteral("bash"),
                                       stationArguments({QStringLiteral("enter"), QStringLiteral("--root"), root, QStringLiteral("--"),
                                                         QStringLiteral("node"), QStringLiteral("platform/npm/csms.js"), QStringLiteral("call"),
                                                         QStringLiteral("CP0001"), remoteStart,
                                                         ocpp16 ? QStringLiteral(R"({"connectorId":1,"idTag":"REMOTE0001"})")
                                                                : QStringLiteral(R"({"idToken":{"idToken":"REMOTE0001","type":"Central"},"remoteStartId":9,"evseId":1})"),
                                                         QStringLiteral("--timeout-s"), QStringLiteral("2")}));
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(call.start());
        const int called = call.waitForExit(30000);
        const qint64 callMs = took.elapsed();
        ASSERT_TRUE(node.signal(SIGCONT));
        EXPECT_EQ(frozen.status, 6) << frozen.output.toStdString();
        EXPECT_LT(frozen.tookMs, fortyS) << frozen.output.toStdString();
        EXPECT_TRUE(frozen.output.contains(
            QLatin1String("plug-in: the CSMS at http://127.0.0.1:9000 did not answer within 5 s: no remote start can come, no charge")))
            << frozen.output.toStdString();
        EXPECT_EQ(called, 4) << call.output().toStdString();
        EXPECT_LT(callMs, 20000) << call.output().toStdString();
        EXPECT_TRUE(call.output().contains(QLatin1String("csms: the CSMS at http://127.0.0.1:9000 did not answer within 7 s")))
            << call.output().toStdString();
        EXPECT_TRUE(stationtest::waitFor([&] { return linesFrom(text(csmsLog), from).contains(QStringLiteral("DROPPED %1: its caller gave up").arg(remoteStart)); },
                                         20000))
            << linesFrom(text(csmsLog), from).toStdString();
        EXPECT_FALSE(linesFrom(text(csmsLog), from).contains(QStringLiteral("\"%1\"").arg(remoteStart))) << linesFrom(text(csmsLog), from).toStdString();
        if (HasFailure())
            return;
    }

    // Going on, it charges the next vehicle.
    {
        SCOPED_TRACE("the CSMS going on");
        const int from = lineCount() + 1;
        const PlugIn next = plugIn(root, {QStringLiteral("--remote")});
        EXPECT_EQ(next.status, 0) << report(next, from);
        EXPECT_TRUE(stationtest::waitFor([&] { return transactionEnded(CsmsLog(linesFrom(text(csmsLog), from)), ocpp16); }, 15000))
            << linesFrom(text(csmsLog), from).toStdString();
        checkOneTransaction(CsmsLog(linesFrom(text(csmsLog), from)), ocpp16);
    }
    // The CSMS stopped again, its link to the station up: the station decides nothing offline,
    // and a card's vehicle is told what the station did with the card instead (the 2.0.1 daemon
    // asks the CSMS, whose answer never comes; the 1.6 one takes the card the CSMS accepted
    // above from its cache, and its StartTransaction waits in vain).
    {
        SCOPED_TRACE("a card while the CSMS is stopped");
        const stationtest::HeldProcess& node = ownCsms.node;
        ASSERT_TRUE(node.signal(SIGSTOP));
        const PlugIn card = plugIn(root, {QStringLiteral("--charge-seconds"), QStringLiteral("2"), QStringLiteral("--timeout-s"), QStringLiteral("55")});
        ASSERT_TRUE(node.signal(SIGCONT));
        const std::string said = card.output.toStdString();
        EXPECT_TRUE(card.output.contains(QLatin1String(
            "plug-in: the CSMS at http://127.0.0.1:9000 did not answer within 5 s, but the station's link to it is up: the station goes on as online")))
            << said;
        for (const char* untrue : {"decides on the card offline", "the station was offline", "charged offline"})
            EXPECT_FALSE(card.output.contains(QLatin1String(untrue))) << untrue << "\n" << said;
        const QString decision = ocpp16 ? QStringLiteral("plug-in: the card: the station authorized the card from its authorization cache, "
                                                         "without asking the CSMS; its StartTransaction had no answer from the CSMS in time\n")
                                        : QStringLiteral("plug-in: the card: the station asked the CSMS about the card (Authorize), and had no answer from it\n");
        EXPECT_TRUE(card.output.contains(decision)) << said;
        EXPECT_EQ(card.status, 1) << said;
        EXPECT_TRUE(card.output.contains(QStringLiteral("; see %1/run/evsim.out, and for the card %1/station.log").arg(root))) << said;
    }
    const CsmsLog all(text(csmsLog));
    EXPECT_TRUE(all.violations.isEmpty()) << all.violations.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ownCsms.stop(), 0) << ownCsms.runner.output().toStdString();

    // A daemon killed each time it comes back stays down after the run's start limit: the
    // plug-in names it as left down, at once, and does not wait for it.
    {
        SCOPED_TRACE("a daemon left down");
        const QString down = QStringLiteral("station: Vigilon ended (status 137) after 5 starts within 10 s: it stays down");
        // The run's Vigilon as it runs now (none between restarts, or while its pid file is written).
        const auto vigilon = [&] {
            return stationtest::HeldProcess::childOf(station.pid(), pid_t(text(root + QStringLiteral("/run/Vigilon.pid")).trimmed().toInt()));
        };
        for (int round = 0; round < 15 && !station.output().contains(down); ++round) {
            const stationtest::HeldProcess killed = vigilon();
            if (!killed.signal(SIGKILL))
                break;
            stationtest::waitFor(
                [&] {
                    const stationtest::HeldProcess now = vigilon();
                    return (now && now.pid() != killed.pid()) || station.output().contains(down);
                },
                15000);
        }
        ASSERT_TRUE(station.output().contains(down)) << station.output().toStdString();
        const PlugIn waiting = plugIn(root, {});
        EXPECT_EQ(waiting.status, 1) << waiting.output.toStdString();
        EXPECT_LT(waiting.tookMs, fortyS) << waiting.output.toStdString();
        EXPECT_TRUE(waiting.output.contains(QStringLiteral(
            "plug-in: the station cannot get ready: de.tolvik.SelfTest has no owner on the bus, as its daemon Vigilon stays down "
            "(the run left it so after 5 starts within 10 s; see %1/run/Vigilon.out)").arg(root)))
            << waiting.output.toStdString();
        EXPECT_FALSE(waiting.output.contains(QLatin1String("its daemon is"))) << waiting.output.toStdString();
    }
    station.terminate(SIGTERM, 30000);
}

INSTANTIATE_TEST_SUITE_P(Ocpp, PlugInVerdict, ::testing::Values("2.0.1", "1.6"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('.')).prepend(QLatin1Char('V')).toStdString();
                         });

} // namespace
