// An energy manager on Modbus sets a fail-safe current, runs the watchdog and falls silent: the
// SECC daemon of the local run charges at the fail-safe. A SIGKILL of the Modbus server, and its
// start again by the local run as the init system would, must never lift that current: the
// SECC's consolidated limit stays at the fail-safe until the manager writes again. A server that
// its start limit leaves down takes the manager's writes no more: the SECC's limit goes to the
// fail-safe once the watchdog's time-out has run out. Whoever restarts (the server once during
// the count, in a crash loop, the SECC, both), the fail-safe comes within the time-out counted
// from the manager's last acknowledged write, and nothing above it follows.

#include "BoardSeries.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>

namespace {

double consolidatedLimit(const QString& bus)
{
    return stationtest::busProperty(bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"),
                                    QStringLiteral("propConsolidatedMaxCurrentLimit"))
        .toDouble(-1);
}

// Milliseconds on the boot clock, which the station's daemons count the watchdog on.
qint64 bootMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Holding registers written by pymodbus in one connection, in order; the output names each
// write and whether it failed, and ends with "acked" and the boot clock's milliseconds once the
// last write was answered.
QString writeRegisters(const QString& root, const QList<QPair<int, int>>& writes)
{
    QString script = QStringLiteral(
        "import time\n"
        "from pymodbus.client import ModbusTcpClient\n"
        "c = ModbusTcpClient('127.0.0.1', port=1502)\n"
        "c.connect()\n");
    for (const auto& [address, value] : writes)
        script += QStringLiteral("print(%1, c.write_register(%1, %2, slave=1).isError())\n").arg(address).arg(value);
    script += QStringLiteral("print('acked', int(time.clock_gettime(time.CLOCK_BOOTTIME) * 1000))\n");
    return stationtest::inLocalRun(root, {QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script});
}

// The moment "acked" gives, 0 without it.
qint64 ackedAt(const QString& output)
{
    const QRegularExpressionMatch acked = QRegularExpression(QStringLiteral("acked (\\d+)")).match(output);
    return acked.hasMatch() ? acked.captured(1).toLongLong() : 0;
}

// The local run charging, and the manager's fail-safe of 6 A, watchdog of 3 s and limit of
// 16 A written once the server listens (it starts after the daemons it asks first).
class StationFailSafe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(station.start()) << station.process.output().toStdString();
        ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(station.bus) > 6; }, 30000))
            << consolidatedLimit(station.bus);
        QString wrote;
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                wrote = writeRegisters(station.root, {{262, 60}, {257, 3000}, {261, 160}});
                return wrote.contains(QLatin1String("262 False\n257 False\n261 False"));
            },
            30000))
            << wrote.toStdString();
        lastWrite = ackedAt(wrote);
        ASSERT_GT(lastWrite, 0) << wrote.toStdString();
        // From here on the SECC follows the manager: what each test looks at starts there.
        ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(station.bus) <= 16; }, 10000))
            << consolidatedLimit(station.bus);
    }

    // The program's pid as the run wrote it.
    pid_t pidOf(const char* program) const
    {
        return stationtest::fileText(station.root + QStringLiteral("/run/%1.pid").arg(QLatin1String(program))).trimmed().toInt();
    }
    // Only the run's child: between restarts a pid file names an ended process.
    bool killProgram(pid_t pid) const
    {
        return pid > 0 && stationtest::HeldProcess::childOf(station.process.pid(), pid).signal(SIGKILL);
    }
    int startsOf(const char* program) const
    {
        return station.process.output().count(QStringLiteral("station: %1 runs again").arg(QLatin1String(program)));
    }
    bool serverLeftDown() const { return station.process.output().contains(serverDown()); }
    static QRegularExpression serverDown()
    {
        return QRegularExpression(QStringLiteral("station: fieldBridge-station ended \\(status \\d+\\) after \\d+ starts .*: it stays down"));
    }
    // Killed at every start again, once it has taken its names, until the start limit leaves it down.
    bool killServerUntilItStaysDown()
    {
        int kills = 0;
        return stationtest::waitFor(
            [&] {
                if (serverLeftDown())
                    return true;
                if (kills > startsOf("fieldBridge-station"))
                    return false; // not taken its names again yet
                const pid_t server = pidOf("fieldBridge-station");
                if (killProgram(server))
                    ++kills;
                return false;
            },
            120000);
    }

    stationtest::LocalRun station;
    qint64 lastWrite = 0;
};

TEST_F(StationFailSafe, AKilledModbusServerLeavesTheSilentManagersFailSafeInForce)
{
    const QString& bus = station.bus;
    // The manager falls silent.
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 6; }, 20000)) << consolidatedLimit(bus);

    const QString pidFile = station.root + QStringLiteral("/run/fieldBridge-station.pid");
    const pid_t server = stationtest::fileText(pidFile).trimmed().toInt();
    ASSERT_GT(server, 0);
    ASSERT_TRUE(stationtest::HeldProcess::childOf(station.process.pid(), server).signal(SIGKILL));
    // Through the restart, the restarted server's first exports and its free-charging
    // supervision's first round, and 10 s more: the SECC's limit never above the fail-safe.
    QList<double> above;
    const auto heldAt6 = [&] {
        const double limit = consolidatedLimit(bus);
        if (limit != 6)
            above << limit;
    };
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            heldAt6();
            return station.process.output().contains(QLatin1String("station: fieldBridge-station runs again"));
        },
        60000))
        << station.process.output().toStdString();
    EXPECT_NE(stationtest::fileText(pidFile).trimmed().toInt(), server);
    QElapsedTimer after;
    after.start();
    stationtest::waitFor(
        [&] {
            heldAt6();
            return after.elapsed() >= 10000;
        },
        15000);
    EXPECT_TRUE(above.isEmpty()) << "the SECC's limit left 6 A: " << QString::number(above.first()).toStdString();

    // The manager's next limit is taken at once.
    const QString next = writeRegisters(station.root, {{261, 100}});
    ASSERT_TRUE(next.contains(QLatin1String("261 False"))) << next.toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 10; }, 20000)) << consolidatedLimit(bus);
}

TEST_F(StationFailSafe, AModbusServerLeftDownByItsStartLimitGivesTheFailSafeWithinItsTimeOut)
{
    const QString& bus = station.bus;

    // From now on the manager writes 16 A every second, over a new connection each time, until
    // told to stop or the run's root is gone (at most two minutes).
    const QString stop = station.root + QStringLiteral("/run/manager.stop");
    const QString loop = QStringLiteral(
                             "import os, time\n"
                             "from pymodbus.client import ModbusTcpClient\n"
                             "end = time.monotonic() + 120\n"
                             "stop = '%1'\n"
                             "while time.monotonic() < end and os.path.isdir(os.path.dirname(stop)) and not os.path.exists(stop):\n"
                             "    c = ModbusTcpClient('127.0.0.1', port=1502, timeout=1, retries=0)\n"
                             "    try:\n"
                             "        ok = c.connect() and not c.write_register(261, 160, slave=1).isError()\n"
                             "    except Exception:\n"
                             "        ok = False\n"
                             "    c.close()\n"
                             "    print('261 written' if ok else '261 refused', flush=True)\n"
                             "    time.sleep(1)\n")
                             .arg(stop);
    stationtest::DaemonRunner manager(QStringLiteral("bash"),
                                      {stationtest::stationSource() + QStringLiteral("/scripts/station.sh"), QStringLiteral("enter"),
                                       QStringLiteral("--root"), station.root, QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                                       QStringLiteral("-c"), loop});
    ASSERT_TRUE(manager.start());
    struct Stop
    {
        QString file;
        ~Stop() { QFile(file).open(QIODevice::WriteOnly); }
    } stopAtEnd{stop};
    const QString written = QStringLiteral("261 written\n");
    const QString refused = QStringLiteral("261 refused\n");
    ASSERT_TRUE(stationtest::waitFor([&] { return manager.output().count(written) >= 3; }, 20000)) << manager.output().toStdString();
    const double charging = consolidatedLimit(bus);
    EXPECT_GT(charging, 6);

    // Killed at every start again until the start limit leaves it down.
    ASSERT_TRUE(killServerUntilItStaysDown()) << station.process.output().toStdString();
    QElapsedTimer sinceDown;
    sinceDown.start();
    const int refusedBefore = manager.output().count(refused);

    // The manager's writes are refused and its watchdog runs out: the fail-safe, within 10 s.
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 6; }, 20000)) << consolidatedLimit(bus);
    EXPECT_LE(sinceDown.elapsed(), 10000);
    ASSERT_TRUE(stationtest::waitFor([&] { return manager.output().count(refused) >= refusedBefore + 2; }, 10000))
        << manager.output().toStdString();
    // And it holds while the manager goes on knocking.
    const int refusedHeld = manager.output().count(refused);
    QList<double> lifted;
    stationtest::waitFor(
        [&] {
            const double limit = consolidatedLimit(bus);
            if (limit != 6)
                lifted << limit;
            return manager.output().count(refused) >= refusedHeld + 3;
        },
        15000);
    EXPECT_TRUE(lifted.isEmpty()) << "the SECC's limit left 6 A: " << QString::number(lifted.first()).toStdString();
}

// The SECC's limit in time (boot clock), read as the test goes; unread while the SECC is away.
// A sample carries the moment its read was asked: on two loaded cores a read takes a good part
// of a second, and the value it finds held at some moment of it.
struct Samples
{
    void take(const QString& bus)
    {
        const qint64 asked = bootMs();
        const double limit = consolidatedLimit(bus);
        if (limit >= 0)
            values.push_back({asked, limit});
    }
    // Samples until the condition holds (false after the time-out).
    bool takeUntil(const QString& bus, const std::function<bool()>& done, int timeoutMs)
    {
        return stationtest::waitFor(
            [&] {
                take(bus);
                return done();
            },
            timeoutMs);
    }
    // Samples for this long from now.
    void takeFor(const QString& bus, int ms)
    {
        const qint64 end = bootMs() + ms;
        takeUntil(bus, [&] { return bootMs() >= end; }, ms + 5000);
    }
    // The first sample at or below the fail-safe from which none later is above it.
    std::optional<qint64> failSafeFrom(double failSafe) const
    {
        std::optional<qint64> from;
        for (const auto& [t, value] : values) {
            if (value > failSafe)
                from.reset();
            else if (!from)
                from = t;
        }
        return from;
    }
    // When the last sample above the fail-safe before `until` was asked: the fail-safe came
    // after it (a sample is asked before its answer, so it holds the value from then on).
    std::optional<qint64> lastAbove(double failSafe, qint64 until) const
    {
        std::optional<qint64> last;
        for (const auto& [t, value] : values)
            if (t < until && value > failSafe)
                last = t;
        return last;
    }
    QString above(double limit, qint64 after) const
    {
        QStringList found;
        for (const auto& [t, value] : values)
            if (t > after && value > limit)
                found << QStringLiteral("%1 A at +%2 ms").arg(value).arg(t - after);
        return found.mid(0, 5).join(QStringLiteral(", "));
    }
    std::vector<std::pair<qint64, double>> values;
};

struct RestartCase
{
    const char* name;
    int serverKilledAt;   // ms after the last write, -1: not killed once
    int serverUpFor;      // a crash loop: killed this long after each start, 0: none
    int seccKilledAt;     // ms after the last write, -1: not killed
};

class StationFailSafeRestarts : public StationFailSafe, public ::testing::WithParamInterface<RestartCase>
{
};

// The manager wrote its fail-safe of 6 A, its watchdog of 3 s and 16 A last at `lastWrite` and
// falls silent: 6 A within 4.5 s of that write (the time-out, the server's tick and the SECC's
// restart to notice), and no sample above it after, through each case's restarts; then the
// manager's next limit is taken.
TEST_P(StationFailSafeRestarts, TheFailSafeComesWithinTheTimeOutOfTheLastWrite)
{
    const RestartCase& c = GetParam();
    const QString& bus = station.bus;
    Samples samples;
    // The crash loop goes on until this moment, with the kills it made.
    const qint64 loopEnd = lastWrite + 15000;
    pid_t serverKilled = 0;
    pid_t seccKilled = 0;
    qint64 seccKilledAt = 0;
    int startsSeen = startsOf("fieldBridge-station");
    QElapsedTimer sinceStart;
    bool serverRuns = true;
    const auto step = [&] {
        samples.take(bus);
        const qint64 now = bootMs();
        if (c.serverKilledAt >= 0 && !serverKilled && now >= lastWrite + c.serverKilledAt) {
            serverKilled = pidOf("fieldBridge-station");
            EXPECT_TRUE(killProgram(serverKilled));
            serverRuns = false;
            sinceStart.invalidate();
        }
        if (c.seccKilledAt >= 0 && !seccKilled && now >= lastWrite + c.seccKilledAt) {
            seccKilled = pidOf("Brannock");
            EXPECT_TRUE(killProgram(seccKilled));
            seccKilledAt = bootMs();
        }
        if (c.serverUpFor > 0 && now < loopEnd) {
            const int starts = startsOf("fieldBridge-station");
            if (starts > startsSeen) {
                startsSeen = starts;
                sinceStart.start();
                serverRuns = true;
            }
            if (!serverKilled || (serverRuns && sinceStart.isValid() && sinceStart.elapsed() >= c.serverUpFor)) {
                const pid_t server = pidOf("fieldBridge-station");
                if (killProgram(server)) {
                    serverKilled = server;
                    serverRuns = false;
                }
            }
        }
    };
    // The observation: the loop's span, then until every program killed runs again and 5 s more.
    stationtest::waitFor(
        [&] {
            step();
            return bootMs() >= std::max(loopEnd, lastWrite + 12000);
        },
        40000);
    const bool leftDown = serverLeftDown();
    ASSERT_TRUE(samples.takeUntil(
        bus,
        [&] {
            return (!seccKilled || startsOf("Brannock") >= 1) && (leftDown || !serverKilled || pidOf("fieldBridge-station") != serverKilled);
        },
        60000))
        << station.process.output().toStdString();
    samples.takeFor(bus, 5000);

    const std::optional<qint64> from = samples.failSafeFrom(6);
    ASSERT_TRUE(from) << c.name << ": " << samples.above(6, lastWrite).toStdString();
    // An SECC that is away then shows nothing: from its first sample on at the latest.
    qint64 latest = lastWrite + 4500;
    if (seccKilled) {
        const auto first = std::find_if(samples.values.begin(), samples.values.end(),
                                        [&](const auto& sample) { return sample.first > seccKilledAt; });
        ASSERT_NE(first, samples.values.end());
        latest = std::max(latest, first->first);
    }
    std::cout << "[          ] " << c.name << ": fail-safe from +" << *from - lastWrite << " ms after the last write, "
              << samples.values.size() << " samples" << (leftDown ? ", the server left down" : "") << std::endl;
    // Seen by the first sample after the last one that showed the old limit, which came in
    // time: a sample of a loaded test can come a moment after the fail-safe's deadline.
    const qint64 before = samples.lastAbove(6, *from).value_or(lastWrite);
    EXPECT_LE(before, latest) << c.name << ": the old limit still at +" << before - lastWrite << " ms; "
                              << samples.above(6, lastWrite + 4500).toStdString();
    EXPECT_TRUE(samples.above(6, lastWrite + 4500).isEmpty()) << c.name << ": " << samples.above(6, lastWrite + 4500).toStdString();
    EXPECT_GT(samples.values.back().first, lastWrite + 4500);
    EXPECT_EQ(samples.values.back().second, 6);

    // A server its start limit left down takes no writes; one that runs takes the next limit.
    if (leftDown)
        return;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            const QString next = writeRegisters(station.root, {{261, 100}});
            return next.contains(QLatin1String("261 False"));
        },
        30000));
    EXPECT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 10; }, 20000)) << consolidatedLimit(bus);
}

INSTANTIATE_TEST_SUITE_P(Restarts, StationFailSafeRestarts,
                         ::testing::Values(RestartCase{"SeccAlone", -1, 0, 1000}, RestartCase{"ServerOnce", 2000, 0, -1},
                                           RestartCase{"ServerLoop1s", 0, 1000, -1}, RestartCase{"ServerLoop2s", 0, 2000, -1},
                                           RestartCase{"Both", 1000, 0, 2000}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// The fail-safe in force with the server left down by its start limit, then the SECC killed:
// the SECC started again charges at the fail-safe from its first sample on.
TEST_F(StationFailSafe, ASeccRestartedWhileTheServerIsDownKeepsTheFailSafe)
{
    const QString& bus = station.bus;
    ASSERT_TRUE(killServerUntilItStaysDown()) << station.process.output().toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 6; }, 20000)) << consolidatedLimit(bus);

    const pid_t secc = pidOf("Brannock");
    ASSERT_GT(secc, 0);
    const qint64 killed = bootMs();
    ASSERT_TRUE(killProgram(secc));
    Samples samples;
    ASSERT_TRUE(samples.takeUntil(bus, [&] { return startsOf("Brannock") >= 1; }, 60000)) << station.process.output().toStdString();
    const qint64 back = bootMs();
    samples.takeFor(bus, 10000);
    ASSERT_FALSE(samples.values.empty());
    EXPECT_GT(samples.values.back().first, back + 9000);
    EXPECT_TRUE(samples.above(6, killed).isEmpty()) << samples.above(6, killed).toStdString();
    EXPECT_EQ(samples.values.back().second, 6);
}

// The fail-safe in force and the manager switches its watchdog off (257 = 0), never writing
// 261: a kill of the server, then of the SECC, leaves no sample above the fail-safe, until the
// manager writes 261.
TEST_F(StationFailSafe, AWatchdogSwitchedOffAfterTheFailSafeKeepsItThroughKills)
{
    const QString& bus = station.bus;
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 6; }, 20000)) << consolidatedLimit(bus);
    const QString off = writeRegisters(station.root, {{257, 0}});
    ASSERT_TRUE(off.contains(QLatin1String("257 False"))) << off.toStdString();
    const qint64 switchedOff = ackedAt(off);
    Samples samples;
    for (const char* program : {"fieldBridge-station", "Brannock"}) {
        const int starts = startsOf(program);
        ASSERT_TRUE(killProgram(pidOf(program))) << program;
        ASSERT_TRUE(samples.takeUntil(bus, [&] { return startsOf(program) > starts; }, 60000))
            << program << ": " << station.process.output().toStdString();
        samples.takeFor(bus, 8000);
    }
    ASSERT_FALSE(samples.values.empty());
    EXPECT_TRUE(samples.above(6, switchedOff).isEmpty()) << samples.above(6, switchedOff).toStdString();
    EXPECT_EQ(samples.values.back().second, 6);
    // The manager's next limit is taken.
    const QString next = writeRegisters(station.root, {{261, 100}});
    ASSERT_TRUE(next.contains(QLatin1String("261 False"))) << next.toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 10; }, 20000)) << consolidatedLimit(bus);
}

// Kept records spoiled -------------------------------------------------------------------------

// A record in the file of the server or of the SECC, spoiled while its daemon is stopped, which
// is then killed and started again by the run; the worst case it can hide is its fail-safe.
struct SpoiledRecord
{
    const char* name;
    QString (*text)(qint64 now);
    double worst;      // amperes
    const char* fault; // what the daemon says was wrong (its start)
    bool duringCount;  // the server killed during the count, else at the fail-safe
};

QString last(qint64 at)
{
    return QStringLiteral("last=%1\n").arg(at, 19, 10, QLatin1Char('0'));
}

const SpoiledRecord kSpoiled[] = {
    {"empty", [](qint64) { return QString(); }, 0, "it is empty", false},
    {"cut short", [](qint64) { return QStringLiteral("timeout=3000 failSafe=60 limit=160 last=000000"); }, 0,
     "it is cut short (46 bytes, no end of line)", true},
    {"garbage", [](qint64) { return QStringLiteral("garbage\n"); }, 0, "it holds no record (8 bytes)", false},
    {"moment an hour ahead", [](qint64 now) { return QStringLiteral("timeout=3000 failSafe=60 limit=160 ") + last(now + 3600000); }, 6,
     "its last request lies ", true},
    {"moment INT64_MAX", [](qint64) { return QStringLiteral("timeout=3000 failSafe=60 limit=160 last=9223372036854775807\n"); }, 6,
     "its last request lies ", false},
    {"time-out 0 with a fail-safe", [](qint64 now) { return QStringLiteral("timeout=0 failSafe=60 limit=160 ") + last(now - 500); }, 6,
     "its limit of 16 A lies above the 6 A it holds without a watchdog", true},
    {"time-out 0 and fail-safe 0 under a limit of 32 A",
     [](qint64 now) { return QStringLiteral("timeout=0 failSafe=0 limit=320 ") + last(now - 500); }, 0,
     "its limit of 32 A lies above the 0 A it holds without a watchdog", true},
    {"limit above the maximum", [](qint64 now) { return QStringLiteral("timeout=3000 failSafe=60 limit=3200 ") + last(now - 500); }, 0,
     "its limit of 320 A lies above the station's maximum of 80 A", false},
};

class StationSpoiledRecords : public StationFailSafe
{
protected:
    int logged(const QString& text) const { return stationtest::fileText(station.root + QStringLiteral("/station.log")).count(text); }
    // Stopped, its file spoiled, killed: the run starts it again on what it finds.
    bool spoilAndKill(const char* program, const QString& file, const SpoiledRecord& record) const
    {
        const stationtest::HeldProcess daemon = stationtest::HeldProcess::childOf(station.process.pid(), pidOf(program));
        if (!daemon || !daemon.signal(SIGSTOP))
            return false;
        QFile spoiled(station.root + file);
        const bool written = spoiled.open(QIODevice::WriteOnly | QIODevice::Truncate) && spoiled.write(record.text(bootMs()).toUtf8()) >= 0;
        spoiled.close();
        return daemon.signal(SIGKILL) && daemon.waitEnd(10000) && written;
    }
    // The line of its start, once; the worst case from it on and nothing above the fail-safe.
    void expectOneLine(const QString& line, const SpoiledRecord& record, int before) const
    {
        EXPECT_TRUE(stationtest::waitFor([&] { return logged(line) > before; }, 20000)) << record.name << ": " << line.toStdString();
        EXPECT_EQ(logged(line), before + 1) << record.name << ": " << line.toStdString();
    }
};

// The server killed at the manager's fail-safe or during its count, its file spoiled: no sample
// of the SECC's limit above the fail-safe once its time-out ran out, none above the manager's
// limit before, the worst case from the server's start on, and the server says once what was
// wrong with its file.
TEST_F(StationSpoiledRecords, ASpoiledServerRecordNeverLiftsTheFailSafe)
{
    const QString& bus = station.bus;
    bool first = true;
    for (const SpoiledRecord& record : kSpoiled) {
        if (!first) {
            const QString wrote = writeRegisters(station.root, {{262, 60}, {257, 3000}, {261, 160}});
            ASSERT_TRUE(wrote.contains(QLatin1String("262 False\n257 False\n261 False"))) << record.name << ": " << wrote.toStdString();
            lastWrite = ackedAt(wrote);
        }
        first = false;
        Samples samples;
        if (record.duringCount)
            samples.takeUntil(bus, [&] { return bootMs() >= lastWrite + 1000; }, 5000);
        else
            ASSERT_TRUE(samples.takeUntil(bus, [&] { return consolidatedLimit(bus) == 6; }, 20000)) << record.name;
        const QString line = QStringLiteral("Held current limit spoiled, fail-safe current of %1 A in force: %2/run/fieldBridge.limit: %3")
                                 .arg(record.worst)
                                 .arg(station.root, QLatin1String(record.fault));
        const int before = logged(line);
        const int starts = startsOf("fieldBridge-station");
        ASSERT_TRUE(spoilAndKill("fieldBridge-station", QStringLiteral("/run/fieldBridge.limit"), record)) << record.name;
        ASSERT_TRUE(samples.takeUntil(bus, [&] { return startsOf("fieldBridge-station") > starts; }, 60000))
            << record.name << ": " << station.process.output().toStdString();
        const qint64 back = bootMs();
        samples.takeFor(bus, 8000);
        EXPECT_TRUE(samples.above(16, lastWrite).isEmpty()) << record.name << ": " << samples.above(16, lastWrite).toStdString();
        EXPECT_TRUE(samples.above(6, lastWrite + 4500).isEmpty()) << record.name << ": " << samples.above(6, lastWrite + 4500).toStdString();
        // The SECC reads the server's first export a moment after the run saw its names taken.
        EXPECT_TRUE(samples.above(record.worst + 0.1, back + 3000).isEmpty())
            << record.name << ": " << samples.above(record.worst + 0.1, back + 3000).toStdString();
        ASSERT_FALSE(samples.values.empty());
        EXPECT_NEAR(samples.values.back().second, record.worst, 0.1) << record.name;
        std::cout << "[          ] " << record.name << ": " << samples.values.size() << " samples, the last "
                  << samples.values.back().second << " A" << std::endl;
        expectOneLine(line, record, before);
        // The manager's next limit is taken.
        ASSERT_TRUE(stationtest::waitFor([&] { return writeRegisters(station.root, {{261, 100}}).contains(QLatin1String("261 False")); }, 30000));
        EXPECT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 10; }, 20000)) << record.name << ": " << consolidatedLimit(bus);
    }
}

// The server left down by its start limit, the fail-safe in force; the SECC killed with its own
// copy spoiled, once per record: from its start on the worst case, nothing above the fail-safe,
// and the SECC says once what was wrong with its copy.
TEST_F(StationSpoiledRecords, ASpoiledSeccRecordNeverLiftsTheFailSafe)
{
    const QString& bus = station.bus;
    ASSERT_TRUE(killServerUntilItStaysDown()) << station.process.output().toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 6; }, 20000)) << consolidatedLimit(bus);
    for (const SpoiledRecord& record : kSpoiled) {
        const QString line = QStringLiteral("[cModbusReader] Kept Modbus limit spoiled, fail-safe current of %1 A in force: %2/run/SECC.modbus %3")
                                 .arg(record.worst)
                                 .arg(station.root, QLatin1String(record.fault));
        const int before = logged(line);
        const int starts = startsOf("Brannock");
        const qint64 killed = bootMs();
        ASSERT_TRUE(spoilAndKill("Brannock", QStringLiteral("/run/SECC.modbus"), record)) << record.name;
        Samples samples;
        ASSERT_TRUE(samples.takeUntil(bus, [&] { return startsOf("Brannock") > starts; }, 60000))
            << record.name << ": " << station.process.output().toStdString();
        const qint64 back = bootMs();
        samples.takeFor(bus, 8000);
        ASSERT_FALSE(samples.values.empty()) << record.name;
        EXPECT_TRUE(samples.above(6, killed).isEmpty()) << record.name << ": " << samples.above(6, killed).toStdString();
        EXPECT_TRUE(samples.above(record.worst + 0.1, back).isEmpty())
            << record.name << ": " << samples.above(record.worst + 0.1, back).toStdString();
        EXPECT_NEAR(samples.values.back().second, record.worst, 0.1) << record.name;
        std::cout << "[          ] " << record.name << ": " << samples.values.size() << " samples, the last "
                  << samples.values.back().second << " A" << std::endl;
        expectOneLine(line, record, before);
    }
}

} // namespace
