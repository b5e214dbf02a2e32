// The grid lock on the real store with the manual timers: restrictions at once, permissions
// after one uninterrupted observation time, the brand-specific mode at once.

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "grid/core/GridLock.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using namespace V2G::GridSettings;

namespace {

// Settings that a test can change through plain fields. A change made while the lock runs takes
// effect once the store reports new parameters or the settings are enabled again.
struct Thresholds : iGridLockSettings
{
    // In volts the limits are 207 and 253, being 90 % and 110 % of 230 V.
    double fMin = 49.9, fMax = 50.1, vMinPercent = 90, vMaxPercent = 110;
    int32_t observation = 60;
    bool allServices = false, darro = false;
    double getLowerFrequencyStartupCheck() const override { return fMin; }
    double getUpperFrequencyStartupCheck() const override { return fMax; }
    double getLowerVoltageStartupCheck() const override { return vMinPercent; }
    double getUpperVoltageStartupCheck() const override { return vMaxPercent; }
    int32_t getObservationTimeStartupCheck() const override { return observation; }
    bool isStartupFunctionForAllServicesEnabled() const override { return allServices; }
    bool isBrandSpecificStartupModeEnabled() const override { return darro; }
};

// Charging, discharging, BPT as "ccb" letters: upper case allowed.
std::string text(const GridAllowance& a)
{
    // "Cdb", for example, means that plain charging is allowed while discharging and BPT are not.
    return std::string(a.chargingAllowed ? "C" : "c") + (a.dischargingAllowed ? "D" : "d") + (a.bptAllowed ? "B" : "b");
}

class Lock : public ::testing::Test
{
protected:
    // Runs before the first fixture object exists, so the manual factory is in place when the
    // store and the lock create their timers.
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }

    void SetUp() override
    {
        // Records each reported allowance, so that tests can check brief intermediate states which
        // now() would miss.
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &db, [this](int id) {
            if (id == iDatabase::UPID_GridAllowance)
                written.push_back(text(db.getGridAllowance()));
        });
        db.setGridHz(50.0);
        voltages(230, 230, 230);
        db.setIcanPhaseDetectedL1(true);
        db.setIcanPhaseDetectedL2(true);
        db.setIcanPhaseDetectedL3(true);
    }

    // Kept out of SetUp so that a test can first change thresholds or measurements. Enabling the
    // settings makes the lock evaluate the grid, and written is cleared just before, so it begins
    // with that evaluation.
    void start(bool enabled = true)
    {
        lock = std::make_unique<GridLock>(db, thresholds);
        timer = qobject_cast<ManualTimer*>(lock->timer());
        // The cast gives null if the lock's timer didn't come from the manual factory.
        ASSERT_NE(timer, nullptr);
        written.clear();
        db.setGridSettingsEnabled(enabled);
    }
    void voltages(double l1, double l2, double l3)
    {
        IcanEnergy e;
        e.L1.voltage = l1;
        e.L2.voltage = l2;
        e.L3.voltage = l3;
        db.setICanActualCurrents(e);
    }
    std::string now() const { return text(db.getGridAllowance()); }

    stationtest::LogCapture log;
    cDatabase db;
    Thresholds thresholds;
    // Declared after the store and the thresholds it refers to, so it is destroyed before them.
    std::unique_ptr<GridLock> lock;
    ManualTimer* timer = nullptr;
    std::vector<std::string> written;
};

TEST_F(Lock, DefaultModeGrantsAfterTheObservationTimeAndRestrictsAtOnce)
{
    start();
    EXPECT_EQ(timer->objectName(), QStringLiteral("GridLockTimer"));
    EXPECT_EQ(written, (std::vector<std::string>{"cdb"}));
    ASSERT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 60000);

    // Good values again neither restart nor stop the running timer.
    db.setGridHz(50.05);
    voltages(231, 229, 230);
    // A restart on each good measurement would keep pushing the permission back, and a grid with
    // frequent updates might never get it.
    EXPECT_EQ(timer->starts, 1);
    EXPECT_TRUE(timer->isActive());

    timer->fire();
    EXPECT_EQ(now(), "CDB");

    db.setGridHz(50.2);
    // In this mode a bad frequency takes away discharging and BPT but leaves plain charging
    // allowed.
    EXPECT_EQ(now(), "Cdb");
    EXPECT_TRUE(log.contains("[GridLock] FreqStatus changed: 0 freq: 50.2"));
    EXPECT_TRUE(log.contains("[GridAllowance] SetGridAllowance into DB: {true,false,false}"));

    // Back to good: permission only after a new, whole observation time; a dip stops it.
    db.setGridHz(50.0);
    EXPECT_EQ(now(), "Cdb");
    ASSERT_TRUE(timer->isActive());
    // Stopping the timer discards the time already observed, so the next good value has to begin a
    // whole new period.
    db.setGridHz(49.0);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(now(), "Cdb");
}

TEST_F(Lock, DefaultModeWithABadGridAllowsPlainChargingAtOnce)
{
    db.setGridHz(51.0);
    start();
    // The lock first forbids everything, then releases plain charging without waiting. No timer
    // runs because 51.0 Hz is above the 50.1 limit and there is no good period to observe.
    EXPECT_EQ(written, (std::vector<std::string>{"cdb", "Cdb"}));
    EXPECT_FALSE(timer->isActive());
}

TEST_F(Lock, AllServicesModeHoldsChargingBackUntilTheTimerFires)
{
    thresholds.allServices = true;
    start();
    EXPECT_EQ(now(), "cdb");
    ASSERT_TRUE(timer->isActive());
    timer->fire();
    EXPECT_EQ(now(), "CDB");
    // 200 V on one phase is below 207 V and is enough to withdraw charging and discharging at
    // once; BPT stays allowed.
    voltages(230, 200, 230);
    EXPECT_EQ(now(), "cdB");
    EXPECT_TRUE(log.contains("[GridLock] process input phase configuration update"));
    EXPECT_FALSE(timer->isActive());
}

TEST_F(Lock, BrandSpecificModeWritesEveryVerdictAtOnce)
{
    thresholds.darro = true;
    start();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(written, (std::vector<std::string>{"cdb", "CDB"}));

    // Frequency (50 within, 49 below, 51 above) x voltages (within, high, low, both).
    struct Cell
    {
        double hz;
        double l1, l2;
        const char* expected;
    };
    // The cells follow one rule: a low frequency or voltage forbids charging, a high one forbids
    // discharging, and the two add up. At 49 Hz with 260 V both are forbidden, giving "cdB". BPT
    // stays allowed throughout.
    const Cell table[] = {
        {50, 230, 230, "CDB"}, {50, 260, 230, "CdB"}, {50, 200, 230, "cDB"}, {50, 260, 200, "cdB"},
        {49, 230, 230, "cDB"}, {49, 260, 230, "cdB"}, {49, 200, 230, "cDB"}, {49, 260, 200, "cdB"},
        {51, 230, 230, "CdB"}, {51, 260, 230, "CdB"}, {51, 200, 230, "cdB"}, {51, 260, 200, "cdB"},
    };
    for (const Cell& c : table) {
        db.setGridHz(c.hz);
        voltages(c.l1, c.l2, 230);
        // Checked after both measurements are in, since the frequency alone may already have
        // produced a verdict with the previous row's voltages.
        EXPECT_EQ(now(), c.expected) << c.hz << " Hz, " << c.l1 << " V, " << c.l2 << " V";
        EXPECT_FALSE(timer->isActive());
    }
}

TEST_F(Lock, BoundsAreWithin)
{
    thresholds.allServices = true;
    start();
    timer->fire();
    ASSERT_EQ(now(), "CDB");
    db.setGridHz(50.1);
    db.setGridHz(49.9);
    voltages(253, 207, 230);  // 110 % and 90 % of 230 V
    EXPECT_EQ(now(), "CDB");
    // Just 0.01 V above the upper limit is enough to lose charging and discharging.
    voltages(253.01, 207, 230);
    EXPECT_EQ(now(), "cdB");
}

TEST_F(Lock, PhasesNotDetectedDoNotCount)
{
    thresholds.allServices = true;
    start();
    timer->fire();
    // The phase has to be marked undetected before its voltage drops to 0, or the lock would count
    // the drop as undervoltage.
    db.setIcanPhaseDetectedL2(false);
    voltages(230, 0, 230);
    EXPECT_EQ(now(), "CDB");
    db.setIcanPhaseDetectedL1(false);
    db.setIcanPhaseDetectedL3(false);
    // With no phase detected, not even 400 V on L3 restricts anything.
    voltages(0, 0, 400);
    EXPECT_EQ(now(), "CDB");
    EXPECT_TRUE(log.contains("[GridLock] no phase was detected"));
}

TEST_F(Lock, DisabledOrUnusableSettingsReleaseEverythingAndIgnoreMeasurements)
{
    start(false);
    EXPECT_EQ(now(), "CDB");
    EXPECT_TRUE(log.contains("[GridLock] GridSettingsEnabled is disabled, disable grid lock"));
    db.setGridHz(55.0);
    voltages(300, 300, 300);
    EXPECT_EQ(now(), "CDB");
    EXPECT_FALSE(log.contains("[GridLock] FreqStatus changed:"));

    // A lower voltage limit of 0 makes the configuration unusable. The lock then releases
    // everything, as when disabled, and stops evaluating measurements.
    thresholds.vMinPercent = 0;
    db.setGridSettingsEnabled(true);
    EXPECT_EQ(now(), "CDB");
    EXPECT_TRUE(log.contains("[GridLock] config is not valid, disable grid lock"));
    db.setGridHz(56.0);
    voltages(100, 100, 100);
    EXPECT_EQ(now(), "CDB");
    EXPECT_FALSE(log.contains("[GridLock] FreqStatus changed:"));

    // A valid configuration arrives: locked again until the grid is good.
    thresholds.vMinPercent = 90;
    // The measurements are made good before the new parameters are announced, so the lock goes
    // straight into observation with its timer running.
    db.setGridHz(50.0);
    voltages(230, 230, 230);
    db.setGridCodeV2GParametersChanged(true);
    EXPECT_EQ(now(), "cdb");
    EXPECT_TRUE(timer->isActive());
}

TEST_F(Lock, ParametersChangedFalseOnlyLogs)
{
    start();
    timer->fire();
    written.clear();
    db.setGridCodeV2GParametersChanged(false);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(log.contains("[GridLock] GridCodeV2GParametersChanged is now false"));
    // Announcing new parameters locks again from the start, even though everything was allowed
    // after the timer fired.
    db.setGridCodeV2GParametersChanged(true);
    EXPECT_EQ(written.front(), "cdb");
}

TEST_F(Lock, ObservationTimeIsCappedAtTheTimersMaximum)
{
    // Converted to milliseconds this exceeds an int, so the interval must stop at INT_MAX, about
    // 24.8 days, rather than wrap round.
    thresholds.observation = INT32_MAX;
    start();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), INT_MAX);
}

} // namespace
