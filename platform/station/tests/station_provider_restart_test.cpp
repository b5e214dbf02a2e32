// The provider backend's daemon (Saltmarsh) killed with SIGKILL during a card charge of the local
// run, which starts it again: the one transaction the CSMS got is one line of "history_v2.csv",
// with the start of the charge and the CSMS's energy, and the REST statistic and its export show
// that line alone. Once per OCPP version, each on a station of its own.

#include "BoardSeries.h"
#include "RoadLog.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "vaultclient/VaultClient.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <iostream>
#include <set>

namespace {

using stationtest::busProperty;
using stationtest::fileText;
using stationtest::inLocalRun;
using stationtest::stationSource;
using stationroad::isOcpp16;

// The transactions the CSMS was told of, and the energy of the one it ended: 1.6 from meterStart
// to meterStop (whole Wh), 2.0.1 from the Started event's register to the Ended event's.
struct CsmsTransactions
{
    std::set<QString> ids;
    bool ended = false;
    double energy = -1;

    CsmsTransactions(const QString& log, bool ocpp16)
    {
        double first = -1;
        for (const stationroad::Call& call : stationroad::CsmsLog(log).calls) {
            const QString& action = call.action;
            const QJsonObject& payload = call.payload;
            if (ocpp16 && action == QLatin1String("StartTransaction")) {
                ids.insert(payload.value(QStringLiteral("idTag")).toString() + QLatin1Char('@')
                           + payload.value(QStringLiteral("timestamp")).toString());
                first = payload.value(QStringLiteral("meterStart")).toDouble();
            } else if (ocpp16 && action == QLatin1String("StopTransaction")) {
                ended = true;
                energy = payload.value(QStringLiteral("meterStop")).toDouble() - first;
            } else if (!ocpp16 && action == QLatin1String("TransactionEvent")) {
                ids.insert(payload.value(QStringLiteral("transactionInfo")).toObject().value(QStringLiteral("transactionId")).toString());
                const QList<double> wh = stationroad::CsmsLog::energyOf(call);
                const QString type = payload.value(QStringLiteral("eventType")).toString();
                if (type == QLatin1String("Started") && !wh.isEmpty())
                    first = *std::min_element(wh.begin(), wh.end());
                if (type == QLatin1String("Ended")) {
                    ended = true;
                    if (!wh.isEmpty())
                        energy = *std::max_element(wh.begin(), wh.end()) - first;
                }
            }
        }
    }
};

// The pid of the bus name's owner, taken only when it is a descendant of the run's own process.
pid_t ownedBy(const QString& bus, const QString& name, pid_t ancestor)
{
    const QString status = stationtest::commandOutput(QStringLiteral("busctl"), {QStringLiteral("--address=") + bus, QStringLiteral("status"), name});
    const pid_t pid = QRegularExpression(QStringLiteral("^PID=(\\d+)$"), QRegularExpression::MultilineOption).match(status).captured(1).toInt();
    for (pid_t p = pid; p > 1;) {
        if (p == ancestor)
            return pid;
        const QString stat = fileText(QStringLiteral("/proc/%1/stat").arg(p));
        p = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).section(QLatin1Char(' '), 1, 1).toInt();
    }
    return 0;
}

class StationProviderRestart : public ::testing::TestWithParam<const char*>
{
};

TEST_P(StationProviderRestart, AChargeThroughAProviderDaemonKillIsOneHistoryLine)
{
    const bool ocpp16 = isOcpp16(GetParam());
    stationtest::LocalRun station({QStringLiteral("--ocpp-version"), QLatin1String(GetParam())});
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    const QString root = station.root;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const QString historyPath = root + QStringLiteral("/media/statistic/csv/history_v2.csv");

    const QDateTime plugged = QDateTime::currentDateTimeUtc().addSecs(-1);
    stationtest::DaemonRunner plugIn(QStringLiteral("bash"),
                                     {stationSource() + QStringLiteral("/scripts/station.sh"), QStringLiteral("plug-in"), QStringLiteral("--root"),
                                      root, QStringLiteral("--charge-seconds"), QStringLiteral("40")});
    ASSERT_TRUE(plugIn.start());

    // Killed once the running session was kept twice (10 s apart): 20 s into the charge.
    QDBusConnection bus = QDBusConnection::connectToBus(station.bus, QStringLiteral("provider-restart-vault"));
    {
        PersistencyDbusInterface proxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus);
        cBusLink link(proxy);
        PersClient::VaultClient vault(link);
        ASSERT_TRUE(stationtest::waitFor([&] { return vault.registerApp(QStringLiteral("Saltmarsh")); }, 20000));
        QSet<QString> keptLines;
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                QString line;
                if (vault.read(QStringLiteral("tempChargingSession"), line, QString()) && line.section(QLatin1Char(';'), 4, 4).toDouble() > 0)
                    keptLines.insert(line);
                return keptLines.size() >= 2 || !plugIn.isRunning();
            },
            150000))
            << plugIn.output().toStdString();
        ASSERT_TRUE(plugIn.isRunning()) << plugIn.output().toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("provider-restart-vault"));
    const pid_t saltmarsh = ownedBy(station.bus, QStringLiteral("de.tolvik.Saltmarsh"), station.process.pid());
    ASSERT_GT(saltmarsh, 0) << "no Saltmarsh of this run owns its name";
    const int restarts = station.process.output().count(QLatin1String("station: Saltmarsh runs again"));
    const QDateTime killed = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(stationtest::HeldProcess::childOf(station.process.pid(), saltmarsh).signal(SIGKILL));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return station.process.output().count(QLatin1String("station: Saltmarsh runs again")) > restarts; }, 60000))
        << station.process.output().toStdString();
    std::cout << "Saltmarsh killed " << plugged.secsTo(killed) << " s after the plug-in and started again" << std::endl;
    EXPECT_EQ(plugIn.waitForExit(150000), 0) << plugIn.output().toStdString();

    // The CSMS's one transaction, ended.
    ASSERT_TRUE(stationtest::waitFor([&] { return CsmsTransactions(fileText(csmsLog), ocpp16).ended; }, 30000));
    const CsmsTransactions csms(fileText(csmsLog), ocpp16);
    EXPECT_EQ(csms.ids.size(), 1u);
    ASSERT_GT(csms.energy, 0);

    // One line in the history file: the start before the kill, the CSMS's energy.
    QString history;
    ASSERT_TRUE(stationtest::waitFor([&] { return (history = fileText(historyPath)).count(QLatin1Char('\n')) >= 2; }, 15000))
        << history.toStdString();
    const QStringList lines = history.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << history.toStdString();
    const QStringList line = lines[1].split(QLatin1Char(';'));
    ASSERT_EQ(line.size(), 12) << history.toStdString();
    const QDateTime start = QDateTime::fromString(QString(line[1]).remove(QLatin1Char('"')), Qt::ISODate);
    EXPECT_TRUE(start >= plugged && start < killed) << line[1].toStdString() << ", killed at " << killed.toString(Qt::ISODate).toStdString();
    const double energy = line[4].toDouble();
    EXPECT_NEAR(energy, csms.energy, 1.5) << history.toStdString();
    const double secc = busProperty(station.bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"),
                                    QStringLiteral("propSessionEnergy")).toDouble();
    EXPECT_NEAR(energy, secc, 0.05) << "the SECC's session energy";
    EXPECT_EQ(line[6], QStringLiteral("\"RFID\"")) << history.toStdString();

    // The REST statistic: that session alone, with the line's start and energy.
    QJsonArray statistic;
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            statistic = QJsonDocument::fromJson(inLocalRun(root, {QStringLiteral("curl"), QStringLiteral("-s"),
                                                                  QStringLiteral("http://127.0.0.1:5003/api/v2/charging/statistic")})
                                                    .toUtf8())
                            .array();
            return !statistic.isEmpty();
        },
        15000));
    ASSERT_EQ(statistic.size(), 1) << QJsonDocument(statistic).toJson().toStdString();
    const QJsonObject entry = statistic[0].toObject();
    EXPECT_NEAR(entry.value(QStringLiteral("energyConsumption")).toDouble(), energy, 1e-9) << QJsonDocument(entry).toJson().toStdString();
    EXPECT_EQ(QDateTime::fromString(entry.value(QStringLiteral("startDateTime")).toString(), Qt::ISODate), start)
        << QJsonDocument(entry).toJson().toStdString();

    // The export: the file's header and its one line.
    const QString exported = inLocalRun(root, {QStringLiteral("curl"), QStringLiteral("-s"),
                                               QStringLiteral("http://127.0.0.1:5003/api/v2/charging/statistic/export")});
    EXPECT_EQ(exported.trimmed(), history.trimmed());
}

INSTANTIATE_TEST_SUITE_P(V201, StationProviderRestart, ::testing::Values("2.0.1"));
INSTANTIATE_TEST_SUITE_P(V16, StationProviderRestart, ::testing::Values("1.6"));

} // namespace
