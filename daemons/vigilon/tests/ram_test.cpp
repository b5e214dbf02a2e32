// The RAM check in-process: free RAM from the scratch root's "/proc/meminfo", memtester runs
// through a scripted tester, the update gate served by the stand-in, the trouble code at the
// peer fakes; and MemtesterProcess with the real nice and memtester and with stubs.

#include "MemoryStore.h"

#include "ram/IMemtesterProcess.h"
#include "ram/MemtesterProcess.h"
#include "ram/RamWorker.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QFile>

#include <sys/stat.h>

#include <limits>

using stationtest::LogCapture;
using stationtest::waitFor;

namespace {

const QString kUpdate = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString kTroubleCodes = QStringLiteral("de.tolvik.Faultwarden");

// A memory tester that starts as told and records what it was asked.
class ScriptedMemtester : public IMemtesterProcess
{
public:
    // False plays a tester that does not come up in time: startMemtester still records the request
    // but reports failure.
    bool starts = true;
    QString stderrText;
    // One entry for each request, including refused ones, so its size counts the attempts to
    // start.
    QList<QList<qint64>> started; // priority, size, iterations
    int kills = 0;

    bool startMemtester(int priority, uint sizeKiB, uint iterations) override
    {
        started.append({priority, sizeKiB, iterations});
        return starts;
    }
    bool hasErrorOutput() override { return !stderrText.isEmpty(); }
    QString errorOutput() override { return stderrText; }
    // Counts and emits nothing. A test that wants the end brought about by a kill has to call
    // finish() itself.
    void kill() override { ++kills; }
    // Emits from within the call, which is why the tests can look at the worker's flags right
    // after it without waiting.
    void finish(int code, QProcess::ExitStatus status = QProcess::NormalExit) { Q_EMIT finished(code, status); }
    // The parameter hides the signal of the same name, so the signal has to be reached through
    // this.
    void fail(QProcess::ProcessError error) { Q_EMIT this->error(error); }
};

// Drives a RamWorker tick by tick through runTest() without a daemon around it. The bus services
// are shared by the suite, while the store, the scripted tester and the collected reports are new
// for each test.
class RamCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        standin = new standin::StandinClient;
        fakes = new standin::StandinClient({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(standin->start());
        ASSERT_TRUE(fakes->start());
        // The trouble code service has to be present on the bus before a worker reports to it.
        ASSERT_TRUE(fakes->setServiceRegistered(kTroubleCodes, true));
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        delete standin;
    }
    void SetUp() override
    {
        ASSERT_TRUE(standin->isRunning() && fakes->isRunning());
        standin->setProperty(kUpdate, QStringLiteral("updateState"), 0);
        // A null error name ends the failing reads that an earlier test may have asked for, just
        // as the line before opens the update gate again.
        standin->failPropertyRead(kUpdate, QStringLiteral("updateState"), QString());
        fakes->clearCalls();
        meminfo(1000000, 700000);
        uptime("4000.25 8000.00\n");
        bus = station::connectPrivateBus(QStringLiteral("/"));
    }

    // MemFree is fixed at 1 kB, so a check that used it in place of MemAvailable would see
    // practically no free RAM and fail the tests.
    static void meminfo(qint64 total, qint64 available)
    {
        stationtest::station().root.writeFile(
            "/proc/meminfo", QStringLiteral("MemTotal:       %1 kB\nMemFree:       1 kB\nMemAvailable:   %2 kB\n")
                                 .arg(total)
                                 .arg(available)
                                 .toUtf8());
    }
    static void uptime(const QByteArray& text) { stationtest::station().root.writeFile("/proc/uptime", text); }

    // onInitialize() reads the stored parameters, so a test fills the store before calling this;
    // values set later need onReloadParameters(). The worker holds pointers to the fixture's
    // members, and as a local of the test it is destroyed before them.
    std::unique_ptr<RamWorker> makeWorker()
    {
        auto worker = std::make_unique<RamWorker>(&store, &memtester, &bus);
        QObject::connect(worker.get(), &Worker::reportTestResult,
                         [this](const QString&, bool warning, bool error) { reports << qMakePair(warning, error); });
        worker->onInitialize();
        return worker;
    }

    static standin::StandinClient* standin;
    static standin::StandinClient* fakes;
    // QDBusConnection has no default constructor, so it starts with an empty name and SetUp
    // assigns the real connection.
    QDBusConnection bus{QString()};
    MemoryStore store;
    ScriptedMemtester memtester;
    // Warning and error of each report in order; last() is the outcome of the latest tick.
    QList<QPair<bool, bool>> reports;
};

standin::StandinClient* RamCheck::standin = nullptr;
standin::StandinClient* RamCheck::fakes = nullptr;

TEST_F(RamCheck, SizesARunFromFreeRamAboveTheReserve)
{
    auto worker = makeWorker();
    LogCapture log;
    worker->runTest();
    // 700000 of 1000000 kB.
    EXPECT_DOUBLE_EQ(worker->ramFree(), 70.0);
    ASSERT_EQ(memtester.started.size(), 1);
    // Priority 19, one iteration, and 300000 KiB: the 700000 available less the 40% reserve of
    // 400000.
    EXPECT_EQ(memtester.started[0], (QList<qint64>{19, 300000, 1}));
    EXPECT_TRUE(log.contains(QStringLiteral("Memtester command: '%1 -n 19 %2 300000k 1'")
                                 .arg(MemtesterProcess::nicePath(), MemtesterProcess::memtesterPath())))
        << log.dump().toStdString();
    EXPECT_TRUE(worker->isMemtesterSupervised());
    EXPECT_NE(store.value("MemtesterStartTime").toString(), "");
    EXPECT_EQ(worker->memtesterLastStartTime(), store.value("MemtesterStartTime").toString());
    // While the run is supervised no second one starts.
    worker->runTest();
    EXPECT_EQ(memtester.started.size(), 1);
    EXPECT_EQ(reports.last(), qMakePair(false, false));
}

TEST_F(RamCheck, RunsOnlyWhenDueAfterBootAndWithEnoughRam)
{
    // Zero and negative numbers are valid offsets here, a negative one meaning a time in the
    // future, so "nothing stored" needs a value far outside that range.
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    struct Case
    {
        const char* name;
        qint64 available; // of 1000000 kB
        QByteArray uptime;
        // The pairs tell how a run becomes due. An end two days ago allows one and an end an hour
        // ago does not. An end older than the start, as in "never ended" with 7200 against 3600
        // seconds, counts as a run that did not finish and allows one at once.
        qint64 startAgo; // seconds before now of the stored times, or kNone
        qint64 endAgo;
        int starts;
        bool notEnoughRam;
    } cases[] = {
        {"40.5 % free", 405000, "4000", kNone, kNone, 1, false},
        {"40.1 % free", 401000, "4000", kNone, kNone, 0, true},
        {"too soon after boot", 700000, "3599.4", kNone, kNone, 0, false},
        {"uptime unreadable", 700000, "", kNone, kNone, 0, false},
        {"ended an hour ago", 700000, "4000", 7200, 3600, 0, false},
        {"ended two days ago", 700000, "4000", 180000, 172800, 1, false},
        {"never ended", 700000, "4000", 3600, 7200, 1, false},
        {"start in the future", 700000, "4000", -86400, 7200, 1, false},
    };
    for (const Case& c : cases) {
        // The scripted tester is shared by the cases, so its record is cleared for each; the store
        // and the worker are built fresh.
        memtester.started.clear();
        MemoryStore fresh;
        const QDateTime now = QDateTime::currentDateTime();
        if (c.startAgo != kNone) {
            fresh.set("MemtesterStartTime", now.addSecs(-c.startAgo).toString("yyyy-MM-dd HH:mm:ss"));
            fresh.set("MemtesterFinishTime", now.addSecs(-c.endAgo).toString("yyyy-MM-dd HH:mm:ss"));
        }
        // With 400000 kB reserved, 405000 leaves 5000 KiB and the run starts, while 401000 leaves
        // 1000 KiB, which is below the minimum.
        meminfo(1000000, c.available);
        uptime(c.uptime);
        RamWorker worker(&fresh, &memtester, &bus);
        worker.onInitialize();
        LogCapture log;
        worker.runTest();
        EXPECT_EQ(memtester.started.size(), c.starts) << c.name;
        EXPECT_EQ(worker.memtesterErrorNotEnoughFreeRamToStart(), c.notEnoughRam) << c.name;
        EXPECT_EQ(log.contains("Not enough free RAM to start Memtester!"), c.notEnoughRam) << c.name;
        // kNone is negative too and must be excluded, or the cases without stored times would be
        // expected to log a time in the future.
        EXPECT_EQ(log.contains("Times of last memtester run are in the future, they will be resetted."),
                  c.startAgo < 0 && c.startAgo != kNone)
            << c.name;
        if (c.uptime.isEmpty())
            EXPECT_TRUE(log.contains("There was an error parsing uptime:")) << c.name;
    }
}

TEST_F(RamCheck, ExitCodeBitsBecomeTheTroubleCode)
{
    auto worker = makeWorker();
    worker->runTest();
    ASSERT_EQ(memtester.started.size(), 1);
    LogCapture log;
    // 6 is 2 + 4: the address line bit and the bit for the other tests are set, the non-starter
    // bit with value 1 is not.
    memtester.finish(6);
    EXPECT_FALSE(worker->memtesterErrorFailNonStarter());
    EXPECT_TRUE(worker->memtesterErrorFailAddressLines());
    EXPECT_TRUE(worker->memtesterErrorFailOtherTest());
    EXPECT_TRUE(log.contains("Memtester: Error during stuck address test! (FAIL_ADDRESSLINES)"));
    EXPECT_TRUE(log.contains("Memtester: Error during one of the other tests! (FAIL_OTHERTEST)"));
    EXPECT_FALSE(worker->isMemtesterSupervised());
    EXPECT_EQ(worker->memtesterLastEndTime(), store.value("MemtesterFinishTime").toString());
    EXPECT_EQ(memtester.kills, 1);

    // Ten seconds after boot is too early for a run, so this tick reports the flags; a new run
    // would clear them first.
    uptime("10"); // no new run at this tick
    worker->runTest();
    EXPECT_EQ(memtester.started.size(), 1);
    EXPECT_EQ(reports.last(), qMakePair(false, true));
    EXPECT_TRUE(worker->error());
    ASSERT_TRUE(fakes->waitForCalls(kTroubleCodes, "SetDTCActive", 1, 5000));
    // 1048615 is 0x100027 in decimal, the code the daemon's own test looks up at the real trouble
    // code service.
    EXPECT_EQ(fakes->calls(kTroubleCodes, "SetDTCActive").first().toObject().value("args").toArray(),
              (QJsonArray{1048615, "Memtester: FAIL_ADDRESSLINES FAIL_OTHERTEST"}));

    // The next run clears the flags and with them the code (an end in the second of its start
    // makes the run due again at once).
    uptime("4000");
    worker->runTest();
    ASSERT_EQ(memtester.started.size(), 2);
    EXPECT_FALSE(worker->memtesterErrorFailAddressLines());
    EXPECT_TRUE(fakes->waitForCalls(kTroubleCodes, "SetDTCPassive", 1, 5000));
}

TEST_F(RamCheck, FailuresOfTheRunAreWarnings)
{
    struct Case
    {
        const char* name;
        std::function<void(ScriptedMemtester&)> act; // after the start
        const char* line;
        // Null for the cases that have no flag of their own and show up in the log and the warning
        // alone.
        bool (RamWorker::*flag)() const;
    } cases[] = {
        {"not started", nullptr, "Could not start memtester, timed out.", &RamWorker::memtesterErrorStartingTimeout},
        {"crashed", [](ScriptedMemtester& m) { m.fail(QProcess::Crashed); }, "Got error from memtester: Crashed",
         nullptr},
        {"standard error",
         [](ScriptedMemtester& m) {
             m.stderrText = "mlock failed";
             m.finish(0);
         },
         "Got errors (stderr) from memtester: \"mlock failed\"", &RamWorker::memtesterErrorStandardError},
        {"process error", [](ScriptedMemtester& m) { m.fail(QProcess::FailedToStart); },
         "Got error from memtester: FailedToStart", nullptr},
    };
    for (const Case& c : cases) {
        // Each case has its own tester, declared before the worker, so the worker that points to
        // it is destroyed first.
        ScriptedMemtester tester;
        // A case without an action is the one where the tester does not start.
        tester.starts = c.act != nullptr;
        MemoryStore fresh;
        uptime("4000");
        RamWorker worker(&fresh, &tester, &bus);
        worker.onInitialize();
        LogCapture log;
        worker.runTest();
        if (c.act)
            c.act(tester);
        EXPECT_TRUE(log.contains(c.line)) << c.name << log.dump().toStdString();
        if (c.flag)
            EXPECT_TRUE((worker.*c.flag)()) << c.name;
        uptime("10"); // the failure is reported before a new run clears it
        worker.runTest();
        EXPECT_TRUE(worker.warning()) << c.name;
        EXPECT_FALSE(worker.error()) << c.name;
    }
}

TEST_F(RamCheck, CrashExitIsAFlagOnly)
{
    auto worker = makeWorker();
    worker->runTest();
    LogCapture log;
    memtester.finish(0, QProcess::CrashExit);
    EXPECT_TRUE(worker->memtesterErrorNonNormalExit());
    // The number is the exit status, and 1 is QProcess::CrashExit.
    EXPECT_TRUE(log.contains("did not exit normal: 1"));
    // A crash does not count as an end, so the stored finish time stays at the epoch. That makes a
    // new run due at once further down.
    EXPECT_EQ(worker->memtesterLastEndTime(), vigilon::epochLocal().toString("yyyy-MM-dd HH:mm:ss"));
    uptime("10");
    worker->runTest();
    EXPECT_FALSE(worker->warning());
    // The run never ended normally: the next tick starts a new one.
    uptime("4000");
    worker->runTest();
    EXPECT_EQ(memtester.started.size(), 2);
    EXPECT_FALSE(worker->memtesterErrorNonNormalExit());
}

TEST_F(RamCheck, TimeoutStopsTheRunAndTheNextTickStartsAgain)
{
    store.set("MemtesterTimeoutMsPerKiB", 1);
    // 400100 kB available less the reserve leaves 100 KiB; at 1 ms per KiB the run times out after
    // about 100 ms. The minimum size is lowered next, because the default would refuse so small a
    // run.
    meminfo(1000000, 400100); // 100 KiB
    store.set("MemtesterMinRamKiB", 1);
    auto worker = makeWorker();
    LogCapture log;
    worker->runTest();
    ASSERT_EQ(memtester.started.size(), 1);
    EXPECT_TRUE(waitFor([&] { return worker->memtesterErrorRunningTimeout(); }, 2000));
    EXPECT_TRUE(log.contains("and will be stopped now."));
    EXPECT_EQ(memtester.kills, 1);
    memtester.finish(0, QProcess::CrashExit); // what the kill brings
    // The crash exit follows from the worker's own kill, so the run stays marked as timed out and
    // is not reported as a crash as well.
    EXPECT_FALSE(worker->memtesterErrorNonNormalExit());
    EXPECT_EQ(worker->memtesterLastEndTime(), vigilon::epochLocal().toString("yyyy-MM-dd HH:mm:ss"));
    worker->runTest();
    EXPECT_EQ(memtester.started.size(), 2);
    EXPECT_FALSE(worker->memtesterErrorRunningTimeout());
}

TEST_F(RamCheck, UpdateGateStopsARunningTester)
{
    auto worker = makeWorker();
    worker->runTest();
    ASSERT_TRUE(worker->isMemtesterSupervised());
    // These states leave the gate open, so a supervised run has to outlast their signals.
    for (int open : {12, 13, 0})
        standin->emitSignal(kUpdate, QStringLiteral("updateStateChanged"), {open});
    QCoreApplication::processEvents();
    // The full 300 ms must pass here, giving a wrong kill the time to arrive.
    EXPECT_FALSE(waitFor([&] { return memtester.kills > 0; }, 300));
    EXPECT_TRUE(worker->isMemtesterSupervised());
    standin->setProperty(kUpdate, QStringLiteral("updateState"), 5);
    standin->emitSignal(kUpdate, QStringLiteral("updateStateChanged"), {5});
    EXPECT_TRUE(waitFor([&] { return memtester.kills >= 1; }, 5000));
    EXPECT_FALSE(worker->isMemtesterSupervised());

    // While the gate is closed nothing starts.
    store.set("MemtesterStartTime", "2020-01-01 00:00:00");
    // The worker keeps its own copy of the stored values. With the old start time loaded a run
    // would be due, so the closed gate is what holds it back.
    worker->onReloadParameters();
    worker->runTest();
    EXPECT_EQ(memtester.started.size(), 1);
}

TEST_F(RamCheck, UnreadableUpdateStateKeepsTheGateClosed)
{
    standin->failPropertyRead(kUpdate, QStringLiteral("updateState"), "org.freedesktop.DBus.Error.Failed");
    auto worker = makeWorker();
    LogCapture log;
    worker->runTest();
    worker->runTest();
    EXPECT_TRUE(memtester.started.isEmpty());
    // One message for each of the two ticks: the state is read again each time, which is also why
    // the gate opens as soon as reading works.
    EXPECT_EQ(log.count("Failed to read updateState property."), 2);
    standin->failPropertyRead(kUpdate, QStringLiteral("updateState"), QString());
    worker->runTest();
    EXPECT_EQ(memtester.started.size(), 1);
}

TEST_F(RamCheck, FreeRamLatchesMoveWithTheRunningShare)
{
    store.set("MemtesterInterval", 0); // no runs
    auto worker = makeWorker();
    struct Step
    {
        qint64 available;
        bool warning;
        // The steps go through the hysteresis in order. 44.6% is still fine and 44.4% raises the
        // warning; 45.4% keeps it and 45.6% clears it. 39.4% adds the error, and 40.6% takes the
        // error back while the warning stays.
        bool error;
    } steps[] = {{446000, false, false}, {444000, true, false}, {454000, true, false},
                 {456000, false, false}, {394000, true, true},  {406000, true, false}};
    for (const Step& step : steps) {
        meminfo(1000000, step.available);
        worker->runTest();
        EXPECT_EQ(reports.last(), qMakePair(step.warning, step.error)) << step.available;
    }
    // Unreadable or incomplete statistics are invalid for that tick.
    QFile::remove(station::qpath("/proc/meminfo"));
    LogCapture log;
    worker->runTest();
    EXPECT_EQ(reports.last(), qMakePair(true, true));
    EXPECT_TRUE(log.contains("There was an error reading RAM value from /proc/meminfo:"));
    // Without MemTotal no percentage can be formed, and the value becomes -1.
    stationtest::station().root.writeFile("/proc/meminfo", "MemAvailable: 5 kB\n");
    worker->runTest();
    EXPECT_EQ(reports.last(), qMakePair(true, true));
    EXPECT_TRUE(log.contains("Free RAM value -1 is invalid!"));

    // During a run of share 30 % the limits drop to 15 % and 10 %.
    store.set("MemtesterInterval", 86400);
    worker->onReloadParameters();
    meminfo(1000000, 700000);
    worker->runTest();
    ASSERT_TRUE(worker->isMemtesterSupervised());
    // The run takes 300000 of 1000000 kB, so the limits of 45% and 40% fall by 30 points. 16% is
    // then acceptable, 14% warns and 9% is an error.
    meminfo(1000000, 160000);
    worker->runTest();
    EXPECT_EQ(reports.last(), qMakePair(false, false));
    meminfo(1000000, 140000);
    worker->runTest();
    EXPECT_EQ(reports.last(), qMakePair(true, false));
    meminfo(1000000, 90000);
    worker->runTest();
    EXPECT_EQ(reports.last(), qMakePair(true, true));
}

TEST_F(RamCheck, ParametersAreClampedStoredAndRead)
{
    auto worker = makeWorker();
    EXPECT_EQ(worker->memtesterLastDuration(), "00:00:00");
    // The setter takes an unsigned number, so -25 arrives wrapped around; it is read back as
    // signed and limited to -20, the lowest nice value.
    worker->setMemtesterPriority(uint(-25));
    EXPECT_EQ(int(worker->memtesterPriority()), -20);
    EXPECT_EQ(store.value("MemtesterPriority").toInt(), -20);
    worker->setMemtesterIterations(0);
    EXPECT_EQ(worker->memtesterIterations(), 1u);
    worker->setMemtesterTimeoutMsPerKiB(5000);
    EXPECT_EQ(worker->memtesterTimeoutMsPerKiB(), 1000u);
    worker->setMemtesterInterval(4000000000u);
    // 4000000000 does not fit a signed 32-bit integer and is limited to the largest one,
    // 2147483647.
    EXPECT_EQ(worker->memtesterInterval(), 2147483647u);
    worker->setMemtesterReserve(0);
    EXPECT_DOUBLE_EQ(worker->memtesterReserve(), 1.0);
    worker->setRamFreeWarningSetpoint(150);
    // The limited value is what gets stored, and it is stored as text.
    EXPECT_EQ(store.value("WarningSetpoint_RAM").toString(), "100");
    worker->setRamFreeErrorHysteresis(2.5);
    EXPECT_EQ(store.value("ErrorHysteresis_RAM").toString(), "2.5");

    store.set("MemtesterReserve", "plenty");
    store.set("MemtesterMinRamKiB", -5);
    store.set("MemtesterPriority", 99);
    // Values from persistency pass the same limits as the setters: -5 becomes 1 and 99 becomes 19.
    // Text that is no number does not get through either.
    worker->onReloadParameters();
    EXPECT_DOUBLE_EQ(worker->memtesterReserve(), 1.0);
    EXPECT_EQ(worker->memtesterMinimumRamKiB(), 1u);
    EXPECT_EQ(int(worker->memtesterPriority()), 19);

    store.failing = true;
    LogCapture log;
    worker->setMemtesterIterations(3);
    // A failed store is logged, but the new value still takes effect in the running worker.
    EXPECT_EQ(worker->memtesterIterations(), 3u);
    EXPECT_TRUE(log.contains("Could not store \"MemtesterIterations\" in persistency!"));
}

TEST_F(RamCheck, DurationOfTheLastRun)
{
    store.set("MemtesterStartTime", "2026-03-01 10:00:00");
    store.set("MemtesterFinishTime", "2026-03-01 11:02:03");
    auto worker = makeWorker();
    EXPECT_EQ(worker->memtesterLastDuration(), "01:02:03");
    worker->runTest(); // due: the end lies long ago
    ASSERT_EQ(memtester.started.size(), 1);
    // The new start is later than the stored finish, so there is no duration to show until this
    // run ends.
    EXPECT_EQ(worker->memtesterLastDuration(), "00:00:-1");
}

// MemtesterProcess with the platform's programs under the scratch root.
class Memtester : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station().root.makeDir("/usr/bin");
        // QFile::link fails when the target name exists. Removing a link leaves the program it
        // points to untouched.
        QFile::remove(MemtesterProcess::nicePath());
        QFile::remove(MemtesterProcess::memtesterPath());
        for (const char* suffix : {".code", ".mode", ".err", ".calls", ".release"})
            QFile::remove(MemtesterProcess::memtesterPath() + suffix);
        ASSERT_TRUE(QFile::link("/usr/bin/nice", MemtesterProcess::nicePath()));
        // Both signals go into one list, so the tests can check their order as well as their
        // content: "6 0" is exit code 6 with a normal exit, and an entry starting with "error" is
        // a process error.
        QObject::connect(&process, &IMemtesterProcess::finished,
                         [this](int code, QProcess::ExitStatus status) { ends << QStringLiteral("%1 %2").arg(code).arg(int(status)); });
        QObject::connect(&process, &IMemtesterProcess::error,
                         [this](QProcess::ProcessError error) { ends << QStringLiteral("error %1").arg(int(error)); });
    }
    void TearDown() override
    {
        process.kill();
        // Opening the file for writing creates it, which releases a stub that would otherwise go
        // on hanging after the test.
        QFile(MemtesterProcess::memtesterPath() + ".release").open(QIODevice::WriteOnly);
    }
    // Puts the recording script in memtester's place, to be started through the real nice. The
    // mode and error files are written only when given, so without them the stub ends by itself
    // and prints nothing to standard error.
    void stub(const QByteArray& code, const QByteArray& mode = {}, const QByteArray& err = {})
    {
        const QString stubPath = stationtest::builtProgram("platform/sim/scriptstub/recording-stub.sh");
        ASSERT_TRUE(QFile::copy(stubPath, MemtesterProcess::memtesterPath()));
        ::chmod(QFile::encodeName(MemtesterProcess::memtesterPath()).constData(), 0755);
        stationtest::station().root.writeFile("/usr/bin/memtester.code", code);
        if (!mode.isEmpty())
            stationtest::station().root.writeFile("/usr/bin/memtester.mode", mode);
        if (!err.isEmpty())
            stationtest::station().root.writeFile("/usr/bin/memtester.err", err);
    }

    MemtesterProcess process;
    QStringList ends;
};

TEST_F(Memtester, RealRunOnOneMebibyteEndsNormally)
{
    ASSERT_TRUE(QFile::link("/usr/sbin/memtester", MemtesterProcess::memtesterPath()));
    ASSERT_TRUE(process.startMemtester(19, 1024, 1));
    EXPECT_TRUE(waitFor([&] { return !ends.isEmpty(); }, 60000));
    EXPECT_EQ(ends, QStringList{"0 0"});
    EXPECT_FALSE(process.hasErrorOutput()) << process.errorOutput().toStdString();
}

TEST_F(Memtester, MissingTesterIsAProcessError)
{
    // Starting succeeds because nice itself exists. The missing memtester comes to light
    // afterwards and is reported as FailedToStart, with no normal end beside it.
    ASSERT_TRUE(process.startMemtester(19, 1024, 1));
    EXPECT_TRUE(waitFor([&] { return !ends.isEmpty(); }, 10000));
    EXPECT_EQ(ends, QStringList{QStringLiteral("error %1").arg(int(QProcess::FailedToStart))});
}

TEST_F(Memtester, ExitCodesAndStandardErrorReachTheCheck)
{
    stub("6", {}, "warning: got only 900K\n\n");
    ASSERT_TRUE(process.startMemtester(-5, 300000, 2));
    EXPECT_TRUE(waitFor([&] { return !ends.isEmpty(); }, 10000));
    EXPECT_EQ(ends, QStringList{"6 0"});
    // The stub stands behind nice and sees just the size and the iterations; the priority has been
    // consumed by then.
    EXPECT_EQ(stationtest::station().root.readFile("/usr/bin/memtester.calls"), "300000K 2\n");
    EXPECT_TRUE(process.hasErrorOutput());
    // The line breaks at the end of the tester's output are removed.
    EXPECT_EQ(process.errorOutput(), "warning: got only 900K");
}

TEST_F(Memtester, KillEndsAHangingTester)
{
    stub("0", "hang");
    ASSERT_TRUE(process.startMemtester(19, 1024, 1));
    // Makes sure the tester really hangs, so that the end seen below comes from the kill.
    EXPECT_FALSE(waitFor([&] { return !ends.isEmpty(); }, 300));
    process.kill();
    EXPECT_TRUE(waitFor([&] { return !ends.isEmpty(); }, 5000));
    // A killed process reports its crash and then ends with a crash exit.
    EXPECT_TRUE(waitFor([&] { return ends.size() == 2; }, 5000));
    EXPECT_EQ(ends.value(0), QStringLiteral("error %1").arg(int(QProcess::Crashed)));
    // Only the exit status at the end of the entry is compared; the exit code in front of it has
    // no defined meaning for a killed process.
    EXPECT_TRUE(ends.value(1).endsWith(QStringLiteral(" %1").arg(int(QProcess::CrashExit)))) << ends.value(1).toStdString();
}

} // namespace
