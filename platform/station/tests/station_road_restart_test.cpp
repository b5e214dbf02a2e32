// Vehicles plugged in at once after a daemon of the charging road started again on an idle
// station, once per OCPP version: the moment the co-processor daemon runs again after a SIGKILL,
// without waiting for the station (--no-wait), and the moment the OCPP daemon was killed, with
// only the plug-in's own wait for the station, which must hold out for the daemon's registration
// since its restart. A card and a remote start each; each charges with one transaction at the
// CSMS. A remote start plugged in while the OCPP daemon is away is told at once that it did
// not reach the station. No trouble code is active at the trouble-code daemon after each
// vehicle: the run's product setup is valid and nothing else of the run raises one. And cards
// shown right after a kill of the OCPP daemon or of the authorization daemon, while it is away:
// each is kept for the daemon's return (by the authorization daemon, or read from the reader by
// the authorization daemon as it comes back) and each vehicle charges. A first vehicle makes the
// station an idle one.

#include "RoadLog.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <signal.h>

#include <iostream>

namespace {

using namespace stationroad;

// The active trouble codes as the trouble-code daemon of the run serves them over its bus;
// null when it does not answer.
QJsonValue activeTroubleCodes(const QString& bus)
{
    stationtest::DaemonRunner busctl(QStringLiteral("busctl"),
                                     {QStringLiteral("--address=") + bus, QStringLiteral("--json=short"), QStringLiteral("call"),
                                      QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"),
                                      QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("GetDTCs")});
    if (!busctl.start() || busctl.waitForExit(20000) != 0)
        return QJsonValue::Null;
    const QJsonArray data = QJsonDocument::fromJson(busctl.output().toUtf8()).object().value(QLatin1String("data")).toArray();
    return QJsonDocument::fromJson(data.at(0).toString().toUtf8()).object().value(QLatin1String("active_dtcs"));
}

// What the plug-in of a vehicle that failed, the CSMS since it began and the run said.
void tellFailure(const QString& plugInOutput, const QString& csmsLines, const stationtest::DaemonRunner& station)
{
    std::cerr << plugInOutput.toStdString() << csmsLines.toStdString() << station.output().toStdString();
}

// The whole CSMS log of the run without a violation; the run stopped.
void endRun(stationtest::DaemonRunner& station, const QString& csmsLog)
{
    const CsmsLog all(text(csmsLog));
    EXPECT_TRUE(all.violations.isEmpty()) << all.violations.join(QLatin1Char('\n')).toStdString();
    station.terminate(SIGTERM, 30000);
}

class StationRestartRoad : public ::testing::TestWithParam<const char*>
{
};

TEST_P(StationRestartRoad, VehiclesPluggedInAtOnceAfterADaemonRestartCharge)
{
    const bool ocpp16 = isOcpp16(GetParam());
    const QString ocppDaemon = ocpp16 ? QStringLiteral("Olvedo") : QStringLiteral("Tessark");
    RunningStation running(GetParam());
    ASSERT_NO_FATAL_FAILURE(running.start());
    stationtest::DaemonRunner& station = running.runner;
    const QString root = running.root;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const auto lineCount = [&] { return int(text(csmsLog).count(QLatin1Char('\n'))); };
    const QJsonArray none;
    const auto noTroubleCode = [&] {
        QJsonValue active;
        const bool clear = stationtest::waitFor(
            [&] {
                active = activeTroubleCodes(running.bus);
                return active == QJsonValue(none);
            },
            15000);
        EXPECT_TRUE(clear) << "active trouble codes: " << QJsonDocument(QJsonArray{active}).toJson(QJsonDocument::Compact).toStdString();
    };

    // An idle station: a first vehicle, which waits for the station to be ready, has charged.
    {
        stationtest::DaemonRunner first(QStringLiteral("bash"), plugInArguments(root, QStringLiteral("2")));
        ASSERT_TRUE(first.start());
        ASSERT_EQ(first.waitForExit(150000), 0) << first.output().toStdString() << station.output().toStdString();
        noTroubleCode();
    }

    struct Case
    {
        const char* what;
        bool coprocessor;      // the co-processor daemon restarts, else the OCPP daemon is killed
        QStringList options;   // of the plug-in
        int status;            // of the plug-in
    };
    const std::vector<Case> cases{
        {"the co-processor daemon runs again, a card, plugged in without waiting", true, {QStringLiteral("--no-wait")}, 0},
        {"the co-processor daemon runs again, a remote start, plugged in without waiting", true,
         {QStringLiteral("--no-wait"), QStringLiteral("--remote")}, 0},
        {"the OCPP daemon killed, a card plugged in at once", false, {}, 0},
        {"the OCPP daemon killed, a remote start plugged in at once", false, {QStringLiteral("--remote")}, 0},
        {"the OCPP daemon killed, a remote start plugged in without waiting", false,
         {QStringLiteral("--no-wait"), QStringLiteral("--remote")}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::cout << c.what << std::endl;
        const int connectionsBefore = CsmsLog(text(csmsLog)).connections;
        if (c.coprocessor) {
            ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart(station, root, QStringLiteral("Murrik")));
        } else {
            const pid_t pid = text(root + QStringLiteral("/run/%1.pid").arg(ocppDaemon)).trimmed().toInt();
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(stationtest::HeldProcess::childOf(station.pid(), pid).signal(SIGKILL));
        }
        const int from = lineCount() + 1;
        QElapsedTimer took;
        took.start();
        stationtest::DaemonRunner plugIn(QStringLiteral("bash"), plugInArguments(root, QStringLiteral("2"), c.options));
        ASSERT_TRUE(plugIn.start());
        const int status = plugIn.waitForExit(150000);
        const QString output = plugIn.output();
        const QString evsim = text(root + QStringLiteral("/run/evsim.out"));
        // Without the wait, the start may still meet the daemon back already (on a loaded
        // machine the plug-in takes seconds to come to it): then the vehicle charges. Never
        // does it wait for a start that did not come.
        const int expected = c.status == 4 && status == 0 ? 0 : c.status;
        EXPECT_EQ(status, expected) << output.toStdString() << evsim.toStdString();
        const CsmsLog log(linesFrom(text(csmsLog), from));
        if (expected == 4) {
            // Told at once, before any vehicle session, and nothing started.
            EXPECT_TRUE(output.contains(QLatin1String("plug-in: the remote start did not reach the station")))
                << output.toStdString();
            EXPECT_LT(took.elapsed(), 30000) << output.toStdString();
            EXPECT_TRUE(log.of(ocpp16 ? QStringLiteral("StartTransaction") : QStringLiteral("TransactionEvent")).empty())
                << linesFrom(text(csmsLog), from).toStdString();
            // The daemon back before the station stops.
            EXPECT_TRUE(stationtest::waitFor(
                [&] { return station.output().contains(QStringLiteral("station: %1 runs again").arg(ocppDaemon)); }, 60000));
        } else {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^evsim: session complete$"), QRegularExpression::MultilineOption)
                            .match(evsim)
                            .hasMatch())
                << evsim.toStdString();
            const SessionEnergy energy = sessionEnergy(output);
            ASSERT_FALSE(energy.whileCharging.isEmpty()) << output.toStdString();
            // A loaded plug-in may show one status line of the charge only: its energy is counted and
            // never falls.
            EXPECT_GT(energy.atEnd, 0) << output.toStdString();
            EXPECT_GE(energy.atEnd, energy.whileCharging.last()) << output.toStdString();
            EXPECT_TRUE(stationtest::waitFor([&] { return transactionEnded(CsmsLog(linesFrom(text(csmsLog), from)), ocpp16); },
                                             15000))
                << linesFrom(text(csmsLog), from).toStdString();
            checkOneTransaction(CsmsLog(linesFrom(text(csmsLog), from)), ocpp16);
            // The transaction came over the restarted daemon's connection.
            if (!c.coprocessor)
                EXPECT_GT(CsmsLog(text(csmsLog)).connections, connectionsBefore);
        }
        noTroubleCode();
        if (HasFailure()) {
            tellFailure(output, linesFrom(text(csmsLog), from), station);
            return;
        }
    }
    endRun(station, csmsLog);
}

// Cards shown right after a SIGKILL of the OCPP daemon or of permira on an idle station, while
// the daemon is away; the plug-in starts without waiting for the station. Killed as the plug-in begins, the
// vehicle comes and its card is shown a moment after the kill; killed as the vehicle is plugged
// in (before any daemon but the board knows it), the card follows within a fraction of a
// second, three times. Each round's card is one the CSMS accepts and the station has never
// seen (no cache entry to fall back on while the restarted daemon has not yet reached the
// CSMS). Each vehicle charges with one transaction, the card's, over the restarted OCPP daemon's
// connection. permira, killed as the vehicle is plugged in, misses the card's signal: it reads
// the card from the reader as it comes back.
TEST_P(StationRestartRoad, CardsShownRightAfterADaemonKillCharge)
{
    const bool ocpp16 = isOcpp16(GetParam());
    const QString ocppDaemon = ocpp16 ? QStringLiteral("Olvedo") : QStringLiteral("Tessark");
    const QString permira = QStringLiteral("permira");
    RunningStation running(GetParam());
    ASSERT_NO_FATAL_FAILURE(running.start());
    stationtest::DaemonRunner& station = running.runner;
    const QString root = running.root;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const auto lineCount = [&] { return int(text(csmsLog).count(QLatin1Char('\n'))); };
    {
        stationtest::DaemonRunner first(QStringLiteral("bash"), plugInArguments(root, QStringLiteral("2")));
        ASSERT_TRUE(first.start());
        ASSERT_EQ(first.waitForExit(150000), 0) << first.output().toStdString() << station.output().toStdString();
    }

    struct Round
    {
        const char* what;
        bool ocpp;          // the OCPP daemon is killed, else permira
        const char* killAt; // the plug-in's line at which the daemon is killed
        // The card comes within the run's pause before the restart, surely while the daemon
        // is away (from the plug-in's start it may take as long as the restart on a busy machine).
        bool surelyAway;
    };
    const char* const begins = "plug-in: station root";
    const char* const plugged = "plug-in: vehicle plugged in (control pilot B)";
    const std::vector<Round> rounds{{"OCPP daemon killed as the plug-in begins", true, begins, false},
                                    {"OCPP daemon killed as the vehicle is plugged in, 1 of 3", true, plugged, true},
                                    {"OCPP daemon killed as the vehicle is plugged in, 2 of 3", true, plugged, true},
                                    {"OCPP daemon killed as the vehicle is plugged in, 3 of 3", true, plugged, true},
                                    {"permira killed as the vehicle is plugged in, 1 of 3", false, plugged, true},
                                    {"permira killed as the vehicle is plugged in, 2 of 3", false, plugged, true},
                                    {"permira killed as the vehicle is plugged in, 3 of 3", false, plugged, true}};
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        const QString& killed = r.ocpp ? ocppDaemon : permira;
        const QString back = QStringLiteral("station: %1 runs again").arg(killed);
        // A card new to the station, which the CSMS accepts from now on.
        const QString card = QStringLiteral("04F1E2D3C4B5%1").arg(int(&r - rounds.data()), 2, 10, QLatin1Char('0'));
        {
            QFile cards(root + QStringLiteral("/csms-cards.txt"));
            ASSERT_TRUE(cards.open(QIODevice::Append | QIODevice::Text));
            ASSERT_GT(cards.write((card + QLatin1Char('\n')).toUtf8()), 0);
        }
        const QString shown = QStringLiteral("plug-in: card %1 shown at the reader").arg(card);
        const int connectionsBefore = CsmsLog(text(csmsLog)).connections;
        const int backBefore = station.output().count(back);
        const pid_t pid = text(root + QStringLiteral("/run/%1.pid").arg(killed)).trimmed().toInt();
        ASSERT_GT(pid, 0);
        // Held before the plug-in starts: the kill comes the moment its line does.
        const stationtest::HeldProcess daemon = stationtest::HeldProcess::childOf(station.pid(), pid);
        ASSERT_TRUE(daemon);
        const int from = lineCount() + 1;
        stationtest::DaemonRunner plugIn(
            QStringLiteral("bash"),
            plugInArguments(root, QStringLiteral("2"), {QStringLiteral("--no-wait"), QStringLiteral("--card"), card}));
        ASSERT_TRUE(plugIn.start());
        ASSERT_TRUE(stationtest::waitFor(
            [&] { return plugIn.output().contains(QLatin1String(r.killAt)) || plugIn.output().contains(shown); }, 30000))
            << plugIn.output().toStdString();
        ASSERT_FALSE(plugIn.output().contains(shown)) << "the card came before the kill";
        ASSERT_TRUE(daemon.signal(SIGKILL));
        QElapsedTimer sinceKill;
        sinceKill.start();
        ASSERT_TRUE(stationtest::waitFor([&] { return plugIn.output().contains(shown) || !plugIn.isRunning(); }, 30000));
        const qint64 cardAfter = sinceKill.elapsed();
        const bool daemonAway = station.output().count(back) == backBefore;
        std::cout << r.what << ": the card shown " << cardAfter << " ms after the kill of " << killed.toStdString()
                  << (daemonAway ? ", while it was away" : ", after it was back") << std::endl;
        if (r.surelyAway)
            EXPECT_TRUE(daemonAway) << "the card came after the daemon's return: the round shows nothing";

        const int status = plugIn.waitForExit(150000);
        const QString output = plugIn.output();
        const QString evsim = text(root + QStringLiteral("/run/evsim.out"));
        EXPECT_EQ(status, 0) << output.toStdString() << evsim.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^evsim: session complete$"), QRegularExpression::MultilineOption)
                        .match(evsim)
                        .hasMatch())
            << evsim.toStdString();
        // Ended at the CSMS, the connector available again (in OCPP 1.6 the queued StopTransaction
        // may reach the CSMS after the status that follows it).
        const auto ended = [&] {
            const CsmsLog log(newLinesFrom(text(csmsLog), from));
            if (!ocpp16)
                return log.hasEvent(QStringLiteral("Ended"));
            const std::vector<const Call*> starts = log.of(QStringLiteral("StartTransaction"));
            return !starts.empty() && !log.of(QStringLiteral("StopTransaction")).empty()
                   && log.hasStatusAfter(QStringLiteral("Available"), starts.front()->line);
        };
        EXPECT_TRUE(stationtest::waitFor(ended, 15000)) << linesFrom(text(csmsLog), from).toStdString();
        const CsmsLog log(newLinesFrom(text(csmsLog), from));
        checkOneTransaction(log, ocpp16);
        // The card's transaction, over the restarted daemon's connection.
        if (ocpp16) {
            const std::vector<const Call*> starts = log.of(QStringLiteral("StartTransaction"));
            EXPECT_TRUE(!starts.empty() && starts.front()->text("idTag") == card) << linesFrom(text(csmsLog), from).toStdString();
        } else {
            bool byCard = false;
            for (const Call* event : log.of(QStringLiteral("TransactionEvent")))
                byCard = byCard
                         || event->payload.value(QStringLiteral("idToken")).toObject().value(QStringLiteral("idToken")).toString()
                                == card;
            EXPECT_TRUE(byCard) << linesFrom(text(csmsLog), from).toStdString();
        }
        if (r.ocpp)
            EXPECT_GT(CsmsLog(text(csmsLog)).connections, connectionsBefore);
        if (HasFailure()) {
            tellFailure(output, linesFrom(text(csmsLog), from), station);
            return;
        }
    }
    endRun(station, csmsLog);
}

INSTANTIATE_TEST_SUITE_P(Ocpp, StationRestartRoad, ::testing::Values("2.0.1", "1.6"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('.')).prepend(QLatin1Char('V')).toStdString();
                         });

} // namespace
