#pragma once

// What the road tests of the local run share: the local run started and stopped, its daemons
// killed and started again, and the strict CSMS's log read call by call.

#include "stationtest/DaemonRunner.h"
#include "stationtest/LocalRunRoot.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace stationroad {

inline QStringList stationArguments(const QStringList& extra)
{
    const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
    const QStringList options{QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                              QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR"))};
    // The run's options go right after its command word: the words after enter's command are
    // that command's own.
    const bool command = !extra.isEmpty() && (extra[0] == QLatin1String("plug-in") || extra[0] == QLatin1String("enter"));
    if (!command)
        return QStringList{source + QStringLiteral("/scripts/station.sh")} + extra + options;
    return QStringList{source + QStringLiteral("/scripts/station.sh"), extra[0]} + options + extra.mid(1);
}

// The plug-in command of the local run at the root: a vehicle that charges for the seconds given.
inline QStringList plugInArguments(const QString& root, const QString& seconds, const QStringList& options = {})
{
    return stationArguments(QStringList{QStringLiteral("plug-in"), QStringLiteral("--root"), root,
                                        QStringLiteral("--charge-seconds"), seconds}
                            + options);
}

inline QString text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The daemons of the local run, in start-up order: their program names and the bus names
// each takes ("-" for none).
inline std::vector<std::pair<QString, QString>> stationDaemonLines()
{
    const QString processes =
        text(QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/platform/station/processes.txt"));
    const QRegularExpression daemonLine(QStringLiteral("^daemons/\\S+/(\\S+) (\\S+)"), QRegularExpression::MultilineOption);
    std::vector<std::pair<QString, QString>> lines;
    for (auto it = daemonLine.globalMatch(processes); it.hasNext();) {
        const QRegularExpressionMatch line = it.next();
        lines.emplace_back(line.captured(1), line.captured(2));
    }
    return lines;
}

// Whether the local run, whose output this is, watches the daemon take its bus names when it
// starts it again: only names it listed at its start count (of the two OCPP daemons only the
// one of the road's version takes its name).
inline bool watchesBusNames(const QString& stationOutput, const QString& daemon)
{
    const QRegularExpressionMatch listed =
        QRegularExpression(QStringLiteral("^station: started \\d+ processes; their bus names: (.*)$"),
                           QRegularExpression::MultilineOption)
            .match(stationOutput);
    const QStringList watched = listed.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const auto& line : stationDaemonLines())
        if (line.first == daemon)
            for (const QString& name : line.second.split(QLatin1Char(',')))
                if (watched.contains(name))
                    return true;
    return false;
}

// SIGKILL of a daemon of the local run, which starts it again: back once it has taken its bus
// names, or once it has been started again where it has none the run watches.
// Kills the daemon with SIGKILL; the check it gives tells once the local run has started it
// again (an empty check: the kill failed).
inline std::function<bool()> killForRestart(const stationtest::DaemonRunner& station, const QString& root, const QString& daemon)
{
    const pid_t pid = text(root + QStringLiteral("/run/%1.pid").arg(daemon)).trimmed().toInt();
    EXPECT_GT(pid, 0) << daemon.toStdString();
    const QString again = watchesBusNames(station.output(), daemon)
                              ? QStringLiteral("station: %1 runs again").arg(daemon)
                              : QStringLiteral("station: %1 ended (status 137), starting it again").arg(daemon);
    const int before = station.output().count(again);
    // Held as the run's child: the pid file may name a process that has ended.
    if (pid <= 0 || !stationtest::HeldProcess::childOf(station.pid(), pid).signal(SIGKILL)) {
        ADD_FAILURE() << "could not kill " << daemon.toStdString();
        return {};
    }
    return [&station, again, before] { return station.output().count(again) > before; };
}

inline void killAndAwaitRestart(const stationtest::DaemonRunner& station, const QString& root, const QString& daemon)
{
    const std::function<bool()> back = killForRestart(station, root, daemon);
    ASSERT_TRUE(back) << daemon.toStdString();
    EXPECT_TRUE(stationtest::waitFor(back, 60000)) << station.output().toStdString();
}

// One call of the station as the CSMS logged it, with the CSMS's answer when it gave one.
struct Call
{
    int connection = 0;  // how many connections the station had opened when it came
    int line = 0;        // its line in the log
    QDateTime received;  // when the CSMS logged it
    QString action;
    QString messageId;
    QJsonObject payload;
    QJsonObject answer;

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
    QString text(const char* key) const { return payload.value(QLatin1String(key)).toString(); }
    int number(const char* key) const { return payload.value(QLatin1String(key)).toInt(-1); }
};

// The CSMS log: "<time> <identity> in|out <frame>", "... CONNECT <protocol>", "... VIOLATION ...".
struct CsmsLog
{
    std::vector<Call> calls;
    QStringList violations;
    // CALLs of the station that came while an earlier one of its connection was unanswered.
    QStringList overlapping;
    int connections = 0;
    int lines = 0;

    explicit CsmsLog(const QString& content)
    {
        std::map<QString, size_t> open;  // calls of the current connection waiting for their answer
        for (const QString& line : content.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            ++lines;
            const QStringList fields = line.split(QLatin1Char(' '));
            if (fields.size() < 4)
                continue;
            if (fields[2] == QLatin1String("CONNECT")) {
                ++connections;
                open.clear();
            }
            if (fields[2] == QLatin1String("VIOLATION"))
                violations << line;
            const QJsonArray frame = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 3).toUtf8()).array();
            if (fields[2] == QLatin1String("in") && frame.size() == 4 && frame[0].toInt() == 2) {
                if (!open.empty())
                    overlapping << line;
                open[frame[1].toString()] = calls.size();
                calls.push_back({connections, lines, QDateTime::fromString(fields[0], Qt::ISODateWithMs), frame[2].toString(),
                                 frame[1].toString(), frame[3].toObject(), {}});
            } else if (fields[2] == QLatin1String("out") && frame.size() == 3 && frame[0].toInt() == 3) {
                const auto it = open.find(frame[1].toString());
                if (it != open.end()) {
                    calls[it->second].answer = frame[2].toObject();
                    open.erase(it);
                }
            } else if (fields[2] == QLatin1String("out") && frame.size() >= 4 && frame[0].toInt() == 4) {
                open.erase(frame[1].toString());
            }
        }
    }
    std::vector<const Call*> of(const QString& action) const
    {
        std::vector<const Call*> found;
        for (const Call& c : calls)
            if (c.action == action)
                found.push_back(&c);
        return found;
    }
    // The unsigned energy register's samples of every call of the action, in order (the
    // register is the measurand a sampled value names by default).
    QList<double> energy(const QString& action) const
    {
        QList<double> values;
        for (const Call* c : of(action))
            values << energyOf(*c);
        return values;
    }
    static QList<double> energyOf(const Call& c)
    {
        QList<double> values;
        for (const QJsonValue& meterValue : c.payload.value(QStringLiteral("meterValue")).toArray())
            for (const QJsonValue& value : meterValue.toObject().value(QStringLiteral("sampledValue")).toArray()) {
                const QJsonObject sample = value.toObject();
                if (sample.value(QStringLiteral("measurand")).toString(QStringLiteral("Energy.Active.Import.Register"))
                        == QLatin1String("Energy.Active.Import.Register")
                    && sample.value(QStringLiteral("format")).toString() != QLatin1String("SignedData"))
                    values << sample.value(QStringLiteral("value")).toVariant().toDouble();
            }
        return values;
    }
    bool hasEvent(const QString& eventType) const
    {
        return std::any_of(calls.begin(), calls.end(), [&](const Call& c) {
            return c.action == QLatin1String("TransactionEvent") && c.eventType() == eventType;
        });
    }
    // A StatusNotification of the connector status after the given line (the key is "status"
    // in OCPP 1.6, "connectorStatus" in 2.0.1).
    bool hasStatusAfter(const QString& status, int line) const
    {
        for (const Call* c : of(QStringLiteral("StatusNotification")))
            if (c->line > line && (c->text("status") == status || c->text("connectorStatus") == status))
                return true;
        return false;
    }
};

inline bool isOcpp16(const char* version)
{
    return QLatin1String(version) == QLatin1String("1.6");
}

// The local run of the OCPP version, started and running; it is stopped at the end, and its
// scratch root removed unless the test failed: then the root stays, with the run's own output
// beside its logs, and its path is printed.
struct RunningStation
{
    explicit RunningStation(const char* version)
        : runner(QStringLiteral("bash"), stationArguments({QStringLiteral("--ocpp-version"), QLatin1String(version)}))
    {
        runner.addEnvironment(QStringLiteral("STATION_KEEP_ROOT=1"));
    }
    ~RunningStation()
    {
        // Also after a failed assertion: SIGTERM lets the local run stop what it started (the
        // runner's own SIGKILL would leave the daemons running).
        if (runner.isRunning())
            runner.terminate(SIGTERM, 30000);
        stationtest::endLocalRunRoot(root, runner.output());
    }
    // Until the run says it is running, or (`untilRunning` false) only until its root exists, as
    // a driver who plugs in while the station still starts.
    void start(bool untilRunning = true)
    {
        ASSERT_TRUE(runner.start());
        const QRegularExpression rootLine(QStringLiteral("station: root (\\S+)"));
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                if (untilRunning)
                    return runner.output().contains(QLatin1String("station: running"));
                const QString found = rootLine.match(runner.output()).captured(1);
                return !found.isEmpty() && QFile::exists(found + QStringLiteral("/run/station.start"));
            },
            60000))
            << runner.output().toStdString();
        root = rootLine.match(runner.output()).captured(1);
        ASSERT_FALSE(root.isEmpty());
        bus = QRegularExpression(QStringLiteral("station: bus address (\\S+)")).match(runner.output()).captured(1);
    }

    stationtest::DaemonRunner runner;
    QString root;
    QString bus;
};

// The CSMS log from the given line on (1-based), so that one vehicle's calls are read alone.
inline QString linesFrom(const QString& content, int from)
{
    return content.split(QLatin1Char('\n')).mid(from - 1).join(QLatin1Char('\n'));
}

// The lines from line `from` on, less a call the CSMS had before it, frame for frame, and its
// answer: an OCPP daemon killed after the answer came but before it had forgotten the message
// sends it again after its restart.
inline QString newLinesFrom(const QString& content, int from)
{
    const QStringList lines = content.split(QLatin1Char('\n'));
    const QRegularExpression call(QStringLiteral(" in (\\[2,\"([^\"]+)\".*)$"));
    const QRegularExpression answer(QStringLiteral(" out \\[[34],\"([^\"]+)\""));
    std::set<QString> earlier;
    for (const QString& line : lines.mid(0, from - 1))
        if (const auto match = call.match(line); match.hasMatch())
            earlier.insert(match.captured(1));
    std::set<QString> repeated;
    QStringList kept;
    for (const QString& line : lines.mid(from - 1)) {
        if (const auto match = call.match(line); match.hasMatch() && earlier.count(match.captured(1)) != 0) {
            repeated.insert(match.captured(2));
            continue;
        }
        if (const auto match = answer.match(line); match.hasMatch() && repeated.erase(match.captured(1)) != 0)
            continue;
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

// The session's energy in the plug-in command's status lines: those while the vehicle drew
// current, then the last line's (after the unplug).
struct SessionEnergy
{
    QList<double> whileCharging;
    double atEnd = 0;
};
inline SessionEnergy sessionEnergy(const QString& output)
{
    SessionEnergy energy;
    const QRegularExpression status(QStringLiteral("^plug-in: \\S+ +\\| +([0-9.]+) A \\| +[0-9.]+ Wh \\(session +(-?[0-9.]+) Wh\\)"),
                                    QRegularExpression::MultilineOption);
    for (auto it = status.globalMatch(output); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(1).toDouble() > 0)
            energy.whileCharging << match.captured(2).toDouble();
        energy.atEnd = match.captured(2).toDouble();
    }
    return energy;
}

// One vehicle of the row and how it meets the station.
struct Vehicle
{
    const char* what;
    QStringList options;
    bool iso15118;  // SLAC and an ISO 15118-2 session; else the control pilot only
};

// One transaction of this vehicle at the CSMS, started, metered and ended, with the register
// higher at its end than at its start.
inline void checkOneTransaction(const CsmsLog& log, bool ocpp16)
{
    if (ocpp16) {
        const std::vector<const Call*> starts = log.of(QStringLiteral("StartTransaction"));
        const std::vector<const Call*> stops = log.of(QStringLiteral("StopTransaction"));
        ASSERT_EQ(starts.size(), 1u);
        ASSERT_EQ(stops.size(), 1u);
        const int transactionId = starts.front()->answer.value(QStringLiteral("transactionId")).toInt(-1);
        ASSERT_GE(transactionId, 0) << "the start was not answered";
        EXPECT_EQ(stops.front()->number("transactionId"), transactionId);
        EXPECT_GT(stops.front()->number("meterStop"), starts.front()->number("meterStart"));
        for (const Call* m : log.of(QStringLiteral("MeterValues")))
            EXPECT_EQ(m->number("transactionId"), transactionId) << "line " << m->line;
        return;
    }
    const std::vector<const Call*> events = log.of(QStringLiteral("TransactionEvent"));
    ASSERT_FALSE(events.empty());
    std::set<QString> transactions;
    for (const Call* e : events)
        transactions.insert(e->transactionId());
    EXPECT_EQ(transactions.size(), 1u);
    EXPECT_EQ(events.front()->eventType(), QStringLiteral("Started"));
    EXPECT_EQ(events.back()->eventType(), QStringLiteral("Ended"));
    // The register at the end above the one at the start.
    const QList<double> started = CsmsLog::energyOf(*events.front());
    const QList<double> ended = CsmsLog::energyOf(*events.back());
    ASSERT_FALSE(started.isEmpty());
    ASSERT_FALSE(ended.isEmpty());
    EXPECT_GT(*std::max_element(ended.begin(), ended.end()), *std::min_element(started.begin(), started.end()));
}

// The vehicle's transaction has ended at the CSMS: its Ended event (2.0.1), or its
// StopTransaction and then Available (1.6), where the daemon may send Available after the
// StopTransaction it queued.
inline bool transactionEnded(const CsmsLog& log, bool ocpp16)
{
    if (!ocpp16)
        return log.hasEvent(QStringLiteral("Ended"));
    const std::vector<const Call*> stops = log.of(QStringLiteral("StopTransaction"));
    return !stops.empty() && log.hasStatusAfter(QStringLiteral("Available"), stops.front()->line);
}

// Faultwarden's codes as a user of the run's bus reads them: {"active_dtcs": [...],
// "passive_dtcs": [...]} (passive: kept in the fault memory); empty when it does not answer.
inline QJsonObject troubleCodeLists(const QString& bus)
{
    stationtest::DaemonRunner busctl(QStringLiteral("busctl"),
                                     {QStringLiteral("--address=") + bus, QStringLiteral("--json=short"), QStringLiteral("call"),
                                      QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"),
                                      QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("GetDTCs")});
    if (!busctl.start() || busctl.waitForExit(20000) != 0)
        return {};
    const QJsonArray data = QJsonDocument::fromJson(busctl.output().toUtf8()).object().value(QLatin1String("data")).toArray();
    return QJsonDocument::fromJson(data.at(0).toString().toUtf8()).object();
}

} // namespace stationroad
