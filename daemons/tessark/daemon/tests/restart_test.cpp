// The built daemon killed (SIGKILL) in the middle of a transaction and started again, with the
// stop code that the station's supervisor leaves in the status file: after a daemon restart the
// vehicle's transaction goes on as one until the vehicle leaves, after a power-up it is ended
// at once; the CSMS sees the event numbers without a gap either way.

#include "BootedStation.h"

#include "stationtest/Wait.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

struct TxEvent
{
    QString type;
    long long seqNo;
    QString transactionId;
    QString trigger;
};

struct StopCase
{
    const char* name;
    const char* code;
    bool continues;
};

class DaemonRestart : public ::testing::TestWithParam<StopCase>
{
protected:
    static void writeStatus(const char* content)
    {
        QFile file(station::qpath(QStringLiteral("/run/OCPP2.status")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The vehicle's state as the SECC daemon reports it (3: communication established).
    static bool vehicle(boottest::BootedStation& station, int state)
    {
        const QString scc = QStringLiteral("de.tolvik.SCC");
        return station.peers.setProperty(scc, QStringLiteral("ChargeState"), state)
               && station.peers.emitSignal(scc, QStringLiteral("chargingStateChanged"), {state});
    }

    // The station's TransactionEvents as the CSMS saw them so far. A queued event whose answer
    // the killed daemon never read comes again after the restart: the same line once more,
    // which the CSMS tells by its seqNo; it is counted once.
    static std::vector<TxEvent> events(boottest::BootedStation& station, const QString& identity)
    {
        std::vector<TxEvent> out;
        const QString lead = identity + QStringLiteral(" TX ");
        QStringList seen;
        for (const QString& line : station.csms.lines()) {
            if (!line.startsWith(lead) || seen.contains(line))
                continue;
            seen << line;
            const QStringList f = line.mid(lead.size()).split(QLatin1Char(' '));
            if (f.size() == 4)
                out.push_back({f[0], f[1].toLongLong(), f[2], f[3]});
        }
        return out;
    }

    static QString dump(const std::vector<TxEvent>& events)
    {
        QStringList lines;
        for (const TxEvent& e : events)
            lines << QStringLiteral("%1 %2 %3 %4").arg(e.type).arg(e.seqNo).arg(e.transactionId, e.trigger);
        return lines.join(QLatin1Char('\n'));
    }
};

TEST_P(DaemonRestart, KilledMidTransaction)
{
    const StopCase& c = GetParam();
    const QString identity = QStringLiteral("accept-60-restart%1").arg(QLatin1String(c.name));
    boottest::BootedStation station(identity);
    // Each case from empty stores: no queued message or transaction of another case.
    station.clearStores();
    ASSERT_TRUE(station.startPeers()) << qPrintable(station.error);
    writeStatus("0\n");
    ASSERT_TRUE(station.startDaemon()) << qPrintable(station.error);
    ASSERT_FALSE(station.csmsLine("BOOT ").isEmpty()) << qPrintable(station.daemon->output());

    // Plugged in once the daemon reads the SECC daemon (a signal before that is not seen; the
    // same state again changes nothing).
    ASSERT_FALSE(station.csmsLine("STATUS ").isEmpty()) << qPrintable(station.daemon->output());
    QString started;
    for (int attempt = 0; attempt < 10 && started.isEmpty(); ++attempt) {
        ASSERT_TRUE(vehicle(station, 3)) << qPrintable(station.peers.lastError());
        started = station.csmsLine("TX Started ", 2000);
    }
    ASSERT_FALSE(started.isEmpty()) << qPrintable(station.daemon->output());
    const QString first = events(station, identity).front().transactionId;

    // Killed: nothing of the daemon's own shutdown runs. The supervisor leaves its stop code.
    station.daemon->terminate(SIGKILL);
    writeStatus(c.code);
    ASSERT_TRUE(station.startDaemon()) << qPrintable(station.error);
    ASSERT_FALSE(station.csmsLine("BOOT ").isEmpty()) << qPrintable(station.daemon->output());
    if (c.continues) {
        // The vehicle leaves: the transaction it started before the restart ends.
        ASSERT_TRUE(vehicle(station, 0)) << qPrintable(station.peers.lastError());
    }
    // After a power-up the earlier transaction is ended at once.
    ASSERT_FALSE(station.csmsLine("TX Ended ").isEmpty()) << qPrintable(dump(events(station, identity)));

    const std::vector<TxEvent> seen = events(station, identity);
    const QString all = dump(seen);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].seqNo, seen[i - 1].seqNo + 1) << qPrintable(all);
    std::vector<QString> ids;
    for (const TxEvent& e : seen) {
        if (std::find(ids.begin(), ids.end(), e.transactionId) == ids.end())
            ids.push_back(e.transactionId);
    }
    const auto abnormal = std::count_if(seen.begin(), seen.end(),
                                        [](const TxEvent& e) { return e.trigger == QLatin1String("AbnormalCondition"); });
    EXPECT_EQ(ids, std::vector<QString>{first}) << qPrintable(all);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const TxEvent& e) { return e.type == QLatin1String("Started"); }), 1)
        << qPrintable(all);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const TxEvent& e) { return e.type == QLatin1String("Ended"); }), 1)
        << qPrintable(all);
    EXPECT_EQ(abnormal, c.continues ? 0 : 1) << qPrintable(all);
    const QStringList failures = station.csmsFailures();
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));
    EXPECT_EQ(station.daemon->terminate(SIGTERM), 0) << qPrintable(station.daemon->output());
}

// 6 watchdog, 9 service restart, 11 application reset: the daemon alone stopped. 0: power-up.
INSTANTIATE_TEST_SUITE_P(StopCodes, DaemonRestart,
                         ::testing::Values(StopCase{"Watchdog", "6\n", true}, StopCase{"ServiceRestart", "9\n", true},
                                           StopCase{"ApplicationReset", "11\n", true},
                                           StopCase{"PowerUp", "0\n", false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
