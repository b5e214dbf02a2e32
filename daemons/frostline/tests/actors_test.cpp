// The actors: the per-sensor derating, the actor's maximum, timers per sensor and their
// interval changes, and the CPU actor's clock scaling written to a scratch sysfs.

#include "EngineDoubles.h"

#include "core/FileSensors.h"
#include "core/cActor.h"
#include "core/cCPUActor.h"
#include "core/cDatabase.h"
#include "core/cParameter.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using frostlinetest::FakeParameter;
using frostlinetest::FakeSensor;
using frostlinetest::kNaN;

namespace {

TEST(Actor, DeratesByTheFactorPerDegreeAboveTheThreshold)
{
    const struct
    {
        const char* name;
        double temperature;
        double threshold;
        double factor;
        double derating; // NaN: the result is NaN
        // What the sensor must be told through setError. Only a temperature strictly above the
        // threshold counts, so exactly 88 against 88 gives false, as does a NaN on either side.
        bool above;
    } cases[] = {
        {"at the threshold", 88.0, 88.0, 60.0, 0.0, false},
        {"half a degree above", 88.5, 88.0, 60.0, 30.0, true},
        {"one degree above", 89.0, 88.0, 60.0, 60.0, true},
        {"two degrees above: held at 100", 90.0, 88.0, 60.0, 100.0, true},
        {"below", 20.0, 88.0, 60.0, 0.0, false},
        {"NaN temperature", kNaN, 88.0, 60.0, 0.0, false},
        {"NaN threshold", 95.0, kNaN, 60.0, 0.0, false},
        {"NaN factor above the threshold", 95.0, 88.0, kNaN, kNaN, true},
        {"a negative factor never raises the current", 95.0, 88.0, -10.0, 0.0, true},
    };
    for (const auto& c : cases) {
        cActor actor;
        FakeSensor sensor("Relais", c.temperature);
        FakeParameter parameter(c.threshold, c.factor);
        const double derating = actor.calculateDerating(&parameter, &sensor, true);
        // NaN equals nothing, itself included, so EXPECT_EQ could not check this case.
        if (std::isnan(c.derating))
            EXPECT_TRUE(std::isnan(derating)) << c.name;
        else
            EXPECT_EQ(derating, c.derating) << c.name;
        // Comparing the whole list also proves that one evaluation reports exactly once.
        EXPECT_EQ(sensor.errors, std::vector<bool>{c.above}) << c.name;
        // Without report the sensor hears nothing.
        FakeSensor quiet("Relais", c.temperature);
        // The third argument decides whether setError is called.
        actor.calculateDerating(&parameter, &quiet, false);
        EXPECT_TRUE(quiet.errors.empty()) << c.name;
    }
}

TEST(Actor, LogsEachDeratingAboveTheThreshold)
{
    cActor actor;
    FakeSensor relay("Relais", 89.0);
    FakeParameter parameter(88.0, 60.0);
    stationtest::LogCapture log;
    // init evaluates the sensor itself, so the derating lines appear without a timer having fired:
    // (89 - 88) * 60 = 60. The sampling interval of 1 is logged as 1000 ms.
    actor.init({&parameter}, {&relay}, QStringLiteral("currentDerating"));
    EXPECT_TRUE(log.contains(QStringLiteral("[cActor] calculateDerating Actor: \"currentDerating\" Temperature: 89 "
                                            "threshold: 88 derating factor: 60 --> derating:  60")))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[cActor] \"currentDerating\"  calculated derating for sensor  \"Relais\" :  60")));
    EXPECT_TRUE(log.contains(QStringLiteral("[cActor] Initialized actor name: \"currentDerating\" for sensor 0 . Timer interval:  1000")));
    EXPECT_TRUE(log.contains(QStringLiteral("[cActor] Starting Derating Timer with interval 1000")));
}

TEST(Actor, TakesTheLargestSensorDeratingAndKeepsItOnNaN)
{
    cActor actor;
    // Threshold 0 and factor 1: the derating is the temperature.
    FakeParameter p0(0.0, 1.0), p1(0.0, 1.0), p2(0.0, 1.0);
    FakeSensor s0("a", 0.0), s1("b", 45.0), s2("c", 12.0);
    // Before init there is no derating yet, which is told apart from a derating of 0.
    EXPECT_TRUE(std::isnan(actor.getDerating()));
    actor.init({&p0, &p1, &p2}, {&s0, &s1, &s2}, QStringLiteral("currentDerating"));
    // The maximum of 0, 45 and 12.
    EXPECT_EQ(actor.getDerating(), 45.0);
    s1.value = 0.0;
    actor.updateSensorDerating(1);
    // The maximum is taken anew over all three sensors and can fall: with b at 0, c's 12 is the
    // largest.
    EXPECT_EQ(actor.getDerating(), 12.0);
    // A NaN result keeps that sensor's last derating.
    s2.value = 99.0;
    // Stores 99 for c first, so that the NaN result that follows has a value to leave in place.
    actor.updateSensorDerating(2);
    p2.factor = kNaN;
    actor.updateSensorDerating(2);
    EXPECT_EQ(actor.getDerating(), 99.0);
    // The first entry counts too.
    s0.value = 100.0;
    actor.updateSensorDerating(0);
    EXPECT_EQ(actor.getDerating(), 100.0);
}

TEST(Actor, InitEvaluatesInListOrderThenStartsOneTimerPerSensor)
{
    std::vector<QString> order;
    FakeSensor a("a", 10.0, &order), b("b", 20.0, &order), c("c", 30.0, &order);
    // The last argument is the sampling interval in seconds: zero, an ordinary value and one far
    // too large for a timer.
    FakeParameter pa(100.0, 1.0, 0), pb(100.0, 1.0, 10), pc(100.0, 1.0, UINT_MAX);
    cActor actor;
    stationtest::LogCapture log;
    EXPECT_EQ(actor.init({&pa, &pb, &pc}, {&a, &b, &c}, QStringLiteral("x")), 0);
    // Each name appears once, so init reads each sensor a single time, and no timer has added a
    // read so far.
    EXPECT_EQ(order, (std::vector<QString>{"a", "b", "c"}));
    ASSERT_EQ(actor.timers().size(), 3);
    // At least a second, at most what a timer takes.
    EXPECT_EQ(actor.timers().at(0)->interval(), 1000);
    // 10 s become 10000 ms. UINT_MAX seconds do not fit a QTimer's int milliseconds and are held
    // at INT_MAX, while the 0 above is raised to one second.
    EXPECT_EQ(actor.timers().at(1)->interval(), 10000);
    EXPECT_EQ(actor.timers().at(2)->interval(), INT_MAX);
    for (QTimer* timer : actor.timers())
        EXPECT_TRUE(timer->isActive());
    // The readings 10, 20 and 30 all lie below the threshold of 100.
    EXPECT_EQ(actor.getDerating(), 0.0);
    EXPECT_EQ(a.errors, std::vector<bool>{false});

    // Again: everything replaced.
    actor.init({&pb}, {&b}, QStringLiteral("y"));
    EXPECT_EQ(actor.timers().size(), 1);
    // stopTimers leaves the timers in the list, merely inactive, so they can still be inspected.
    EXPECT_EQ(actor.stopTimers(), 0);
    EXPECT_FALSE(actor.timers().at(0)->isActive());
    EXPECT_TRUE(log.contains(QStringLiteral("[cActor] Stopped Derating timer 0")));

    cActor empty;
    empty.init({}, {}, QStringLiteral("empty"));
    // With no sensors the result after init is 0, not the NaN of an actor that was never
    // initialised.
    EXPECT_EQ(empty.getDerating(), 0.0);
    EXPECT_TRUE(empty.timers().isEmpty());
}

TEST(Actor, TimerFiringEvaluatesItsSensorAndTakesANewIntervalFromThen)
{
    FakeSensor relay("Relais", 20.0);
    FakeParameter parameter(88.0, 60.0, 1);
    cActor actor;
    actor.init({&parameter}, {&relay}, QStringLiteral("currentDerating"));
    stationtest::LogCapture log;
    // Changed after init, which saw 20 and found no derating, so a result of 60 can only come from
    // the timer.
    relay.value = 89.0;
    parameter.interval = 2;
    // Still the old period: the change shows once the timer has fired.
    EXPECT_EQ(actor.timers().at(0)->interval(), 1000);
    // The first firing is due after one second; the limit leaves room for a slow machine.
    ASSERT_TRUE(stationtest::waitFor([&] { return actor.getDerating() == 60.0; }, 3000));
    EXPECT_EQ(actor.timers().at(0)->interval(), 2000);
    EXPECT_TRUE(actor.timers().at(0)->isActive());
    EXPECT_TRUE(log.contains(QStringLiteral("[cActor] ActivationTime changed from 1000 ms to 2000 ms")));
    // The first entry comes from init and the second from the one firing; the next would come two
    // seconds later.
    EXPECT_EQ(relay.errors, (std::vector<bool>{false, true}));
}

TEST(Actor, IgnoresATimerItDoesNotOwn)
{
    FakeSensor relay("Relais", 99.0);
    FakeParameter parameter(88.0, 60.0, 1);
    cActor actor;
    actor.init({&parameter}, {&relay}, QStringLiteral("currentDerating"));
    // Stops the actor's own timer, which could otherwise fire during the wait and add a second
    // entry to relay.errors.
    actor.stopTimers();
    QTimer stranger;
    stranger.setSingleShot(true);
    // Bound to the same slot as the actor's own timers, so the actor has to recognise the sender
    // as foreign.
    QObject::connect(&stranger, &QTimer::timeout, &actor, &cActor::onDeratingTimer);
    stationtest::LogCapture log;
    stranger.start(0);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[cActor] did not find timer")); }, 2000));
    // The single entry is the one init made, so the foreign timer caused no evaluation.
    EXPECT_EQ(relay.errors.size(), 1u);
    // Called directly, with no timer as sender: nothing at all.
    actor.onDeratingTimer();
    // In a direct call QObject::sender() is null, and the actor must return without evaluating a
    // sensor.
    EXPECT_EQ(relay.errors.size(), 1u);
}

// ---- the CPU actor ----

const char kGovernor[] = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";
// Takes a frequency in kHz, so 396000 is 396 MHz. The kernel accepts a speed here under the
// userspace governor, which is why the reduced levels expect "userspace" alongside it.
const char kSetSpeed[] = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_setspeed";
const char kGpuScale[] = "/sys/bus/platform/drivers/galcore/fscaleValue";

// Gives each test a fresh scratch tree holding the two directories the actor writes to. Without
// them its files cannot be opened, a case one test brings about deliberately.
class CpuActor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.makeDir("/sys/devices/system/cpu/cpu0/cpufreq"));
        ASSERT_TRUE(root.makeDir("/sys/bus/platform/drivers/galcore"));
    }
    // What the actor wrote, as "governor speed gpu"; missing files read empty.
    QString written() const
    {
        // The two separators are added in any case, so "  " means that no file was written.
        return QString::fromLatin1(root.readFile(kGovernor) + ' ' + root.readFile(kSetSpeed) + ' '
                                   + root.readFile(kGpuScale));
    }
    // Clears the outcome of earlier steps, so that written() shows what the next evaluation alone
    // writes.
    void removeWritten() const
    {
        for (const char* path : {kGovernor, kSetSpeed, kGpuScale})
            QFile::remove(root.file(path));
    }

    stationtest::ScratchRoot root;
};

TEST_F(CpuActor, ScalesTheClockWithTheCpuTemperature)
{
    cDatabase store;
    cCPUTemperatureSensor cpu({}, ErrorHandler::eComCpuTemperature, "ComCPU", store);
    cParameter scaling([&] { return store.getDeratingFactorCpuScaling(); },
                       [&] { return store.getThresholdTemperatureCpuScaling(); },
                       [&] { return store.getSamplingIntervalCpuScaling(); });
    // The kernel gives this temperature in thousandths of a degree, so 101000 is 101 degrees.
    ASSERT_TRUE(root.writeFile("/sys/class/thermal/thermal_zone0/temp", "101000\n"));
    cpu.readSource();
    cCPUActor actor;
    actor.init({&scaling}, {&cpu}, QStringLiteral("cpuDerating"));
    // Follows from the store's built-in threshold and factor, as no parameter file is loaded here.
    // 15 falls in the medium band, hence 396000 and 5.
    EXPECT_EQ(actor.getDerating(), 15.0);
    EXPECT_EQ(written(), QStringLiteral("userspace 396000 5"));

    // Still in the medium band: no file is touched.
    removeWritten();
    // The reading is unchanged, so the level is too, and the removed files must not come back.
    actor.updateSensorDerating(0);
    EXPECT_EQ(written(), QStringLiteral("  "));

    ASSERT_TRUE(root.writeFile("/sys/class/thermal/thermal_zone0/temp", "40000\n"));
    for (int i = 0; i < 10; ++i)
        cpu.readSource();
    actor.updateSensorDerating(0);
    EXPECT_EQ(actor.getDerating(), 0.0);
    // Back at derating 0 the actor restores the performance governor and the full values.
    EXPECT_EQ(written(), QStringLiteral("performance 792000 25"));
}

// Level 0 stands for no derating, level 1 for anything above 0 up to and including 50, and level 2
// for more than 50. The steps build on each other: whether a step writes depends on the level the
// one before it left.
TEST_F(CpuActor, MovesBetweenLevelsAndWritesOnlyOnAChange)
{
    FakeSensor cpu("ComCPU", 0.0);
    FakeParameter parameter(0.0, 1.0); // the derating is the temperature
    cCPUActor actor;
    const struct
    {
        double derating;
        int level;
        const char* written; // after the files were removed; "  " when nothing was
    } steps[] = {
        {0.0, 0, "  "},                    // starts at normal: the booted governor stays
        {50.0, 1, "userspace 396000 5"},   // medium up to 50
        {30.0, 1, "  "},
        {50.01, 2, "userspace 198000 5"},  // low above 50
        {100.0, 2, "  "},
        {0.0, 0, "performance 792000 25"}, // reset
        {75.0, 2, "userspace 198000 5"},   // straight to low
        {-5.0, 0, "performance 792000 25"},
    };
    actor.init({&parameter}, {&cpu}, QStringLiteral("cpuDerating"));
    for (const auto& step : steps) {
        removeWritten();
        // The column is really the temperature fed in. With threshold 0 and factor 1 the two agree
        // from 0 to 100, while -5 lies below the threshold and gives derating 0.
        cpu.value = step.derating;
        actor.updateSensorDerating(0);
        EXPECT_EQ(actor.scalingLevel(), step.level) << step.derating;
        EXPECT_EQ(written(), QLatin1String(step.written)) << step.derating;
    }
}

TEST_F(CpuActor, FilesThatDoNotOpenAreWarnedAboutAndTheLevelStays)
{
    // With the directories gone the opens must fail.
    QDir(root.file("/sys/devices/system/cpu")).removeRecursively();
    QDir(root.file("/sys/bus/platform/drivers/galcore")).removeRecursively();
    FakeSensor cpu("ComCPU", 30.0);
    FakeParameter parameter(0.0, 1.0);
    cCPUActor actor;
    stationtest::LogCapture log;
    actor.init({&parameter}, {&cpu}, QStringLiteral("cpuDerating"));
    EXPECT_EQ(actor.scalingLevel(), 1);
    // All three warnings are expected, so a file that fails to open does not keep the others from
    // being tried.
    EXPECT_TRUE(log.contains(QStringLiteral("[cCPUActor] Could not open CPU Gov File  \"") + root.file(kGovernor)));
    EXPECT_TRUE(log.contains(QStringLiteral("[cCPUActor] Could not open CPU Scale File  \"") + root.file(kSetSpeed)));
    EXPECT_TRUE(log.contains(QStringLiteral("[cCPUActor] Could not open GPU Scale File  \"") + root.file(kGpuScale)));
    // The level was taken: the same band writes nothing again.
    log.clear();
    // Evaluates 30 again. Had the level stayed at 0 after the failed writes, the three warnings
    // would appear a second time.
    actor.updateSensorDerating(0);
    EXPECT_FALSE(log.contains(QStringLiteral("Could not open")));
}

TEST_F(CpuActor, RefusesUnknownScalingValues)
{
    cCPUActor actor;
    stationtest::LogCapture log;
    // The two values are checked separately: the unknown CPU speed leaves governor and speed
    // unwritten, yet the valid GPU value 25 is still written.
    EXPECT_FALSE(actor.setCpuScaling(500000, 25));
    EXPECT_TRUE(log.contains(QStringLiteral("[cCPUActor] Unknown CPU Scaling value selected  500000")));
    EXPECT_EQ(written(), QStringLiteral("  25"));
    removeWritten();
    EXPECT_FALSE(actor.setCpuScaling(198000, 7));
    EXPECT_TRUE(log.contains(QStringLiteral("[cCPUActor] Unknown GPU Scaling value selected  7")));
    // The reverse case: the CPU part is written and the GPU part stays empty, which leaves the
    // trailing space.
    EXPECT_EQ(written(), QStringLiteral("userspace 198000 "));
    // True needs both values to be known, but they need not belong to one level: 792000 goes with
    // 25 in the normal level, and 5 with the reduced ones.
    EXPECT_TRUE(actor.setCpuScaling(792000, 5));
}

} // namespace
