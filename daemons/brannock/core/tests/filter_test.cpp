// The used-phase filter as the iCAN reader drives it from the store, on hand-fired timers.

#include "ManualTimers.h"

#include "core/readers/PropertyFilter.h"
#include "core/store/cDatabase.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Drives the used-phase filter through a real store: each test feeds per-phase powers while
// charging is on, fires the filter's timer by hand and reads back the stored count. The stored
// count decides the path: from zero, or on a fall, the new count waits for the timer, while a rise
// from a non-zero count is written at once. The last tests leave the store aside and check a bare
// filter and the timer factory.
class UsedPhases : public ::testing::Test
{
protected:
    UsedPhases()
    {
        // Must come before the store is built: the reader creates its timer through the installed
        // factory, and the lookup by name below relies on that.
        ManualTimerFactory::installed();
        db = std::make_unique<cDatabase>();
        // The store's own iCAN reader built the filter, and with it this timer.
        timer = ManualTimerFactory::installed().named(QStringLiteral("UsedNumberOfPhasesFilterTimer"));
        // Charging with no power: the zero count is held back, then written.
        db->setIcanPhaseDetectedL3(true);
        db->setChargingActive(true);
        timer->fire();
        // Setup itself started the timer, so the counter is cleared to let tests count only their
        // own starts.
        timer->starts = 0;
    }

    void powers(double l1, double l2, double l3)
    {
        IcanEnergy e;
        e.L1.power = l1;
        e.L2.power = l2;
        e.L3.power = l3;
        db->setICanActualCurrents(e);
    }
    void phases(int n) { powers(n > 0 ? 3000 : 0, n > 1 ? 3000 : 0, n > 2 ? 3000 : 0); }
    // Where the store stands at a count without the filter.
    void storeDirectly(int n) { db->setCurrentUsedNumberOfPhases(n); }

    // Declared before the store, so it captures from the store's construction until after its
    // destruction.
    stationtest::LogCapture log;
    std::unique_ptr<cDatabase> db;
    ManualTimer* timer = nullptr;
};

TEST_F(UsedPhases, FirstCountIsWrittenWhenTheTimerFires)
{
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->objectName(), "UsedNumberOfPhasesFilterTimer");
    EXPECT_EQ(timer->interval(), 5000);
    phases(3);
    EXPECT_TRUE(log.contains("[UsedNumberOfPhaseFilter] start timer for pendingVal: 3"));
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 0);
    timer->fire();
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 3);
}

TEST_F(UsedPhases, NewestCountWinsWhileTheTimerRuns)
{
    phases(1);
    phases(3);
    // The stored count is still 0, so even 1 to 3 is no immediate rise; the second count only
    // replaces the pending one.
    EXPECT_EQ(timer->starts, 1);
    EXPECT_TRUE(log.contains("timer is already active, new pendingVal: 3"));
    timer->fire();
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 3);
}

TEST_F(UsedPhases, RiseIsWrittenAtOnceFallWaits)
{
    storeDirectly(1);
    phases(3);
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 3);
    EXPECT_EQ(timer->starts, 0);

    phases(1);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 3);
    // A count equal to the stored 3 stops the timer and drops the pending 1.
    powers(3000, 3000, 3001); // back to three before the timer fired
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 3);

    phases(1);
    timer->fire();
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 1);
}

TEST_F(UsedPhases, EqualCountIsWrittenWithoutNotification)
{
    storeDirectly(2);
    int sent = 0;
    QObject ctx;
    // The context object is destroyed before the counter, which ends the connection while the
    // captured reference is still valid.
    QObject::connect(db.get(), &iDatabase::sigUpdatedDatabaseData, &ctx, [&](int id) {
        sent += id == iDatabase::UPID_CurrentUsedNumberOfPhases;
    });
    phases(2);
    EXPECT_TRUE(log.contains("[UsedNumberOfPhaseFilter] call setter with: 2"));
    EXPECT_EQ(sent, 0);
}

TEST_F(UsedPhases, TwoHundredWattsDoNotCount)
{
    storeDirectly(3);
    // Exactly 200.0 is not counted but 200.1 is, giving 1; as a fall from 3 it needs the timer.
    powers(200.0, 200.1, 0);
    timer->fire();
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 1);
}

TEST_F(UsedPhases, EndOfChargingWritesZeroAtOnce)
{
    storeDirectly(3);
    phases(1);
    EXPECT_TRUE(timer->isActive());
    // The pending 1 is discarded, not written first.
    db->setChargingActive(false);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 0);
    EXPECT_TRUE(log.contains("[UsedNumberOfPhaseFilter] reset with val: 0"));
}

TEST_F(UsedPhases, NothingWithoutPhaseL3Detected)
{
    storeDirectly(2);
    db->setIcanPhaseDetectedL3(false);
    phases(3);
    db->setChargingActive(false);
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 2);
    EXPECT_EQ(timer->starts, 0);
}

TEST_F(UsedPhases, FilterWithoutPoliciesWritesNothing)
{
    int stored = 5;
    // With both trailing arguments 0, the request for 7 never reaches the setter.
    V2G::IntPropertyFilter filter(new ManualTimer, [&] { return stored; }, [&](int v) { stored = v; }, 0, 0);
    filter.requestUpdate(7);
    EXPECT_EQ(stored, 5);
    EXPECT_TRUE(log.contains("[PropertyFilter] policies is not implemented: 0"));
}

} // namespace

namespace {
TEST(TimerFactory, InstalledFactoryStaysAndDefaultTimersCarryNameAndParent)
{
    ManualTimerFactory& manual = ManualTimerFactory::installed();
    EXPECT_EQ(V2G::TimerFactory::instance(nullptr), &manual);
    V2G::TimerFactory plain;
    QObject parent;
    // The parent owns the timer and deletes it at the end of the test.
    libCommon::ITimer* timer = plain.create(QStringLiteral("QCATimer"), &parent);
    EXPECT_EQ(timer->objectName(), "QCATimer");
    EXPECT_EQ(timer->parent(), &parent);
}
} // namespace
