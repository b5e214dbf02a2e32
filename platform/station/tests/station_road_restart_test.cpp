// Vehicles plugged in at once after a daemon of the charging road started again on an idle
// station, once per OCPP version: the moment the co-processor daemon runs again after a SIGKILL,
// without waiting for the station (--no-wait), and the moment the OCPP daemon was killed, with
// only the plug-in's own wait for the station, which must hold out for the daemon's registration
// since its restart. A card and a remote start each; each charges with one transaction at the
// CSMS. A remote start plugged in while the OCPP daemon is away is told at once that it did
// not reach the station. No trouble code is active at the trouble-code daemon after each
// vehicle: the run's product setup is valid and nothing else of the run raises one. A first
// vehicle makes the station an idle one.

#include "RoadLog.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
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
            EXPECT_GT(energy.atEnd, energy.whileCharging.first()) << output.toStdString();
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
            std::cerr << output.toStdString() << linesFrom(text(csmsLog), from).toStdString() << station.output().toStdString();
            return;
        }
    }
    const CsmsLog all(text(csmsLog));
    EXPECT_TRUE(all.violations.isEmpty()) << all.violations.join(QLatin1Char('\n')).toStdString();
    station.terminate(SIGTERM, 30000);
}

INSTANTIATE_TEST_SUITE_P(Ocpp, StationRestartRoad, ::testing::Values("2.0.1", "1.6"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('.')).prepend(QLatin1Char('V')).toStdString();
                         });

} // namespace
