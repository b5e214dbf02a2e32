// The workers in-process on the test's private bus: the idle state from the watched services
// (stand-in and peer fakes), trouble codes, the temperature judgement on a thermal-zone file,
// the eMMC check in the scratch root and a controller switching its worker on and off.

#include "MemoryStore.h"

#include "temperature/TemperatureWorker.h"
#include "workers/EmmcWorker.h"
#include "workers/WorkerController.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonObject>
#include <QStorageInfo>

#include <atomic>
#include <memory>

using stationtest::LogCapture;
using stationtest::waitFor;

namespace {

const QString kUpdate = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString kScc = QStringLiteral("de.tolvik.SCC");
const QString kThermal = QStringLiteral("de.Velmora.frostline");
const QString kTroubleCodes = QStringLiteral("de.tolvik.Faultwarden");

// The two client processes are started once and shared by the tests of the suite, so what one test
// changes in them lasts into the next unless SetUp puts it back. The MemoryStore is a plain member
// and starts new with each test.
class Workers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        standin = new standin::StandinClient;
        fakes = new standin::StandinClient({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        // A failed assertion returns from this function at once, leaving the peer fakes unstarted.
        // SetUp then stops each test at its isRunning check instead of letting it wait for signals
        // that cannot come.
        ASSERT_TRUE(standin->start()) << standin->output().toStdString() << standin->lastError().toStdString();
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        delete standin;
        fakes = standin = nullptr;
    }
    // Brings the shared processes back to a known idle start: three services on the bus, no update
    // (0), no charging (2). The recorded calls are cleared last, so a test counts only the calls
    // made after this point.
    void SetUp() override
    {
        ASSERT_TRUE(standin->isRunning() && fakes->isRunning());
        for (const QString& name : {kUpdate, kScc, kThermal})
            setRegistered(name, true);
        // Off by default, because one test needs a worker that starts without this service. Tests
        // that want it switch it on themselves, and this line undoes that for the next one.
        setRegistered(kTroubleCodes, false);
        standin->setProperty(kUpdate, QStringLiteral("updateState"), 0);
        fakes->setProperty(kScc, QStringLiteral("ChargeState"), 2);
        fakes->clearCalls();
    }

    // Asks the bus itself over a connection of its own, so the answer does not depend on what a
    // worker or a client process believes about the name.
    static bool registered(const QString& name)
    {
        return station::connectPrivateBus(QStringLiteral("/")).interface()->isServiceRegistered(name).value();
    }
    static void setRegistered(const QString& name, bool on)
    {
        // Makes the call harmless when the name is already in the wanted state, which lets SetUp
        // run it for every service whatever the previous test left behind.
        if (registered(name) == on)
            return;
        standin::StandinClient* owner = name == kUpdate ? standin : fakes;
        // A fatal assertion in this helper ends only the helper; the calling test goes on with its
        // next line, so a missing service can show up as further failures there.
        ASSERT_TRUE(owner->setServiceRegistered(name, on)) << name.toStdString() << owner->lastError().toStdString();
        // Waits until the bus shows the change, so a worker built right after this call finds the
        // service present or absent as asked.
        ASSERT_TRUE(waitFor([&] { return registered(name) == on; }, 5000)) << name.toStdString();
    }

    static standin::StandinClient* standin;
    static standin::StandinClient* fakes;
    MemoryStore store;
};

standin::StandinClient* Workers::standin = nullptr;
standin::StandinClient* Workers::fakes = nullptr;

TEST_F(Workers, IdleFollowsChargingUpdateAndThermalService)
{
    // Has to come before the worker is built: the four log lines expected below are one for each
    // of the four named services, found already present at construction.
    setRegistered(kTroubleCodes, true);
    LogCapture log;
    EmmcWorker worker(&store);
    EXPECT_EQ(log.count("found service on dbus, call service started directly."), 4);
    EXPECT_TRUE(worker.isIdle());

    QList<bool> emitted;
    QObject::connect(&worker, &Worker::idleChanged, [&](bool idle) { emitted << idle; });
    // The steps build on each other: each starts from the state the one before it left and flips
    // the idle state once. Reordering them, or dropping one of a pair, would leave a step with no
    // change to announce.
    struct Step
    {
        const char* name;
        std::function<void()> act;
        bool idle;
    } steps[] = {
        {"charging", [] { fakes->emitSignal(kScc, "chargingStateChanged", {5}); }, false},
        {"charging ended", [] { fakes->emitSignal(kScc, "chargingStateChanged", {7}); }, true},
        {"update running", [] { standin->emitSignal(kUpdate, "updateStateChanged", {12}); }, false},
        {"update done", [] { standin->emitSignal(kUpdate, "updateStateChanged", {0}); }, true},
        {"thermal service gone", [] { setRegistered(kThermal, false); }, false},
        {"thermal service back", [] { setRegistered(kThermal, true); }, true},
        {"SECC gone", [] { setRegistered(kScc, false); }, false},
    };
    for (const Step& step : steps) {
        // Cleared before the action, so that the first entry afterwards belongs to this step and
        // not to a late signal already delivered for the last one.
        emitted.clear();
        step.act();
        EXPECT_TRUE(waitFor([&] { return !emitted.isEmpty(); }, 5000)) << step.name;
        // value(0) gives false on an empty list instead of going out of range, so a step that
        // timed out is still reported by name and the loop carries on.
        EXPECT_EQ(emitted.value(0), step.idle) << step.name;
        EXPECT_EQ(worker.isIdle(), step.idle) << step.name;
    }
    // The SECC's return reads its state but announces nothing; the next signal does.
    setRegistered(kScc, true);
    EXPECT_TRUE(waitFor([&] { return worker.isIdle(); }, 5000));
}

// Charge state and update state are read while the worker is constructed, so the failing reads
// must be in place before that. An error is taken as idle and does not block the checks.
TEST_F(Workers, UnreadableStatesCountAsIdle)
{
    fakes->failPropertyRead(kScc, QStringLiteral("ChargeState"), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    standin->failPropertyRead(kUpdate, QStringLiteral("updateState"), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    EmmcWorker worker(&store);
    EXPECT_TRUE(worker.isIdle());
    // SetUp does not lift failing reads, so the test does it itself. Without this the second
    // worker below could not read the 5, and later tests would inherit the failure.
    fakes->failPropertyRead(kScc, QStringLiteral("ChargeState"), QString());
    standin->failPropertyRead(kUpdate, QStringLiteral("updateState"), QString());

    // A charging station found at start is not idle.
    fakes->setProperty(kScc, QStringLiteral("ChargeState"), 5);
    // A second worker, because the 5 is to be met by the read at construction and not by a
    // chargingStateChanged signal, which the first test covers.
    EmmcWorker charging(&store);
    EXPECT_FALSE(charging.isIdle());
}

// Follows one worker through three phases: service never seen, service reached, service lost. Only
// a loss after a successful call produces the "Can not set DTC" line.
TEST_F(Workers, TroubleCodesAreQuietUntilTheFirstCallWentThrough)
{
    EmmcWorker worker(&store);
    {
        LogCapture log;
        worker.setDtc(true, 1048615, QStringLiteral("Memtester: X"));
        EXPECT_FALSE(log.contains("Can not set DTC"));
        EXPECT_TRUE(log.contains("bool isDBusInterfaceInitialized(QDBusAbstractInterface*) Interface is a nullptr."))
            << log.dump().toStdString();
    }
    setRegistered(kTroubleCodes, true);
    // The worker learns of the new service at its own pace, so the call is repeated until one
    // arrives. More than one SetDTCActive may therefore be recorded, which is why only the first
    // is compared below and not their number.
    ASSERT_TRUE(waitFor(
        [&] {
            worker.setDtc(true, 1048615, QStringLiteral("Memtester: FAIL_ADDRESSLINES"));
            return fakes->callCount(kTroubleCodes, QStringLiteral("SetDTCActive")) > 0;
        },
        5000));
    // Clearing a code goes out as SetDTCPassive with the code alone; the text argument is not
    // sent, as the one-element argument list below shows.
    worker.setDtc(false, 1048616, QString());
    ASSERT_TRUE(fakes->waitForCalls(kTroubleCodes, QStringLiteral("SetDTCPassive"), 1, 5000));
    const QJsonArray active = fakes->calls(kTroubleCodes, QStringLiteral("SetDTCActive"));
    EXPECT_EQ(active.first().toObject().value("args").toArray(), (QJsonArray{1048615, "Memtester: FAIL_ADDRESSLINES"}));
    EXPECT_EQ(fakes->calls(kTroubleCodes, QStringLiteral("SetDTCPassive")).first().toObject().value("args").toArray(),
              QJsonArray{1048616});

    setRegistered(kTroubleCodes, false);
    LogCapture log;
    // Repeated for the same reason as above: the worker may not yet have noticed that the service
    // left, and the line appears only once a call has failed.
    ASSERT_TRUE(waitFor(
        [&] {
            worker.setDtc(false, 1048615, QString());
            return log.contains("Can not set DTC");
        },
        5000));
    EXPECT_TRUE(log.contains("Can not set DTC 1048615 passive for worker \"EMMC\"")) << log.dump().toStdString();
}

// The CPU check judging what the thermal zone of the scratch root says.
class CpuTemperature : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        // The bools print as 0 and 1, warning first: "Temp_CPU 1 0" is a warning without an error.
        QObject::connect(&worker, &TemperatureWorker::reportTestResult,
                         [this](const QString& name, bool warning, bool error) {
                             reports << QStringLiteral("%1 %2 %3").arg(name).arg(warning).arg(error);
                         });
    }
    // The scratch root is shared between tests, so a zone file left behind would be read by the
    // next one.
    void TearDown() override { QFile::remove(station::qpath(zone)); }

    // Writes the zone (null: removes it), checks, returns the one report.
    QString check(const char* content)
    {
        if (content)
            stationtest::station().root.writeFile(zone, content);
        else
            QFile::remove(station::qpath(zone));
        reports.clear();
        worker.checkTemperature();
        // Anything but exactly one report becomes a "reports: ..." text that matches no expected
        // value, so a missing report and a doubled one both fail the comparison and show what came
        // in.
        return reports.size() == 1 ? reports[0] : QStringLiteral("reports: ") + reports.join(", ");
    }

    const QString zone = QStringLiteral("/sys/class/thermal/thermal_zone0/temp");
    // Declared before the worker, which holds a pointer to it: members are built in this order and
    // destroyed in reverse, so the store outlives the worker.
    MemoryStore store;
    TemperatureWorker worker{QStringLiteral("Temp_CPU"), &store, nullptr};
    QStringList reports;
};

// With a warning setpoint of 60, an error setpoint of 65 and a hysteresis of 5, half of it counts
// on each side: the warning comes above 62.5 and goes below 57.5, the error comes above 67.5 and
// goes below 62.5. A reading exactly on a bound changes nothing.
TEST_F(CpuTemperature, JudgesWithHalfTheHysteresisAndStrictBounds)
{
    ASSERT_TRUE(stationtest::station().root.makeDir("/sys/class/thermal/thermal_zone0"));
    // One worker takes all the steps, so the order is part of the test: 57500 gives "0 0" at the
    // start but "1 0" after 62600, because the warning already stands. The file holds thousandths
    // of a degree, and spaces around the number are accepted.
    struct Step
    {
        const char* zone;
        double temperature;
        const char* report;
    } steps[] = {
        {"57500\n", 57.5, "Temp_CPU 0 0"}, {"60000", 60.0, "Temp_CPU 0 0"},  {"62500", 62.5, "Temp_CPU 0 0"},
        {"62600", 62.6, "Temp_CPU 1 0"},   {"57500", 57.5, "Temp_CPU 1 0"},  {"57400", 57.4, "Temp_CPU 0 0"},
        {"70000", 70.0, "Temp_CPU 1 1"},   {"62500", 62.5, "Temp_CPU 1 1"},  {"62400", 62.4, "Temp_CPU 1 0"},
        {"-254000", -254.0, "Temp_CPU 0 0"}, {" 45123 \n", 45.123, "Temp_CPU 0 0"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(check(step.zone), step.report) << step.zone;
        EXPECT_DOUBLE_EQ(worker.temperature(), step.temperature) << step.zone;
    }
}

TEST_F(CpuTemperature, UnreadableZoneIsInvalidAndKeepsTheStates)
{
    ASSERT_TRUE(stationtest::station().root.makeDir("/sys/class/thermal/thermal_zone0"));
    // Sets both states first, so that the cases below can tell states that were kept from states
    // that were merely never set.
    EXPECT_EQ(check("70000"), "Temp_CPU 1 1");
    struct Case
    {
        const char* zone;
        const char* line;
    } cases[] = {
        {"", "There was an error reading cpu temp: no output!"},
        {nullptr, "There was an error reading \"Temp_CPU\" from  \"/sys/class/thermal/thermal_zone0/temp\" :"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        QList<QPair<bool, bool>> states;
        auto connection = QObject::connect(&worker, &TemperatureWorker::reportTemperatureStates,
                                           [&](bool w, bool e) { states << qMakePair(w, e); });
        // The two signals differ here on purpose: reportTestResult repeats the kept 1 1, while
        // reportTemperatureStates, collected in states, gives false for both.
        EXPECT_EQ(check(c.zone), "Temp_CPU 1 1") << c.line;
        // The lambda holds a reference to states, which ends with this turn of the loop, while the
        // worker lives on and emits again in the next.
        QObject::disconnect(connection);
        EXPECT_EQ(worker.temperature(), TemperatureWorker::kInvalid);
        EXPECT_TRUE(log.contains(c.line)) << log.dump().toStdString();
        EXPECT_TRUE(log.contains("Temperature of \"Temp_CPU\" is invalid!"));
        EXPECT_EQ(states, (QList<QPair<bool, bool>>{{false, false}}));
    }
}

TEST_F(CpuTemperature, SetpointsAreStoredAsTextAndUsedAtOnce)
{
    ASSERT_TRUE(stationtest::station().root.makeDir("/sys/class/thermal/thermal_zone0"));
    worker.setTemperatureWarningSetpoint(50);
    worker.setTemperatureWarningHysteresis(0);
    EXPECT_EQ(store.value("WarningSetpoint_Temp_CPU").toString(), "50");
    EXPECT_EQ(store.value("WarningHysteresis_Temp_CPU").toString(), "0");
    // With no hysteresis both bounds meet at 50: 50.000 does not warn, 50.001 does, and 49.999
    // clears it again.
    EXPECT_EQ(check("50000"), "Temp_CPU 0 0");
    EXPECT_EQ(check("50001"), "Temp_CPU 1 0");
    EXPECT_EQ(check("49999"), "Temp_CPU 0 0");

    // A failed store keeps the value in force until the next reload.
    store.failing = true;
    LogCapture log;
    worker.setTemperatureErrorSetpoint(51);
    EXPECT_TRUE(log.contains("Could not store \"ErrorSetpoint_Temp_CPU\" in persistency!"));
    EXPECT_EQ(check("53500"), "Temp_CPU 1 0"); // error above 51 + 2.5
    EXPECT_EQ(check("53600"), "Temp_CPU 1 1");
    // The store is still failing, so the reload falls back to the defaults of 65 and 60, although
    // "50" was stored for the warning earlier. It comes back once the store works again.
    worker.onReloadParameters();
    EXPECT_DOUBLE_EQ(worker.temperatureErrorSetpoint(), 65.0);
    EXPECT_DOUBLE_EQ(worker.temperatureWarningSetpoint(), 60.0);

    store.failing = false;
    // Text that is no number reads as 0, not as the default of 65.
    store.set("ErrorSetpoint_Temp_CPU", "hot");
    worker.onReloadParameters();
    EXPECT_DOUBLE_EQ(worker.temperatureErrorSetpoint(), 0.0);
    EXPECT_DOUBLE_EQ(worker.temperatureWarningSetpoint(), 50.0);
}

TEST_F(CpuTemperature, TimeoutReportsBothStates)
{
    LogCapture log;
    reports.clear();
    // Unlike an unreadable zone, which keeps the states as they were, a timeout sets both warning
    // and error, here from a worker that had neither.
    worker.onTimeout();
    EXPECT_EQ(reports, QStringList{"Temp_CPU 1 1"});
    EXPECT_TRUE(worker.warning() && worker.error());
    EXPECT_EQ(worker.temperature(), TemperatureWorker::kInvalid);
    EXPECT_TRUE(log.contains("Did't get temperature of \"Temp_CPU\" , timeout!")) << log.dump().toStdString();
}

TEST(CoprocessorTemperature, ValuesAreJudgedOnlyWhilePending)
{
    stationtest::station();
    MemoryStore store;
    TemperatureWorker worker(QStringLiteral("Temp_LED2"), &store, nullptr);
    int reports = 0;
    QObject::connect(&worker, &TemperatureWorker::reportTestResult, [&] { ++reports; });
    // The worker takes the field of its own sensor, temp2, and not temp1. The value is kept at
    // once, but with no check pending it is not judged and nothing is reported.
    worker.onTemperatureSensorChanged(QStringLiteral("{\"temp1\": 30, \"temp2\": 63.5}"));
    EXPECT_DOUBLE_EQ(worker.temperature(), 63.5);
    EXPECT_EQ(reports, 0);
    LogCapture log;
    // The check logs that iCan is not ready, yet it stays pending: the next value to arrive is
    // judged and gives the one report expected below.
    worker.checkTemperature();
    EXPECT_TRUE(log.contains("iCan is not initialized yet."));
    worker.onTemperatureSensorChanged(QStringLiteral("{\"temp2\": 63.5}"));
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(worker.warning());
    worker.onTemperatureSensorChanged(QStringLiteral("{broken"));
    EXPECT_EQ(worker.temperature(), TemperatureWorker::kInvalid);
    EXPECT_TRUE(log.contains("Temperature data from iCAN can't be parsed! Sensor: \"Temp_LED2\""));
}

// The eMMC check in the scratch root, which is neither read-only nor a file system apart
// from its persistence folder.
TEST(EmmcCheck, MeasuresBothPartitionsAndFoldsTheResults)
{
    // A plain folder in the scratch root, so the persistence path exists but lies on the same file
    // system as the system path. The mount error and the equal shares expected below both rest on
    // this.
    stationtest::station().root.makeDir("/media/persistence");
    MemoryStore store;
    EmmcWorker worker(&store);
    EXPECT_DOUBLE_EQ(worker.SystemWarningSetpoint(), 45.0);
    EXPECT_DOUBLE_EQ(worker.PersistencyErrorSetpoint(), 40.0);
    QStringList results;
    QObject::connect(&worker, &EmmcWorker::reportTestResult,
                     [&](const QString& id, bool sw, bool se, bool pw, bool pe, bool sm, bool pm) {
                         // Six digits after the name: system warning and error, persistency
                         // warning and error, then the mount errors of system and persistency.
                         // "000011" is mount errors alone.
                         results << QStringLiteral("%1 %2%3%4%5%6%7").arg(id).arg(sw).arg(se).arg(pw).arg(pe).arg(sm).arg(pm);
                     });
    // Setpoints beyond any share: both partitions warn and fail.
    for (auto setter : {&EmmcWorker::setSystemWarningSetpoint, &EmmcWorker::setSystemErrorSetpoint,
                        &EmmcWorker::setPersistencyWarningSetpoint, &EmmcWorker::setPersistencyErrorSetpoint})
        (worker.*setter)(101);
    EXPECT_EQ(store.value("PersistencySpaceErrorSetpoint_EMMC").toString(), "101");
    LogCapture log;
    worker.runTest();
    const QStorageInfo info(station::qpath("/"));
    // Measured a moment after the worker did, on a disk that other programs may be writing to,
    // hence the tolerance of one percentage point.
    EXPECT_NEAR(worker.SystemFreeSpace(), info.bytesAvailable() * 100.0 / info.bytesTotal(), 1.0);
    EXPECT_NEAR(worker.PersistencyFreeSpace(), worker.SystemFreeSpace(), 1.0);
    EXPECT_EQ(results, QStringList{"EMMC 111111"});
    EXPECT_TRUE(worker.SystemMountStatusError()); // writable
    EXPECT_TRUE(worker.PersistencyMountStatusError()); // on the root file system
    EXPECT_TRUE(log.contains("Mount status error of system partition."));
    EXPECT_TRUE(log.contains("Mount status error of persistency partition."));
    EXPECT_TRUE(worker.warning() && worker.error());

    // Setpoints of 0: the warnings clear, the mount errors alone keep the error.
    for (auto setter : {&EmmcWorker::setSystemWarningSetpoint, &EmmcWorker::setSystemErrorSetpoint,
                        &EmmcWorker::setPersistencyWarningSetpoint, &EmmcWorker::setPersistencyErrorSetpoint})
        (worker.*setter)(0);
    worker.runTest();
    EXPECT_EQ(results.last(), "EMMC 000011");
    EXPECT_FALSE(worker.warning());
    EXPECT_TRUE(worker.error());

    // Stored texts that are no numbers read as 0.
    store.set("SystemSpaceWarningSetpoint_EMMC", "plenty");
    worker.onReloadParameters();
    EXPECT_DOUBLE_EQ(worker.SystemWarningSetpoint(), 0.0);
}

// A controller switching an eMMC worker on and off from the stored parameters, counting the
// worker's results.
class Controller : public ::testing::Test
{
protected:
    // Called by each test instead of SetUp, since the interval differs. The parameters are stored
    // before the controller is built, because it already acts on them in its constructor.
    void start(int interval)
    {
        store.set("CheckActive_EMMC", 1);
        store.set("CheckInterval_EMMC", interval);
        worker = new EmmcWorker(&store);
        // The direct connection runs the lambda in the thread that emits, the worker's own, so
        // counting does not depend on this thread's event loop. That is also why results is
        // atomic.
        QObject::connect(worker, &EmmcWorker::reportTestResult, worker, [this] { ++results; }, Qt::DirectConnection);
        made = std::make_unique<WorkerController>(worker, &store, &bus, nullptr);
    }

    // Static, so that it can initialise the bus member before the fixture is complete. The station
    // must be up first, as the connection is made to its private bus.
    static QDBusConnection stationBus()
    {
        stationtest::station();
        return station::connectPrivateBus(QStringLiteral("/"));
    }

    QDBusConnection bus = stationBus();
    MemoryStore store;
    EmmcWorker* worker = nullptr;
    std::atomic<int> results{0};
    // Declared last and so destroyed first, while the store, the bus and the counter that the
    // worker's thread writes to still exist.
    std::unique_ptr<WorkerController> made;
};

TEST_F(Controller, RegistersTheWorkerWhileActive)
{
    start(0);
    WorkerController& controller = *made;
    // Being marked active is not enough: with an interval of 0 the worker is neither run nor put
    // on the bus.
    EXPECT_FALSE(controller.isActive()); // interval 0
    EXPECT_FALSE(bus.objectRegisteredAt("/EMMC"));

    store.set("CheckInterval_EMMC", 1);
    controller.onReloadParameters();
    EXPECT_TRUE(controller.isActive());
    EXPECT_EQ(bus.objectRegisteredAt("/EMMC"), worker);
    EXPECT_EQ(worker->thread()->objectName(), "W_EMMC");
    EXPECT_TRUE(waitFor([&] { return results >= 1; }, 5000));

    LogCapture log;
    // Reloading while active tries to register the path a second time, and the refusal is logged.
    // The test expects the line and goes on with the same worker.
    controller.onReloadParameters();
    EXPECT_TRUE(log.contains("Could not register worker for \"EMMC\" !"));

    store.set("CheckActive_EMMC", 0);
    controller.onReloadParameters();
    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(bus.objectRegisteredAt("/EMMC"));
    // isActive() turns false before the thread has ended. The count is taken only after the wait,
    // when that thread can add no more results, so a later increase must come from the restart.
    EXPECT_TRUE(waitFor([&] { return worker->thread()->isFinished(); }, 5000));
    const int stopped = results;

    store.set("CheckActive_EMMC", 1);
    controller.onReloadParameters();
    // Switching on again reuses the same worker object; only its thread and its bus registration
    // come and go.
    EXPECT_EQ(controller.worker(), worker);
    EXPECT_TRUE(waitFor([&] { return results > stopped; }, 5000));
    EXPECT_EQ(worker->identifier(), "EMMC");
}

// Switched off and at once on again (two property writes in a row): the thread that was told
// to end must not swallow the restart, or the test never runs again.
TEST_F(Controller, OffAndStraightOnAgainKeepsTheTestRunning)
{
    start(1);
    WorkerController& controller = *made;
    ASSERT_TRUE(waitFor([&] { return results >= 1; }, 5000));

    // Unlike the test above, nothing waits for the old thread to finish between the two reloads;
    // that gap is what this test is about.
    store.set("CheckActive_EMMC", 0);
    controller.onReloadParameters();
    store.set("CheckActive_EMMC", 1);
    controller.onReloadParameters();
    EXPECT_TRUE(controller.isActive());
    // One test may still have been under way across the switch; two more are the resumed ticks.
    const int switched = results;
    // Example: with 3 results at the switch it waits for 5, since the fourth could be the test
    // that was still running and would prove nothing about the restart.
    EXPECT_TRUE(waitFor([&] { return results >= switched + 2; }, 6000)) << results;
}

} // namespace
