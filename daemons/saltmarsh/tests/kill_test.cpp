// Saltmarsh killed with SIGKILL at random moments while the SECC drives sessions: every session
// the daemon published in its history is in the history file after the restart, once, the
// file holds whole lines only, and the lifetime energy is never below the last one published.
// Some rounds also leave part of a line at the file's end, as a power loss in a write would.
#include "DaemonFixture.h"

#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "station/runtime.h"
#include "stationtest/ForkHold.h"
#include "stationtest/KillLoop.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <functional>
#include <random>
#include <vector>

using saltmarshtest::kSaltmarsh;

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");
const QByteArray kHeader = "SessionID;StartDateTime;MeterStart(kWh);MeterEnd(kWh);EnergyConsumption(Wh);Duration(s);"
                           "AuthorizationCause;AuthorizationToken;VehicleBrand;VehicleModel;VehicleName;ChargingCost\n";
constexpr int kRounds = 20;

QString historyPath() { return station::qpath(QStringLiteral("/media/statistic/csv/history_v2.csv")); }

// Session id to its number of lines; empty with the reason when the file is not whole lines
// of twelve fields under the header.
QMap<int, int> parsedHistory(QString& fault)
{
    QFile file(historyPath());
    if (!file.open(QIODevice::ReadOnly)) {
        fault = QStringLiteral("no history file");
        return {};
    }
    const QByteArray bytes = file.readAll();
    QMap<int, int> sessions;
    if (bytes.isEmpty())
        return sessions;
    if (!bytes.startsWith(kHeader) || !bytes.endsWith('\n')) {
        fault = QStringLiteral("torn file: ") + QString::fromUtf8(bytes);
        return {};
    }
    const QList<QByteArray> lines = bytes.mid(kHeader.size()).split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        bool isNumber = false;
        const int id = lines[i].split(';').value(0).toInt(&isNumber);
        if (lines[i].split(';').size() != 12 || !isNumber) {
            fault = QStringLiteral("broken line: ") + QString::fromUtf8(lines[i]);
            return {};
        }
        ++sessions[id];
    }
    return sessions;
}

class SaltmarshKill : public saltmarshtest::SaltmarshDaemon
{
protected:
    // How often the history has taken the charging state as active, in all of the test's runs
    // of the daemon.
    int activeStates()
    {
        dlt->readLines();
        int count = 0;
        for (const QString& line : dlt->lines())
            count += line.contains(QLatin1String("ChargeStatisticHistory::onChargingState() state:  Active")) ? 1 : 0;
        return count;
    }
};

TEST_F(SaltmarshKill, WhatWasPublishedSurvivesAKillAtAnyMoment)
{
    std::mt19937 random(stationtest::killSeed());
    ASSERT_TRUE(startVaultKeeper());

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("saltmarsh-kill-test"));
    CSaltmarshDBusInf proxy(kSaltmarsh, QStringLiteral("/"), bus);
    QSet<int> published;
    double publishedEnergy = 0;
    QObject::connect(&proxy, &CSaltmarshDBusInf::chargingHistoryChanged, [&](const QString& text) {
        for (const QJsonValue& entry : QJsonDocument::fromJson(text.toUtf8()).array())
            published.insert(entry.toObject().value(QStringLiteral("id")).toString().toInt());
    });
    QObject::connect(&proxy, &CSaltmarshDBusInf::cumulativeChargingChanged, [&](const QString& text) {
        publishedEnergy = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("totalEnergy")).toDouble();
    });

    int nextId = 100;
    double drivenEnergy = 0;
    // Each round checks what the killed one left, the last start only checks.
    for (int round = 0; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(startDaemon());
        ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
        ASSERT_TRUE(stationtest::waitFor([&] {
            return logCount(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")) == round + 1;
        }, 5000));

        QString fault;
        const QMap<int, int> kept = parsedHistory(fault);
        ASSERT_TRUE(fault.isEmpty()) << fault.toStdString();
        for (int id : published)
            EXPECT_EQ(kept.value(id), 1) << "session " << id;
        for (auto line = kept.begin(); line != kept.end(); ++line)
            EXPECT_EQ(line.value(), 1) << "session " << line.key() << " twice";
        const double energy = QJsonDocument::fromJson(proxy.cumulativeChargingDetails().toUtf8())
                                  .object()
                                  .value(QStringLiteral("totalEnergy"))
                                  .toDouble();
        EXPECT_GE(energy, publishedEnergy - 1e-9);
        EXPECT_LE(energy, drivenEnergy + 1e-9);
        if (round == kRounds)
            break;

        // Up to three sessions as the SECC announces them, cut at a random step.
        std::vector<std::function<bool()>> steps;
        QSet<size_t> startedSession;    // the steps that make a session active
        QMap<size_t, int> endedSession; // step -> the session it ends
        for (int session = 0; session < 3; ++session) {
            const int id = nextId++;
            const double sessionEnergy = 0.25 * double(1 + random() % 40);
            steps.push_back([&, id] {
                return s_fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), id)
                    && s_fakes->emitSignal(kScc, QStringLiteral("propertyChanged"), {QStringLiteral("ActiveSession")});
            });
            steps.push_back([&] { return s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {5}); });
            startedSession.insert(steps.size() - 1);
            steps.push_back([&, sessionEnergy] {
                drivenEnergy += sessionEnergy;
                return s_fakes->emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {sessionEnergy});
            });
            steps.push_back([&] { return s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}); });
            endedSession[steps.size() - 1] = id;
        }
        size_t cut = random() % (steps.size() + 1);
        // A loaded machine may run no round's history read before its kill, and the daemon takes
        // the charging state from its store when it handles the signal, so a session started
        // and ended before it got to the first may pass unseen: the first round lets the daemon
        // see each session start and waits for it to be published, so that what is published is
        // checked.
        if (round == 0)
            cut = steps.size();
        for (size_t step = 0; step < cut; ++step) {
            const int active = activeStates();
            ASSERT_TRUE(steps[step]());
            if (round == 0 && startedSession.contains(step))
                ASSERT_TRUE(stationtest::waitFor([&] { return activeStates() > active; }, 10000));
            if (round == 0 && endedSession.contains(step))
                ASSERT_TRUE(stationtest::waitFor([&] { return published.contains(endedSession[step]); }, 10000))
                    << "session " << endedSession[step];
        }
        // The daemon is somewhere in the work of the last step.
        stationtest::passRandomMoment(random, 60000);
        ASSERT_EQ(daemon->terminate(SIGKILL, stationtest::kKilledExitMs), 128 + SIGKILL) << "the killed daemon did not end";
        daemon.reset();
        // Once the bus answers on this connection that the name is gone, every signal the daemon
        // sent before it died is queued here ahead of that answer.
        ASSERT_TRUE(stationtest::waitFor([&] { return !bus.interface()->isServiceRegistered(kSaltmarsh).value(); }, 5000));
        QCoreApplication::processEvents();

        if (random() % 4 == 0) {
            QFile file(historyPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
            file.write(QByteArray::number(nextId) + ";\"2026-12-27T23:");
        }
    }
    EXPECT_FALSE(published.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("saltmarsh-kill-test"));
}

// Held, as a debugger holds it, at the fork of a history command after a session: the forked
// copy holds the daemon's bus connection until it runs its shell, so one left waiting on its
// killed parent would keep the name on the bus, and the restarted daemon, finding it taken,
// would never register its own.
TEST_F(SaltmarshKill, KilledAtACommandStartLeavesNoChildAndItsNameIsTakenAgain)
{
    ASSERT_TRUE(startVaultKeeper());
    stationtest::ForkHold held(stationtest::builtProgram(QStringLiteral("daemons/saltmarsh/Saltmarsh")));
    ASSERT_TRUE(held.start()) << qPrintable(held.output());
    ASSERT_TRUE(stationtest::waitFor([] { return stationtest::busNameOwned(kSaltmarsh); }, 10000)) << qPrintable(held.output());
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return logCount(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")) == 1; }, 5000));

    held.holdNextFork();
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 100));
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("propertyChanged"), {QStringLiteral("ActiveSession")}));
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {5}));
    ASSERT_TRUE(stationtest::waitFor([&] { return activeStates() == 1; }, 10000));
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {2.5}));
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    ASSERT_TRUE(held.waitHeld(10000)) << qPrintable(held.output());

    ASSERT_EQ(held.killHeld(stationtest::kKilledExitMs), 128 + SIGKILL);
    EXPECT_NE(held.waitChildEnded(5000), -2) << "the daemon's child still runs: " << qPrintable(held.childState());
    EXPECT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(kSaltmarsh); }, 5000));

    ASSERT_TRUE(startDaemon());
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("saltmarsh-held-kill-test"));
    EXPECT_TRUE(stationtest::waitFor([&] { return bus.interface()->servicePid(kSaltmarsh).value() == uint(daemon->pid()); }, 10000));
    QDBusConnection::disconnectFromBus(QStringLiteral("saltmarsh-held-kill-test"));
}

} // namespace
