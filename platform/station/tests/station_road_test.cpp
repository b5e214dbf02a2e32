// The charging road end to end, as a user drives it: the local run (scripts/station.sh) with
// the real persistency, trouble-code, co-processor, SECC and OCPP daemons, then its plug-in
// command (pev for SLAC, the EV simulator for the ISO 15118-2 session, a card for EIM) against
// the strict CSMS. The OCPP daemon is killed with SIGKILL mid-session and started again by the
// local run; every transaction event must still reach the CSMS once, apart from re-sends of
// events it had not confirmed. SIGTERM then ends every daemon.

#include "stationtest/DaemonRunner.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <set>

namespace {

QStringList stationArguments(const QStringList& extra)
{
    const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
    return QStringList{source + QStringLiteral("/scripts/station.sh")} + extra
           + QStringList{QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                         QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR"))};
}

QString text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One transaction event as the CSMS logged it.
struct Event
{
    int connection = 0;  // how many connections the station had opened when it came
    int line = 0;        // its line in the log
    QString messageId;
    QJsonObject payload;
    bool hasSamples() const
    {
        for (const QJsonValue& meterValue : payload.value(QStringLiteral("meterValue")).toArray())
            if (!meterValue.toObject().value(QStringLiteral("sampledValue")).toArray().isEmpty())
                return true;
        return false;
    }
    QString eventType() const { return payload.value(QStringLiteral("eventType")).toString(); }
    int seqNo() const { return payload.value(QStringLiteral("seqNo")).toInt(-1); }
    QString transactionId() const
    {
        return payload.value(QStringLiteral("transactionInfo")).toObject().value(QStringLiteral("transactionId")).toString();
    }
};

// The CSMS log: "<time> <identity> in|out <frame>", "... CONNECT <protocol>", "... VIOLATION ...".
struct CsmsLog
{
    std::vector<Event> events;
    QStringList violations;
    int connections = 0;
    int lines = 0;

    explicit CsmsLog(const QString& content)
    {
        for (const QString& line : content.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            ++lines;
            const QStringList fields = line.split(QLatin1Char(' '));
            if (fields.size() < 4)
                continue;
            if (fields[2] == QLatin1String("CONNECT"))
                ++connections;
            if (fields[2] == QLatin1String("VIOLATION"))
                violations << line;
            if (fields[2] != QLatin1String("in"))
                continue;
            const QJsonArray frame =
                QJsonDocument::fromJson(line.section(QLatin1Char(' '), 3).toUtf8()).array();
            if (frame.size() == 4 && frame[0].toInt() == 2 && frame[2].toString() == QLatin1String("TransactionEvent"))
                events.push_back({connections, lines, frame[1].toString(), frame[3].toObject()});
        }
    }
    // The energy register's samples of every event, in order.
    QList<double> energy() const
    {
        QList<double> values;
        for (const Event& e : events)
            for (const QJsonValue& meterValue : e.payload.value(QStringLiteral("meterValue")).toArray())
                for (const QJsonValue& sample : meterValue.toObject().value(QStringLiteral("sampledValue")).toArray())
                    if (sample.toObject().value(QStringLiteral("measurand")).toString(QStringLiteral("Energy.Active.Import.Register"))
                        == QLatin1String("Energy.Active.Import.Register"))
                        values << sample.toObject().value(QStringLiteral("value")).toDouble();
        return values;
    }
    bool has(const QString& eventType) const
    {
        return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.eventType() == eventType; });
    }
};

// The OCPP version the station speaks: the daemon of that version connects to the CSMS.
class StationRoad : public ::testing::TestWithParam<const char*>
{
protected:
    static QString daemon()
    {
        return QLatin1String(GetParam()) == QLatin1String("1.6") ? QStringLiteral("Olvedo") : QStringLiteral("Tessark");
    }
};

TEST_P(StationRoad, ACarChargesAndTheCsmsSeesTheWholeTransactionThroughAnOcppDaemonKill)
{
    stationtest::DaemonRunner station(QStringLiteral("bash"),
                                      stationArguments({QStringLiteral("--ocpp-version"), QLatin1String(GetParam())}));
    station.addEnvironment(QStringLiteral("STATION_KEEP_ROOT=1"));
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return station.output().contains(QLatin1String("station: running")); }, 30000))
        << station.output().toStdString();
    const QString root =
        QRegularExpression(QStringLiteral("station: root (\\S+)")).match(station.output()).captured(1);
    ASSERT_FALSE(root.isEmpty());
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const auto csms = [&] { return CsmsLog(text(csmsLog)); };
    struct Cleanup
    {
        QString root;
        ~Cleanup() { QDir(root).removeRecursively(); }
    } cleanup{root};

    // Registered at the CSMS, the connector available.
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            const QString log = text(csmsLog);
            return log.contains(QLatin1String("\"BootNotification\"")) && log.contains(QLatin1String("\"Available\""));
        },
        20000))
        << text(csmsLog).toStdString();

    stationtest::DaemonRunner plugIn(QStringLiteral("bash"),
                                     stationArguments({QStringLiteral("plug-in"), QStringLiteral("--root"), root,
                                                       QStringLiteral("--charge-seconds"), QStringLiteral("6")}));
    ASSERT_TRUE(plugIn.start());

    // Mid-session: once the CSMS has seen the energy rise, the OCPP daemon dies without warning.
    const bool metered = stationtest::waitFor(
        [&] {
            const QList<double> energy = csms().energy();
            return energy.size() >= 2 && energy.last() > energy.first();
        },
        45000);
    const int connectionsBefore = csms().connections;
    const pid_t ocpp = text(root + QStringLiteral("/run/%1.pid").arg(daemon())).trimmed().toInt();
    ASSERT_TRUE(metered) << plugIn.output().toStdString() << text(csmsLog).toStdString();
    ASSERT_GT(ocpp, 0);
    ASSERT_EQ(::kill(ocpp, SIGKILL), 0);
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return station.output().contains(QStringLiteral("station: %1 ended (status 137), starting it again").arg(daemon())); },
        5000))
        << station.output().toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return csms().connections > connectionsBefore; }, 30000));

    const int plugInStatus = plugIn.waitForExit(60000);
    const QString plugInOutput = plugIn.output();
    EXPECT_EQ(plugInStatus, 0) << plugInOutput.toStdString() << text(root + QStringLiteral("/run/evsim.out")).toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return csms().has(QStringLiteral("Ended")); }, 15000));

    // SLAC matched with Debian's vehicle emulator.
    EXPECT_TRUE(text(root + QStringLiteral("/run/pev.out")).contains(QLatin1String("CM_SLAC_MATCH.CNF")));

    // The vehicle's session: power delivery started, the vehicle closed S2 and asked for its
    // charging status until it stopped, and the session ended in order.
    const QString evsim = text(root + QStringLiteral("/run/evsim.out"));
    for (const char* step : {"^evsim: CP state C$", "^evsim: PowerDeliveryRes OK start$",
                             "^evsim: ChargingStatusRes OK .*notification=None$", "^evsim: PowerDeliveryRes OK stop$",
                             "^evsim: SessionStopRes OK$", "^evsim: session complete$"})
        EXPECT_TRUE(QRegularExpression(QLatin1String(step), QRegularExpression::MultilineOption).match(evsim).hasMatch())
            << step << "\n" << evsim.toStdString();

    // State C reached the power board: the vehicle drew current there and the energy meter's
    // register rose with it while the station reported charging.
    QList<double> charging;
    const QRegularExpression status(QStringLiteral("^plug-in: charging +\\| +([0-9.]+) A \\| +([0-9.]+) Wh"),
                                    QRegularExpression::MultilineOption);
    for (auto it = status.globalMatch(plugInOutput); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(1).toDouble() > 0)
            charging << match.captured(2).toDouble();
    }
    ASSERT_GE(charging.size(), 2) << plugInOutput.toStdString();
    EXPECT_GT(charging.last(), charging.first()) << plugInOutput.toStdString();

    // At the strict CSMS: one transaction, started, metered, ended; nothing lost, nothing
    // repeated but the re-sends of what the killed daemon had not had confirmed.
    const CsmsLog log = csms();
    EXPECT_TRUE(log.violations.isEmpty()) << log.violations.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front().eventType(), QStringLiteral("Started"));
    EXPECT_TRUE(std::any_of(log.events.begin(), log.events.end(), [](const Event& e) {
        return e.eventType() == QLatin1String("Updated") && e.hasSamples();
    })) << "no metered update";
    const QList<double> energy = log.energy();
    ASSERT_GE(energy.size(), 2);
    EXPECT_GT(energy.last(), energy.first()) << "the CSMS saw no energy\n" << text(csmsLog).toStdString();
    EXPECT_EQ(log.events.back().eventType(), QStringLiteral("Ended"));
    std::set<QString> transactions;
    std::map<int, std::vector<const Event*>> bySeqNo;
    int lastFirstSeen = -1;
    for (const Event& e : log.events) {
        transactions.insert(e.transactionId());
        if (bySeqNo[e.seqNo()].empty()) {
            EXPECT_GT(e.seqNo(), lastFirstSeen) << "out of order at line " << e.line;
            lastFirstSeen = e.seqNo();
        }
        bySeqNo[e.seqNo()].push_back(&e);
    }
    EXPECT_EQ(transactions.size(), 1u);
    ASSERT_EQ(bySeqNo.begin()->first, 0);
    EXPECT_EQ(bySeqNo.rbegin()->first, int(bySeqNo.size()) - 1) << "a sequence number is missing";
    EXPECT_TRUE(std::any_of(log.events.begin(), log.events.end(),
                            [&](const Event& e) { return e.connection == connectionsBefore; }))
        << "no event before the kill";
    EXPECT_TRUE(std::any_of(log.events.begin(), log.events.end(),
                            [&](const Event& e) { return e.connection > connectionsBefore; }))
        << "no event after the kill";
    // Repeated events: sent last on the killed connection, unchanged, sent again on the next.
    std::vector<const Event*> killed;
    for (const Event& e : log.events)
        if (e.connection == connectionsBefore)
            killed.push_back(&e);
    size_t repeated = 0;
    for (const auto& [seqNo, copies] : bySeqNo) {
        ASSERT_LE(copies.size(), 2u) << "seqNo " << seqNo;
        if (copies.size() < 2)
            continue;
        ++repeated;
        EXPECT_EQ(copies[0]->connection, connectionsBefore) << "seqNo " << seqNo;
        EXPECT_EQ(copies[1]->connection, connectionsBefore + 1) << "seqNo " << seqNo;
        EXPECT_EQ(copies[0]->payload, copies[1]->payload) << "seqNo " << seqNo;
    }
    for (size_t i = 0; i < killed.size(); ++i)
        EXPECT_EQ(bySeqNo[killed[i]->seqNo()].size() == 2, i + repeated >= killed.size())
            << "only the unconfirmed tail of the killed connection repeats (seqNo " << killed[i]->seqNo() << ")";

    // SIGTERM ends every daemon of the local run with status 0, but for three built so: the
    // persistency daemon returns 1 from a normal run, the co-processor daemon and the Modbus
    // server have no handler and end by the signal.
    station.terminate(SIGTERM, 30000);
    const QString output = station.output();
    const std::map<QString, int> builtSo{{QStringLiteral("VaultKeeper"), 1},
                                         {QStringLiteral("Murrik"), 143},
                                         {QStringLiteral("fieldBridge-station"), 143}};
    const QString processes =
        text(QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/platform/station/processes.txt"));
    const QRegularExpression daemonLine(QStringLiteral("^daemons/\\S+/(\\S+) "), QRegularExpression::MultilineOption);
    int daemons = 0;
    for (auto it = daemonLine.globalMatch(processes); it.hasNext(); ++daemons) {
        const QString name = it.next().captured(1);
        const auto expected = builtSo.find(name);
        const int status = expected == builtSo.end() ? 0 : expected->second;
        EXPECT_TRUE(output.contains(QStringLiteral("station: %1 exited (status %2)\n").arg(name).arg(status)))
            << name.toStdString() << "\n" << output.toStdString();
    }
    EXPECT_GE(daemons, 10);
}

// OCPP 1.6 joins once the CSMS log is also read as StartTransaction, MeterValues and
// StopTransaction.
INSTANTIATE_TEST_SUITE_P(Ocpp, StationRoad, ::testing::Values("2.0.1"), [](const ::testing::TestParamInfo<const char*>& info) {
    return QString::fromLatin1(info.param).remove(QLatin1Char('.')).prepend(QLatin1Char('V')).toStdString();
});

} // namespace
