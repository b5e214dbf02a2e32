// The ramp controller on the real store and the real ramp generator: hand-over, expiry,
// replacement after new time information, and the reset when safe mode returns.

#include "RegulationFixture.h"

#include "grid/core/cRampProfileController.h"
#include "limits/core/tests/LimitsFixture.h"

#include "smartcharge/SmartChargingTypes.h"
#include "stationtest/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace regtest;
using V2G::GridRegulation::cRampProfileController;

namespace {

// Uses EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value and
// this function has to return a profile.
libsmartcharge::ChargingProfile profileOf(const QVariant& text)
{
    bool ok = false;
    libsmartcharge::ChargingProfile profile(text.toString(), &ok);
    EXPECT_TRUE(ok) << text.toString().toStdString();
    return profile;
}

// Drives the controller alone, without profile stack or limit control: the spies take the profiles
// it hands out, and the tests call onRampAccepted() themselves. Timers fire by hand and do not
// move the time, so a test advances monotonicMs on its own.
class Ramp : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }
    void SetUp() override
    {
        // The hardware limit of 16 and the minimum of 6 frame the ramp: each step is a tenth of
        // 16, raised to 6 where it would be lower.
        db.setSysHwCurrLimit(16.0);
        db.setSystemMinimalCurrentValue(6.0);
        db.setChargeState(2);
        // The lambda reads the member at each call, so adding to monotonicMs is enough to let time
        // pass for the controller.
        ramp = std::make_unique<cRampProfileController>(db, &clock, [this] { return monotonicMs; });
        expiry = timer("RampExpiryTimer");
        step = timer("StepTimer");
        ASSERT_TRUE(expiry && step);
        // The spies are attached before the first activation, so their counts cover the whole life
        // of the controller.
        added = std::make_unique<QSignalSpy>(ramp.get(), &cRampProfileController::sigAddRampProfile);
        removed = std::make_unique<QSignalSpy>(ramp.get(), &cRampProfileController::sigRemoveRampProfile);
    }

    stationtest::LogCapture log;
    cDatabase db;
    ManualClock clock;
    qint64 monotonicMs = 5000;
    std::unique_ptr<cRampProfileController> ramp;
    ManualTimer* expiry = nullptr;
    ManualTimer* step = nullptr;
    std::unique_ptr<QSignalSpy> added;
    std::unique_ptr<QSignalSpy> removed;
};

TEST_F(Ramp, HandedOverThenExpiresAfterTheStackAccepted)
{
    db.setRampScheduled(true);
    ramp->onSafeModeChanged(false);
    EXPECT_TRUE(db.getRampActive());
    EXPECT_FALSE(db.getRampScheduled());
    ASSERT_EQ(added->count(), 1);
    // A profile is added under source 1001 and later removed under source 1; the receiver has to
    // expect both numbers.
    EXPECT_EQ(added->at(0).at(1).toInt(), 1001);
    const QString text = added->at(0).at(0).toString();
    EXPECT_EQ(text, ramp->rampProfileText());
    EXPECT_FALSE(text.contains(QLatin1Char(' ')));
    const auto profile = profileOf(text);
    ASSERT_EQ(profile.chargingSchedule.size(), 1u);
    EXPECT_EQ(profile.chargingSchedule.front().duration, 600);
    // Ten periods over 600 seconds make steps of one minute.
    EXPECT_EQ(profile.chargingSchedule.front().chargingSchedulePeriod.size(), 10u);
    EXPECT_EQ(ramp->remaining(), 600);
    // Not before the stack reported the profile.
    EXPECT_FALSE(expiry->isActive());

    ramp->onRampAccepted();
    EXPECT_TRUE(expiry->isActive());
    EXPECT_EQ(expiry->interval(), 600000);

    // Set by hand because no limit control runs here; the expiry has to clear it, or the ramp's
    // limit would outlive the ramp.
    db.setGridRegulationRampCurrentLimit(16.0);
    monotonicMs += 600000;
    expiry->fire();
    ASSERT_EQ(removed->count(), 1);
    // The removal carries the same text as the hand-over, so the receiver can find the profile by
    // its content.
    EXPECT_EQ(removed->at(0).at(0).toString(), text);
    EXPECT_EQ(removed->at(0).at(1).toInt(), 1);
    EXPECT_FALSE(db.getRampActive());
    EXPECT_FALSE(db.getGridRegulationRampCurrentLimit().has_value());
    EXPECT_TRUE(ramp->rampProfileText().isEmpty());
    EXPECT_TRUE(log.contains("[cRampProfile] Resetting ramp properties after 600 secs"));
}

// Seconds since the start of the ramp, the wait until the next full minute, the step that begins
// then, and that step's limit.
struct TimeCase
{
    int afterSecs;
    int waitMs;
    int nextStep;
    double firstLimit;
};

TEST_F(Ramp, NewTimeInformationReplacesTheRampAtTheNextStep)
{
    // At 130 seconds, 50 remain until step 3 at 180, whose limit is four tenths of 16, or 6.4. At
    // 120, exactly on a boundary, a full minute is waited. Step 1 would give 3.2 and is raised to
    // 6.0. At 599 the next step is 10, already the end of the ramp.
    const TimeCase cases[] = {{130, 50000, 3, 6.4}, {120, 60000, 3, 6.4}, {0, 60000, 1, 6.0}, {599, 1000, 10, 16.0}};
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.afterSecs);
        added->clear();
        removed->clear();
        ramp->activate(0);
        ramp->onRampAccepted();
        monotonicMs += c.afterSecs * 1000;
        ramp->onTimeInformation();
        EXPECT_TRUE(step->isActive());
        EXPECT_EQ(step->interval(), c.waitMs);
        // The old profile leaves at once; the ramp stays active for its replacement.
        EXPECT_EQ(removed->count(), 1);
        EXPECT_TRUE(db.getRampActive());
        EXPECT_TRUE(db.getRampScheduled());
        EXPECT_TRUE(expiry->isActive());

        step->fire();
        ASSERT_EQ(added->count(), 2);
        EXPECT_FALSE(db.getRampScheduled());
        // The step timer fires without the time being advanced, so this value must come from the
        // planned step and not from the time that has passed.
        EXPECT_EQ(ramp->elapsedBeforeReplace(), c.nextStep * 60);
        EXPECT_EQ(ramp->totalDuration(), 600);
        // The total stays 600 while the rest shrinks: 420 for step 3, 540 for step 1 and 0 for
        // step 10.
        EXPECT_EQ(ramp->remaining(), std::max(0, 600 - c.nextStep * 60));
        const auto profile = profileOf(added->at(1).at(0));
        EXPECT_NEAR(profile.chargingSchedule.front().chargingSchedulePeriod.front().limit, c.firstLimit, 1e-9);
        ramp->onRampAccepted();
        EXPECT_EQ(expiry->interval(), ramp->remaining() * 1000);
        expiry->fire();
        EXPECT_FALSE(db.getRampActive());
    }
    // A replacement past the ramp's end expires as soon as it is accepted.
    EXPECT_EQ(expiry->interval(), 0);
}

TEST_F(Ramp, SafeModeResetsEvenAPendingReplacement)
{
    ramp->activate(0);
    ramp->onRampAccepted();
    // 90 seconds is in the middle of a step, so the new time information leaves a replacement
    // waiting on the step timer when safe mode returns.
    monotonicMs += 90000;
    ramp->onTimeInformation();
    ASSERT_TRUE(step->isActive());
    db.setGridRegulationRampCurrentLimit(6.0);

    db.setGridSafeMode(true);
    ramp->onSafeModeChanged(true);
    // The whole ramp state goes, the pending replacement with it.
    EXPECT_FALSE(db.getRampActive());
    EXPECT_FALSE(db.getRampScheduled());
    EXPECT_FALSE(step->isActive());
    EXPECT_FALSE(expiry->isActive());
    EXPECT_FALSE(db.getGridRegulationRampCurrentLimit().has_value());
    EXPECT_EQ(ramp->totalDuration(), 0);
    EXPECT_EQ(ramp->remaining(), 0);
}

TEST_F(Ramp, NothingToDoWithoutRampOrVehicle)
{
    ramp->deactivate();
    ramp->onTimeInformation();
    EXPECT_TRUE(log.contains("[cRampProfile] Ramp not active, deactivation not possible"));
    EXPECT_TRUE(log.contains("[cRampProfile] Ramp not active, time sync ignored"));
    EXPECT_FALSE(step->isActive());
    EXPECT_FALSE(db.getRampScheduled());

    // With charge state 0 the end of safe mode starts no ramp, and nothing is reported as removed
    // either.
    db.setChargeState(0);
    ramp->onSafeModeChanged(false);
    EXPECT_EQ(added->count(), 0);
    EXPECT_FALSE(db.getRampActive());
    EXPECT_EQ(removed->count(), 0);
}

} // namespace
