// The flash and RAM benchmarks in-process with the stand-in benchmark programs in the scratch
// root, their clock set into their minute windows: scheduling, results that count and those
// that do not, the idle rule, and the flash error on the bus and at the real trouble-code daemon.

#include "MemoryStore.h"

#include "benchmarks/EMMCBenchmark.h"
#include "benchmarks/RamBenchmark.h"
#include "workers/WorkerController.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include "clients/persistency/FaultwardenDbusInterface.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

using stationtest::waitFor;

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");

QDateTime atMinute(int minute)
{
    return QDateTime(QDate::currentDate(), QTime(12, minute, 30));
}

class Benchmarks : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::Station& s = stationtest::station();
        s.root.makeDir("/usr/bin");
        s.root.makeDir("/media/statistic");
        for (const char* name : {"flash-bench", "tinymembench"}) {
            const QString path = station::qpath(QStringLiteral("/usr/bin/") + name);
            QFile::remove(path);
            QFile::copy(stationtest::builtProgram("platform/sim/benchstubs/bench-stub.sh"), path);
            ::chmod(QFile::encodeName(path).constData(), 0755);
        }
        standin = new standin::StandinClient;
        fakes = new standin::StandinClient({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(standin->start());
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        delete standin;
    }
    void SetUp() override
    {
        ASSERT_TRUE(standin->isRunning() && fakes->isRunning());
        fakes->setProperty(kScc, QStringLiteral("ChargeState"), 2);
        for (const char* file : {"flash-bench.calls", "flash-bench.rndrd.out", "flash-bench.rndwr.out",
                                 "flash-bench.out", "flash-bench.code", "flash-bench.delay", "tinymembench.calls",
                                 "tinymembench.out", "tinymembench.early", "tinymembench.code",
                                 "tinymembench.delay"})
            QFile::remove(station::qpath(QStringLiteral("/usr/bin/") + file));
    }

    static void configure(const char* file, const QByteArray& content)
    {
        stationtest::station().root.writeFile(QStringLiteral("/usr/bin/") + file, content);
    }
    static QStringList calls(const char* program)
    {
        return QString::fromUtf8(stationtest::station().root.readFile(QStringLiteral("/usr/bin/%1.calls").arg(program)))
            .split('\n', Qt::SkipEmptyParts);
    }
    static QByteArray result(const char* key, const QByteArray& value)
    {
        return "{\"tests\": [{\"" + QByteArray(key) + "\": " + value + "}]}\n";
    }
    // Runs the check and waits until its program has ended and been read.
    template <typename W>
    void runAndWait(W& worker, QProcess& process)
    {
        worker.runTest();
        waitFor([&] { return process.state() == QProcess::NotRunning && !worker.isBenchmarkRunning(); }, 10000);
        QCoreApplication::processEvents();
    }

    // The station leaves idle during a run: its program must end and store no record.
    void leaveIdleDuring(QProcess& process, const char* recordKey)
    {
        fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {5});
        EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 3000));
        QCoreApplication::processEvents();
        EXPECT_FALSE(store.value(recordKey).isValid());
        fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {2});
    }

    static standin::StandinClient* standin;
    static standin::StandinClient* fakes;
    MemoryStore store;
};

standin::StandinClient* Benchmarks::standin = nullptr;
standin::StandinClient* Benchmarks::fakes = nullptr;

TEST_F(Benchmarks, RunOnlyInTheirMinutesAfterTheDelayWhileIdle)
{
    configure("flash-bench.rndrd.out", result("bandwidth_megabytes_per_second", "12"));
    struct Case
    {
        const char* name;
        int minute;
        int delayMs;
        int chargeState;
        bool runs;
    } cases[] = {
        {"minute 1", 1, 0, 2, true},          {"minute 3", 3, 0, 2, true},       {"minute 0", 0, 0, 2, false},
        {"minute 4", 4, 0, 2, false},         {"minute 6", 6, 0, 2, false},      {"minute 53", 53, 0, 2, true},
        {"start-up delay", 1, 60000, 2, false}, {"charging", 1, 0, 5, false},
    };
    for (const Case& c : cases) {
        fakes->setProperty(kScc, QStringLiteral("ChargeState"), c.chargeState);
        QFile::remove(station::qpath("/usr/bin/flash-bench.calls"));
        MemoryStore fresh;
        EMMCBenchmark worker(&fresh, c.delayMs);
        worker.setClock([&] { return atMinute(c.minute); });
        runAndWait(worker, worker.readProcess());
        EXPECT_EQ(!calls("flash-bench").isEmpty(), c.runs) << c.name;
        EXPECT_EQ(worker.lastReadBenchmarkValue(), c.runs ? 12.0 : 0.0) << c.name;
    }

    // The RAM benchmark owns minutes 6 to 8.
    configure("tinymembench.out", result("speed_megabytes_per_second", "250"));
    fakes->setProperty(kScc, QStringLiteral("ChargeState"), 2);
    RamBenchmark ram(&store, 0);
    ram.setClock([] { return atMinute(1); });
    runAndWait(ram, ram.process());
    EXPECT_TRUE(calls("tinymembench").isEmpty());
    ram.setClock([] { return atMinute(7); });
    runAndWait(ram, ram.process());
    EXPECT_EQ(calls("tinymembench"), QStringList{"--libc-tests 1 -j"});
    EXPECT_DOUBLE_EQ(ram.lastBenchmarkValue(), 250.0);
}

TEST_F(Benchmarks, ReadGoesFirstThenTheWeeklyWrite)
{
    configure("flash-bench.rndrd.out", result("bandwidth_megabytes_per_second", "12"));
    configure("flash-bench.rndwr.out", result("bandwidth_megabytes_per_second", "7.5"));
    EMMCBenchmark worker(&store, 0);
    worker.setClock([] { return atMinute(2); });
    EXPECT_EQ(worker.lastReadBenchmarkDate(), 0);
    runAndWait(worker, worker.readProcess());
    runAndWait(worker, worker.writeProcess());
    runAndWait(worker, worker.writeProcess());
    const QString file = station::qpath("/media/statistic/flash-benchmark-testfile");
    EXPECT_EQ(calls("flash-bench"), (QStringList{"-f " + file + " --size 10M --range 10M -j rndrd",
                                                 "-f " + file + " --size 10M --range 10M -j rndwr"}));
    EXPECT_DOUBLE_EQ(worker.lastReadBenchmarkValue(), 12.0);
    EXPECT_DOUBLE_EQ(worker.lastWriteBenchmarkValue(), 7.5);
    EXPECT_NEAR(double(worker.lastWriteBenchmarkDate()), double(atMinute(2).toMSecsSinceEpoch()), 1000.0);
    EXPECT_TRUE(store.value("LastReadValue_EMMCBenchmark").toString().contains("\"bandwidth_megabytes_per_second\": 12"));

    // An interval that is no number reads as 0 s: the write is due at every check.
    store.set("WriteBenchmarkInterval_EMMCBenchmark", "weekly");
    runAndWait(worker, worker.writeProcess());
    EXPECT_EQ(calls("flash-bench").size(), 3);
    EXPECT_EQ(worker.writeBenchmarktInterval(), 0);
    EXPECT_EQ(worker.readBenchmarkInterval(), 86400);
}

TEST_F(Benchmarks, RunsThatDoNotCountStoreNothingAndStayDue)
{
    struct Case
    {
        const char* name;
        QByteArray output;
        QByteArray code;
        bool installed;
    } cases[] = {
        {"exit code 3", result("bandwidth_megabytes_per_second", "0.4"), "3", true},
        {"not JSON", "0.4 MB/s\n", "0", true},
        {"two results",
         "{\"tests\": [{\"bandwidth_megabytes_per_second\": 1}, {\"bandwidth_megabytes_per_second\": 2}]}", "0", true},
        {"text value", result("bandwidth_megabytes_per_second", "\"0.4\""), "0", true},
        {"program missing", result("bandwidth_megabytes_per_second", "0.4"), "0", false},
    };
    const QString program = station::qpath("/usr/bin/flash-bench");
    for (const Case& c : cases) {
        configure("flash-bench.rndrd.out", c.output);
        configure("flash-bench.code", c.code);
        if (!c.installed)
            QFile::rename(program, program + ".away");
        MemoryStore fresh;
        EMMCBenchmark worker(&fresh, 0);
        worker.setClock([] { return atMinute(1); });
        runAndWait(worker, worker.readProcess());
        EXPECT_FALSE(fresh.value("LastReadValue_EMMCBenchmark").isValid()) << c.name;
        EXPECT_FALSE(fresh.value("ErrorStatus_EMMCBenchmark").isValid()) << c.name;
        if (!c.installed)
            QFile::rename(program + ".away", program);
        // Still due: the next check runs the read again.
        QFile::remove(station::qpath("/usr/bin/flash-bench.calls"));
        configure("flash-bench.code", "0");
        configure("flash-bench.rndrd.out", result("bandwidth_megabytes_per_second", "3"));
        runAndWait(worker, worker.readProcess());
        EXPECT_EQ(calls("flash-bench").size(), 1) << c.name;
        EXPECT_DOUBLE_EQ(worker.lastReadBenchmarkValue(), 3.0) << c.name;
    }
}

TEST_F(Benchmarks, NothingStartsWithoutPersistencyOrWhileRunning)
{
    configure("flash-bench.rndrd.out", result("bandwidth_megabytes_per_second", "3"));
    configure("flash-bench.delay", "0.5");
    store.failing = true;
    EMMCBenchmark worker(&store, 0);
    worker.setClock([] { return atMinute(1); });
    worker.runTest();
    EXPECT_EQ(worker.readProcess().state(), QProcess::NotRunning);
    store.failing = false;
    worker.runTest();
    EXPECT_TRUE(worker.isBenchmarkRunning());
    worker.checkSchedule();
    worker.runWriteBenchmark();
    EXPECT_EQ(worker.writeProcess().state(), QProcess::NotRunning);
    waitFor([&] { return !worker.isBenchmarkRunning(); }, 5000);
    EXPECT_EQ(calls("flash-bench").size(), 1);
}

TEST_F(Benchmarks, LeavingIdleKillsTheMeasurement)
{
    configure("flash-bench.rndrd.out", result("bandwidth_megabytes_per_second", "3"));
    configure("flash-bench.delay", "5");
    EMMCBenchmark worker(&store, 0);
    worker.setClock([] { return atMinute(1); });
    worker.runTest();
    ASSERT_TRUE(worker.isBenchmarkRunning());
    leaveIdleDuring(worker.readProcess(), "LastReadValue_EMMCBenchmark");
}

// A RAM run that has already written output no longer counts as running, and is still
// killed when the station stops being idle.
TEST_F(Benchmarks, LeavingIdleKillsTheRamRunThatHasWrittenOutput)
{
    configure("tinymembench.early", result("speed_megabytes_per_second", "250"));
    configure("tinymembench.delay", "5");
    RamBenchmark worker(&store, 0);
    worker.setClock([] { return atMinute(7); });
    worker.runTest();
    ASSERT_TRUE(waitFor([&] { return worker.process().bytesAvailable() > 0; }, 3000));
    ASSERT_EQ(worker.process().state(), QProcess::Running);
    leaveIdleDuring(worker.process(), "LastMeasurement_RamBenchmark");
}

TEST_F(Benchmarks, RamErrorFollowsEachResult)
{
    RamBenchmark worker(&store, 0);
    worker.setClock([] { return atMinute(8); });
    QList<bool> errors;
    QObject::connect(&worker, &Worker::reportTestResult, [&](const QString& id, bool warning, bool error) {
        EXPECT_EQ(id, "RamBenchmark");
        EXPECT_FALSE(warning);
        errors << error;
    });
    store.set("BenchmarkInterval_RamBenchmark", "0");
    for (const char* speed : {"150", "250"}) {
        configure("tinymembench.out", result("speed_megabytes_per_second", speed));
        runAndWait(worker, worker.process());
    }
    EXPECT_EQ(errors, (QList<bool>{true, false}));
    EXPECT_FALSE(worker.errorStatus());
    EXPECT_EQ(store.value("ErrorStatus_RamBenchmark").toString(), "0");
    EXPECT_TRUE(worker.setThroughputErrorSetpoint(1234567.0));
    EXPECT_EQ(store.value("ErrorSetpoint_Throughput_RamBenchmark").toString(), "1.23457e+06");
    EXPECT_TRUE(worker.setBenchmarkInterval(3600));
    EXPECT_EQ(worker.benchmarkInterval(), 3600);
}

// The flash worker under its controller on the bus, with the real trouble-code daemon.
TEST_F(Benchmarks, SlowFlashRaisesTheTroubleCodeUntilBothKindsAreFastAgain)
{
    stationtest::TroubleCodeDaemons daemons;
    ASSERT_TRUE(daemons.startPersistency());
    ASSERT_TRUE(daemons.ensureReady());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    store.set("CheckActive_EMMCBenchmark", 1);
    store.set("CheckInterval_EMMCBenchmark", 1);
    auto* worker = new EMMCBenchmark(&store, 0);
    worker->setClock([] { return atMinute(1); });
    configure("flash-bench.rndrd.out", result("bandwidth_megabytes_per_second", "0.4"));
    configure("flash-bench.rndwr.out", result("bandwidth_megabytes_per_second", "0.9"));
    WorkerController controller(worker, &store, &bus, nullptr);
    ASSERT_TRUE(controller.isActive());

    constexpr int kCode = 0x100028;
    EXPECT_TRUE(waitFor([&] { return monitor.arguments("reportTestResult").contains("\"EMMCBenchmark\" false true"); },
                        15000))
        << monitor.text().toStdString();
    EXPECT_TRUE(daemons.waitListed("active_dtcs", kCode));
    EXPECT_TRUE(daemons.proxy().GetDTC(kCode).value().contains("EMMC throughput has dropped to 0.4"))
        << daemons.proxy().GetDTC(kCode).value().toStdString();
    EXPECT_EQ(store.value("ErrorStatus_EMMCBenchmark").toString(), "1");

    // The write of 0.9 while the last read is 0.4 changes nothing.
    EXPECT_TRUE(waitFor([&] { return store.value("LastWriteValue_EMMCBenchmark").isValid(); }, 15000));
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.arguments("reportTestResult").size(), 1);
    EXPECT_EQ(store.value("ErrorStatus_EMMCBenchmark").toString(), "1");

    // A read of 0.6 with the last write at 0.9 clears both.
    configure("flash-bench.rndrd.out", result("bandwidth_megabytes_per_second", "0.6"));
    store.set("ReadBenchmarkInterval_EMMCBenchmark", "0");
    EXPECT_TRUE(waitFor([&] { return monitor.arguments("reportTestResult").contains("\"EMMCBenchmark\" false false"); },
                        15000));
    EXPECT_TRUE(daemons.waitListed("active_dtcs", kCode, false));
    EXPECT_EQ(store.value("ErrorStatus_EMMCBenchmark").toString(), "0");
    EXPECT_EQ(monitor.signatureOf("reportTestResult"), "sbb");
}

} // namespace
