// The self-test daemon's pure rules: free-space latches, the benchmarks' minute windows, the
// patrol loop on a virtual clock, and the device commands against the fake eMMC.

#include "benchmarks/BenchmarkRecords.h"
#include "core/RamRules.h"
#include "core/SpaceCheck.h"
#include "patrol/MmcDevice.h"
#include "patrol/PatrolLoop.h"
#include "workers/Worker.h"
#include "workers/WorkerSupport.h"

#include "MemoryStore.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <deque>
#include <limits>
#include <optional>

using stationtest::LogCapture;

namespace {

TEST(SpaceCheck, FreeShareRefusesCountsThatMakeNoSense)
{
    EXPECT_DOUBLE_EQ(vigilon::freeShare(25, 100), 25.0);
    EXPECT_DOUBLE_EQ(vigilon::freeShare(100, 100), 100.0);
    EXPECT_DOUBLE_EQ(vigilon::freeShare(0, 100), 0.0);
    // Partitions beyond 2 GiB keep their full counts.
    EXPECT_DOUBLE_EQ(vigilon::freeShare(3LL << 40, 4LL << 40), 75.0);
    EXPECT_EQ(vigilon::freeShare(1, 0), -1);
    EXPECT_EQ(vigilon::freeShare(101, 100), -1);
}

TEST(SpaceCheck, LatchesWithoutHysteresis)
{
    // With the defaults 45 / 40: each step from the state the previous one left.
    struct Step
    {
        double share;
        bool warning;
        bool error;
        const char* line; // a line the step logs, or null for none
    } steps[] = {
        {50.0, false, false, nullptr},
        {44.9, true, false, "Free system space warning: 44.9 % free!"},
        {45.0, true, false, nullptr},
        {39.9, true, true, "Free system space error: 39.9 % free!"},
        {40.0, true, true, nullptr},
        {40.1, true, false, "Free system space situation improved 40.1 % free. Error = false."},
        {45.1, false, false, "Free system space situation improved: 45.1 % free. Warning = false."},
        {-1.0, true, true, "Calculated free system space -1 is invalid!"},
        {100.5, true, true, "Calculated free system space 100.5 is invalid!"},
        {60.0, false, false, nullptr},
    };
    vigilon::SpaceLatches latches;
    for (const Step& step : steps) {
        LogCapture log;
        vigilon::judgeSpace(step.share, 45.0, 40.0, vigilon::kSystemSpaceTexts, latches);
        EXPECT_EQ(latches.warning, step.warning) << step.share;
        EXPECT_EQ(latches.error, step.error) << step.share;
        if (step.line)
            EXPECT_TRUE(log.contains(step.line)) << step.share << log.dump().toStdString();
        else if (step.share != 60.0)
            EXPECT_EQ(log.size(), 0) << step.share << log.dump().toStdString();
    }
}

TEST(SpaceCheck, SetpointsAreStoredInTheShortestForm)
{
    EXPECT_EQ(vigilon::setpointText(50), "50");
    EXPECT_EQ(vigilon::setpointText(62.5), "62.5");
    EXPECT_EQ(vigilon::setpointText(1.0 / 3), "0.333333");
    EXPECT_EQ(vigilon::setpointText(1234567), "1.23457e+06");
}

TEST(TestParameters, ActiveRecordAndIntervalGiveTheCheckAndItsPeriod)
{
    const int longest = std::numeric_limits<int>::max();
    const struct
    {
        std::optional<int> active;
        std::optional<int> interval;
        bool runs;
        int timerMs;
    } cases[] = {
        {std::nullopt, std::nullopt, false, 5000}, // nothing stored: off, every 5 s once on
        {1, std::nullopt, true, 5000},
        {1, 10, true, 10000},
        {0, 10, false, 10000},
        {1, 0, false, 0},
        {7, 1, true, 1000},
        // An interval whose milliseconds no timer holds runs at the longest period, not wrapped.
        {1, 3000000, true, longest},
    };
    for (const auto& c : cases) {
        MemoryStore store;
        if (c.active)
            store.set(QStringLiteral("CheckActive_Temp_CPU"), *c.active);
        if (c.interval)
            store.set(QStringLiteral("CheckInterval_Temp_CPU"), *c.interval);
        const vigilon::TestParameters parameters = vigilon::readTestParameters(store, QStringLiteral("Temp_CPU"));
        EXPECT_EQ(parameters.active, c.runs) << c.active.value_or(-1) << " " << c.interval.value_or(-1);
        EXPECT_EQ(parameters.timerMs, c.timerMs) << c.active.value_or(-1) << " " << c.interval.value_or(-1);
    }
}

TEST(RamRules, ReadsTheKernelsTexts)
{
    const vigilon::MemInfo info = vigilon::parseMemInfo("MemTotal:        1000000 kB\nMemFree:  5 kB\n"
                                                        "MemAvailable:     700000 kB\nBuffers: 1 kB\n");
    EXPECT_EQ(info.totalKiB, 1000000u);
    EXPECT_EQ(info.availableKiB, 700000u);
    EXPECT_EQ(vigilon::parseMemInfo("MemFree: 5 kB\n").totalKiB, 0u);
    EXPECT_EQ(vigilon::parseMemInfo("").availableKiB, 0u);

    EXPECT_DOUBLE_EQ(vigilon::parseUptime("3600.52 7000.00\n"), 3600.52);
    EXPECT_EQ(vigilon::wholeSeconds(vigilon::parseUptime("3600.52 7000.00\n")), 3601);
    EXPECT_EQ(vigilon::wholeSeconds(vigilon::parseUptime("up\n")), 0);
    EXPECT_EQ(vigilon::wholeSeconds(-4), 0);
}

TEST(RamRules, MemInfoFieldsAreTheSecondWordOfTheirLine)
{
    const struct
    {
        const char* text;
        quint64 total;
        quint64 available;
    } cases[] = {
        {"MemTotal:\t 1000 kB\r\nMemAvailable: 700 kB\r\n", 1000, 700},
        {"  MemTotal: 1000 kB\nMemAvailable:700 kB\n", 1000, 0}, // the second word is "kB"
        {"MemTotal: 10x kB\nMemAvailable: +7\n", 0, 7},
        {"MemTotal: 18446744073709551616 kB\nMemAvailable: 18446744073709551615", 0, 18446744073709551615u},
        {"MemTotal:\nMemAvailable: -5 kB\n", 0, 0},
        {"XMemTotal: 5 kB\nMemTotals: 6 kB\nMemTotal:x 8 kB\n", 8, 0}, // the first word starts with the key
        {"MemTotal: 1 kB\nMemTotal: 2 kB\nMemAvailable: 3 kB\nMemTotal: 4 kB\n", 2, 3},
    };
    for (const auto& c : cases) {
        const vigilon::MemInfo info = vigilon::parseMemInfo(c.text);
        EXPECT_EQ(info.totalKiB, c.total) << c.text;
        EXPECT_EQ(info.availableKiB, c.available) << c.text;
    }
}

TEST(RamRules, RunIsDueUnlessTheLastOneEndedWithinTheInterval)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    struct Case
    {
        const char* name;
        qint64 startAgo; // seconds before now
        qint64 endAgo;
        bool due;
    } cases[] = {
        {"never ran", 0, 0, true},
        {"ended an hour ago", 3700, 3600, false},
        {"ended exactly an interval ago", 86500, 86400, false},
        {"ended beyond the interval", 86500, 86401, true},
        {"started after its last end", 10, 3600, true},
        {"ended within a second of its start", 3600, 3600, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vigilon::memtesterDue(now.addSecs(-c.startAgo), now.addSecs(-c.endAgo), now, 86400), c.due)
            << c.name;
}

TEST(RamRules, SizeAndTimeoutOfARun)
{
    EXPECT_EQ(vigilon::memtesterSizeKiB(70, 40, 1000000), 300000u);
    EXPECT_EQ(vigilon::memtesterSizeKiB(40.5, 40, 1000000), 5000u);
    EXPECT_EQ(vigilon::memtesterSizeKiB(40.1, 40, 1000000), 1000u);
    EXPECT_EQ(vigilon::memtesterSizeKiB(30, 40, 1000000), 0u);
    EXPECT_EQ(vigilon::memtesterTimeoutMs(300000, 10, 1), 3000000);
    // Beyond the timer's range the run is still supervised, at its longest period.
    EXPECT_EQ(vigilon::memtesterTimeoutMs(300000, 1000, 100), std::numeric_limits<int>::max());
}

TEST(RamRules, DurationTexts)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(12, 0));
    EXPECT_EQ(vigilon::durationText(start, start), "00:00:00");
    EXPECT_EQ(vigilon::durationText(start, start.addSecs(3 * 3600 + 4 * 60 + 5)), "03:04:05");
    EXPECT_EQ(vigilon::durationText(start, start.addSecs(100 * 3600)), "100:00:00");
    EXPECT_EQ(vigilon::durationText(start, start.addSecs(-30)), "00:00:-1");
}

TEST(RamRules, LatchesWithHalfTheHysteresis)
{
    vigilon::Latch latch;
    struct Step
    {
        double free;
        bool set;
    } steps[] = {{44.6, false}, {44.4, true}, {45.4, true}, {45.6, false}, {44.5, false}, {44.49, true}};
    for (const Step& step : steps) {
        latch.update(step.free, 45, 1);
        EXPECT_EQ(latch.set, step.set) << step.free;
    }
    for (int state = -1; state < 20; ++state)
        EXPECT_EQ(vigilon::updateGateOpen(state), state == 0 || state == 12 || state == 13) << state;
}

TEST(BenchmarkRecords, OnlyOneNumericResultCounts)
{
    const QString key = QStringLiteral("bandwidth_megabytes_per_second");
    struct Case
    {
        const char* output;
        std::optional<double> throughput;
    } cases[] = {
        {R"({"tests": [{"bandwidth_megabytes_per_second": 0.4}]})", 0.4},
        {R"({"name": "x", "tests": [{"job": "rndrd", "bandwidth_megabytes_per_second": 12}]})", 12.0},
        {R"({"tests": [{"bandwidth_megabytes_per_second": 1}, {"bandwidth_megabytes_per_second": 2}]})", {}},
        {R"({"tests": [{"bandwidth_megabytes_per_second": "0.4"}]})", {}},
        {R"({"tests": []})", {}},
        {R"({"tests": [0.4]})", {}},
        {R"({"tests": {"bandwidth_megabytes_per_second": 0.4}})", {}},
        {R"({"tests": [{"speed_megabytes_per_second": 0.4}]})", {}},
        {R"([{"tests": [{"bandwidth_megabytes_per_second": 0.4}]}])", {}},
        {"bandwidth 0.4 MB/s", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vigilon::throughputOf(QByteArray(c.output), key), c.throughput) << c.output;
}

TEST(BenchmarkRecords, RecordsKeepDateAndValue)
{
    const QString key = QStringLiteral("speed_megabytes_per_second");
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1767225600123);
    const QString text = vigilon::recordText(date, 250.5, key);
    EXPECT_TRUE(text.contains('\n')); // indented
    const QJsonObject record = vigilon::parseRecord(text);
    EXPECT_EQ(vigilon::recordDate(record), date);
    EXPECT_DOUBLE_EQ(vigilon::recordValue(record, key), 250.5);
    // Text that does not parse is an empty record: date 0 (valid), value 0.
    const QJsonObject empty = vigilon::parseRecord(QStringLiteral("garbage"));
    EXPECT_TRUE(vigilon::recordDate(empty).isValid());
    EXPECT_EQ(vigilon::recordDate(empty).toMSecsSinceEpoch(), 0);
    EXPECT_EQ(vigilon::recordValue(empty, key), 0.0);
}

TEST(TestWindow, SlotsOwnTheMiddleMinutesOfAlternateBlocks)
{
    const QDate day(2026, 3, 1);
    for (int minute = 0; minute < 60; ++minute) {
        const QDateTime at(day, QTime(12, minute, 30));
        const bool middle = minute % 5 >= 1 && minute % 5 <= 3;
        EXPECT_EQ(Worker::isInTestWindow(0, at), middle && (minute / 5) % 2 == 0) << minute;
        EXPECT_EQ(Worker::isInTestWindow(1, at), middle && (minute / 5) % 2 == 1) << minute;
    }
    EXPECT_TRUE(Worker::isInTestWindow(0, QDateTime(day, QTime(12, 1))));
    EXPECT_FALSE(Worker::isInTestWindow(0, QDateTime(day, QTime(12, 4))));
    EXPECT_TRUE(Worker::isInTestWindow(1, QDateTime(day, QTime(12, 6))));
    EXPECT_FALSE(Worker::isInTestWindow(1, QDateTime(day, QTime(12, 9))));
}

TEST(PatrolTarget, OneCycleAndOnePercentAhead)
{
    struct Case
    {
        uint8_t progress;
        uint32_t cycles;
        uint8_t targetProgress;
        uint32_t targetCycles;
    } cases[] = {{50, 5, 51, 6}, {99, 3, 0, 5}, {98, 0, 99, 1}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        const vigilon::PatrolTarget target = vigilon::nextTarget(c.progress, c.cycles);
        EXPECT_EQ(target.progress, c.targetProgress) << int(c.progress);
        EXPECT_EQ(target.cycles, c.targetCycles) << int(c.progress);
    }
    const vigilon::PatrolTarget target{51, 6};
    EXPECT_FALSE(vigilon::targetReached(50, 6, target));
    EXPECT_FALSE(vigilon::targetReached(51, 5, target));
    EXPECT_TRUE(vigilon::targetReached(51, 6, target));
    // The empty target of a failed first read is reached only beyond two cycles.
    EXPECT_FALSE(vigilon::targetReached(10, 2, {}));
    EXPECT_TRUE(vigilon::targetReached(0, 3, {}));
}

// The loop on a virtual clock: reads answer from a script, sleeps only advance the clock.
class Patrol : public ::testing::Test
{
protected:
    struct Read
    {
        int result;
        uint8_t progress;
        uint32_t cycles;
    };

    vigilon::PatrolIo io(bool withReads = true)
    {
        vigilon::PatrolIo io;
        io.triggerBkops = [this] {
            ++triggers;
            return triggerResult;
        };
        if (withReads)
            io.readState = [this](uint8_t& progress, uint32_t& cycles) {
                readTimes.push_back(clockMs);
                if (reads.empty()) {
                    stop = true;
                    return -3;
                }
                const Read read = reads.front();
                if (reads.size() > 1 || !holdLast)
                    reads.pop_front();
                progress = read.progress;
                cycles = read.cycles;
                return read.result;
            };
        io.sleepMs = [this](int ms) {
            clockMs += ms;
            if (stopAtMs >= 0 && clockMs >= stopAtMs)
                stop = true;
        };
        io.stopRequested = [this] { return stop; };
        return io;
    }

    void run(bool withReads = true) { vigilon::PatrolLoop(io(withReads)).run(); }

    std::deque<Read> reads;
    bool holdLast = false;
    std::vector<qint64> readTimes;
    qint64 clockMs = 0;
    qint64 stopAtMs = -1;
    int triggers = 0;
    int triggerResult = 0;
    bool stop = false;
};

TEST_F(Patrol, RunsUntilTheTargetThenSuspends)
{
    reads = {{0, 50, 5}, {0, 50, 6}, {0, 51, 6}};
    stopAtMs = 25000;
    LogCapture log;
    run();
    EXPECT_TRUE(log.contains("[EMMC Patrol] Patrol progress 50% (6 cycles) - RUNNING until 51%/6 cycles"));
    EXPECT_TRUE(log.contains("[EMMC Patrol] Patrol progress 51% (6 cycles) - RUNNING until 51%/6 cycles"));
    EXPECT_TRUE(log.contains("[EMMC Patrol] Patrol will be SUSPENDED for 10 hours 0 min"));
    EXPECT_TRUE(log.contains("[EMMC BKOPS] Stopped triggering BKOPS"));
    // Reads at start and every 10 s of 10 ms triggers; no trigger while suspended.
    EXPECT_EQ(readTimes, (std::vector<qint64>{0, 10000, 20000}));
    EXPECT_EQ(triggers, 2000);
}

TEST_F(Patrol, SuspensionCountsDownTenHoursThenRunsAgain)
{
    reads = {{0, 99, 3}, {0, 0, 5}, {0, 0, 5}};
    holdLast = true;
    stopAtMs = 10000 + 36000000 + 15000;
    LogCapture log;
    run();
    const QStringList suspended = log.lines().filter("SUSPENDED for");
    ASSERT_GE(suspended.size(), 600);
    EXPECT_EQ(suspended[0], "[EMMC Patrol] Patrol will be SUSPENDED for 10 hours 0 min");
    EXPECT_EQ(suspended[1], "[EMMC Patrol] Patrol progress 0% (5 cycles) - SUSPENDED for 9 hours 59 min");
    EXPECT_EQ(suspended[2], "[EMMC Patrol] Patrol progress 0% (5 cycles) - SUSPENDED for 9 hours 58 min");
    EXPECT_EQ(suspended[600], "[EMMC Patrol] Patrol progress 0% (5 cycles) - SUSPENDED for 0 hours 0 min");
    // The first SUSPENDED read 60 s after the announcement at 10 s, then every minute.
    EXPECT_EQ(readTimes[2], 10000 + 60000);
    EXPECT_EQ(readTimes[3], 10000 + 120000);
    EXPECT_TRUE(log.contains("[EMMC Patrol] Patrol goes back to RUNNING"));
    // Back in RUNNING the new target lies one cycle and one percent ahead of 0 % / 5 cycles.
    EXPECT_TRUE(log.contains("[EMMC Patrol] Patrol progress 0% (5 cycles) - RUNNING until 1%/6 cycles"));
    EXPECT_EQ(readTimes.back(), 10000 + 36000000 + 10000);
}

TEST_F(Patrol, FailedFirstReadNeedsMoreThanTwoCycles)
{
    reads = {{-3, 0, 0}, {0, 10, 2}, {0, 0, 3}};
    stopAtMs = 21500;
    LogCapture log;
    run();
    EXPECT_TRUE(log.contains("[EMMC Patrol] Failed to get initial eMMC patrol state!"));
    EXPECT_TRUE(log.contains("[EMMC Patrol] Patrol progress 10% (2 cycles) - RUNNING until 0%/0 cycles"));
    EXPECT_TRUE(log.contains("[EMMC Patrol] Patrol will be SUSPENDED for 10 hours 0 min"));
}

TEST_F(Patrol, FailuresKeepThePhaseAndItsRetryPeriods)
{
    // A failing trigger sleeps 1 s; a failing read retries 10 s later.
    triggerResult = -1000;
    reads = {{0, 50, 5}, {-4, 0, 0}, {0, 50, 5}};
    stopAtMs = 20500;
    run();
    EXPECT_EQ(triggers, 21);
    EXPECT_EQ(readTimes, (std::vector<qint64>{0, 10000, 20000}));
}

TEST_F(Patrol, WithoutAccessCodeOnlyBackgroundOperationsRun)
{
    stopAtMs = 30000;
    LogCapture log;
    run(false);
    EXPECT_EQ(triggers, 3000);
    EXPECT_FALSE(log.contains("Patrol progress"));
    EXPECT_FALSE(log.contains("Failed to get initial"));
}

TEST_F(Patrol, StopsAtOnceWhenAsked)
{
    reads = {{0, 50, 5}};
    stop = true;
    LogCapture log;
    run();
    EXPECT_EQ(triggers, 0);
    EXPECT_EQ(log.count("[EMMC BKOPS] Stopped triggering BKOPS"), 1);
}

// The device commands against the fake eMMC linked into this test.
class Device : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.writeFile("/dev/mmcblk2.log", {}));
        configure("bkops=1\nprogress=42\ncycles=258\ncode=0x12345678\n");
    }
    void configure(const QByteArray& text) { ASSERT_TRUE(root.writeFile("/dev/mmcblk2", text)); }
    QByteArray device() const { return QFile::encodeName(root.file("/dev/mmcblk2")); }
    QStringList commands() const
    {
        return QString::fromUtf8(root.readFile("/dev/mmcblk2.log")).split('\n', Qt::SkipEmptyParts);
    }

    stationtest::ScratchRoot root;
};

TEST_F(Device, TriggerReadsExtCsdThenEnablesBackgroundOperations)
{
    EXPECT_EQ(vigilon::triggerBkops(device().constData()), 0);
    EXPECT_EQ(commands(), (QStringList{"opcode=8 write=0 arg=0x0 flags=0xb5 blksz=512 blocks=1",
                                       "opcode=6 write=1 arg=0x3a30101 flags=0x49d blksz=0 blocks=0"}));
}

TEST_F(Device, TriggerFailuresHaveTheirResultsAndLines)
{
    struct Case
    {
        QByteArray config; // empty: no device node
        int result;
        const char* line;
    } cases[] = {
        {{}, -1, "[EMMC BKOPS] Failed to open"},
        {"fail=extcsd\n", -2, "[EMMC BKOPS] Failed to read EXT_CSD from"},
        {"bkops=0\n", -1000, "doesn't support BKOPS"},
        {"fail=switch\n", -3, "[EMMC BKOPS] Could not write BKOPS_ENABLE to EXT_CSD[163 EXT_CSD_BKOPS_EN] in"},
    };
    for (const Case& c : cases) {
        if (c.config.isEmpty())
            QFile::remove(root.file("/dev/mmcblk2"));
        else
            configure(c.config);
        LogCapture log;
        EXPECT_EQ(vigilon::triggerBkops(device().constData()), c.result) << c.line;
        const QStringList lines = log.lines(QtCriticalMsg);
        ASSERT_EQ(lines.size(), 1) << c.line << log.dump().toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.line))) << lines[0].toStdString();
    }
}

TEST_F(Device, PatrolStateIsReadWithTheAccessCode)
{
    uint8_t progress = 1;
    uint32_t cycles = 1;
    ASSERT_EQ(vigilon::readPatrolState(device().constData(), 0x12345678, progress, cycles), 0);
    EXPECT_EQ(progress, 42);
    EXPECT_EQ(cycles, 258u);
    // Request code 0x16 and the access code least significant byte first.
    EXPECT_EQ(commands(), (QStringList{"opcode=56 write=1 arg=0x0 flags=0xb5 blksz=512 blocks=1 data=1600000078563412",
                                       "opcode=56 write=0 arg=0x1 flags=0xb5 blksz=512 blocks=1"}));
}

TEST_F(Device, PatrolReadFailuresHaveTheirResultsAndLines)
{
    struct Case
    {
        QByteArray config;
        uint32_t code;
        int result;
        const char* line; // the one critical line, or null for none
    } cases[] = {
        {{}, 0x12345678, -1, "[EMMC Patrol] Failed to open"},
        {"code=0x12345678\nfail=request\n", 0x12345678, -2, nullptr},
        {"code=0x12345678\nfail=answer\n", 0x12345678, -3, nullptr},
        {"code=0x12345678\n", 0x12345679, -4, "[EMMC Patrol] Wrong password used on"},
        {"code=0x12345678\nanswer=garbage\n", 0x12345678, -5, "0x0 0x55"},
    };
    for (const Case& c : cases) {
        if (c.config.isEmpty())
            QFile::remove(root.file("/dev/mmcblk2"));
        else
            configure(c.config);
        LogCapture log;
        uint8_t progress = 9;
        uint32_t cycles = 9;
        EXPECT_EQ(vigilon::readPatrolState(device().constData(), c.code, progress, cycles), c.result) << c.result;
        EXPECT_EQ(progress, 0);
        EXPECT_EQ(cycles, 0u);
        const QStringList lines = log.lines(QtCriticalMsg);
        if (!c.line) {
            EXPECT_TRUE(lines.isEmpty()) << c.result;
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << c.result;
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.line))) << lines[0].toStdString();
    }
}

} // namespace
