// The smart-charging limit control between the profile stack and the real store, with the
// consolidation of the same process reading the two values it writes.

#include "ConsolidationRig.h"
#include "LimitsFixture.h"
#include "ProfileFixture.h"

#include "core/tests/ManualTimers.h"
#include "limits/core/ChargeProfileStack.h"
#include "limits/core/LocalProfileGenerator.h"
#include "limits/core/SmartChargingLimitCtrl.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace libsmartcharge;

namespace {

// The stack works on the clock and the vault, and the control on the store, the stack and the
// clock. The members are therefore declared in that order, so each outlives its users.
class LimitCtrl : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }

    void SetUp() override
    {
        stack.onPersistencyInitialized();
        // Counts update signals of the watt limit, which shows whether an evaluation touched the
        // store again and not merely what it holds.
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &db, [this](int id) {
            if (id == iDatabase::UPID_SmartChargingLimitWatt)
                ++wattWrites;
        });
    }
    // A failed ASSERT in this helper leaves the helper alone; the calling test goes on, marked as
    // failed.
    void addCso(const ProfileShape& shape) { ASSERT_TRUE(stack.addProfile(make(shape), ChargingLimitSourceEnum::CSO)); }
    // -1 means the timer is not running, which no real interval can be confused with.
    int msArmed() const { return ctrl.evaluationTimer().isActive() ? ctrl.evaluationTimer().interval() : -1; }

    stationtest::LogCapture log;
    ManualClock clock;
    MemoryVault vault;
    cDatabase db;
    ChargeProfileStack stack{clock, vault};
    SmartChargingLimitCtrl ctrl{db, stack, clock};
    int wattWrites = 0;
};

TEST_F(LimitCtrl, OcppPowerLimitWrittenOnceAndWithdrawnWithTheLastProfile)
{
    // 16 A on three phases at 230 V is 11040 W. The single period has no successor, so the end of
    // validity in 1800 s becomes the next check.
    addCso({.purpose = ChargingProfilePurposeEnum::TxProfile, .periods = {{0, 16.0}}, .validTo = kNow.addSecs(1800)});
    ctrl.applyCurrentProfileLimits();
    EXPECT_DOUBLE_EQ(db.getSmartChargingLimitWatt(), 11040.0);
    EXPECT_EQ(msArmed(), 1800 * 1000);
    // The second run finds the same limit and leaves the store alone, so the counter stays at 1.
    ctrl.applyCurrentProfileLimits();
    EXPECT_EQ(wattWrites, 1);

    // Expired but still on the stack: the store keeps the old value.
    clock.now = kNow.addSecs(1801);
    ctrl.applyCurrentProfileLimits();
    EXPECT_DOUBLE_EQ(db.getSmartChargingLimitWatt(), 11040.0);
    EXPECT_TRUE(log.contains("[SmartChargingLimitCtrl] No next check time to evaluate profiles"));

    // A profile left at its defaults acts as a filter that matches the stored one, so the CSO part
    // of the stack becomes empty.
    ChargingProfile all;
    stack.clearProfiles(all, ChargingLimitSourceEnum::CSO);
    ctrl.applyCurrentProfileLimits();
    // -1 tells readers that no limit applies. It is written once on withdrawal; a further run with
    // an empty stack skips the evaluation.
    EXPECT_DOUBLE_EQ(db.getSmartChargingLimitWatt(), -1.0);
    EXPECT_TRUE(log.contains("[SmartChargingLimitCtrl] Clearing SmartCharging limit..."));
    log.clear();
    ctrl.applyCurrentProfileLimits();
    EXPECT_FALSE(log.contains("[SmartChargingLimitCtrl] Clearing SmartCharging limit..."));
    EXPECT_TRUE(log.contains("[SmartChargingLimitCtrl] No OCPP profiles on stack, skipping evaluation.."));
    // Two in total: the 11040 W and the withdrawal.
    EXPECT_EQ(wattWrites, 2);
}

TEST_F(LimitCtrl, TimerArmingPastFarAndKept)
{
    // The schedule began 60 s ago and changes at 600 s, so 540 s remain.
    addCso({.periods = {{0, 10.0}, {600, 8.0}}, .start = kNow.addSecs(-60)});
    ctrl.applyCurrentProfileLimits();
    EXPECT_EQ(msArmed(), 540 * 1000);
    // A run without next check leaves the earlier arming.
    clock.now = kNow.addSecs(700);
    ctrl.applyCurrentProfileLimits();
    EXPECT_EQ(msArmed(), 540 * 1000);

    ChargeProfileStack far(clock, vault);
    SmartChargingLimitCtrl farCtrl(db, far, clock);
    // 40 days are 3,456,000,000 ms, more than an int can hold. The interval is capped at the
    // largest int, where an overflow could give a negative or far too short one.
    far.addProfile(make({.periods = {{0, 10.0}, {40 * 86400, 8.0}}, .start = clock.now}), ChargingLimitSourceEnum::CSO);
    farCtrl.applyCurrentProfileLimits();
    EXPECT_EQ(farCtrl.evaluationTimer().interval(), std::numeric_limits<int>::max());
}

TEST_F(LimitCtrl, GridRegulationLimitOnlyWhileARampRuns)
{
    LocalProfileGenerator generator(clock, db);
    db.setSysHwCurrLimit(16.0);
    db.setSystemMinimalCurrentValue(6.0);
    // With 16 A hardware limit, step 4 starts at 8 A and each following minute adds 1.6 A.
    ASSERT_TRUE(stack.addProfile(generator.generateRampProfile(4), ChargingLimitSourceEnum::Other));
    ctrl.applyCurrentProfileLimits();
    EXPECT_TRUE(log.contains("[SmartChargingLimitCtrl] New profile limit found!"));
    // The profile is evaluated and the timer armed for the next step, but the current reaches the
    // store only once the ramp is flagged active.
    EXPECT_FALSE(db.getGridRegulationRampCurrentLimit().has_value());
    EXPECT_EQ(msArmed(), 60 * 1000);

    db.setRampActive(true);
    ctrl.applyCurrentProfileLimits();
    EXPECT_EQ(db.getGridRegulationRampCurrentLimit(), std::optional<double>(8.0));
    // One minute later the second period applies: 8 + 1.6 = 9.6 A.
    clock.now = kNow.addSecs(60);
    ctrl.applyCurrentProfileLimits();
    EXPECT_NEAR(db.getGridRegulationRampCurrentLimit().value_or(0), 9.6, 1e-9);

    // Ramp removed while its replacement is pending: the limit stays; then it goes.
    ChargingProfile level10;
    // Generated profiles sit on stack level 10, so this filter removes the ramp.
    level10.stackLevel = 10;
    stack.clearProfiles(level10, ChargingLimitSourceEnum::Other);
    // The scheduled flag bridges the gap between two ramps. Without it the limit would vanish for
    // a moment and the current could jump up.
    db.setRampScheduled(true);
    ctrl.applyCurrentProfileLimits();
    EXPECT_TRUE(db.getGridRegulationRampCurrentLimit().has_value());
    db.setRampScheduled(false);
    ctrl.applyCurrentProfileLimits();
    EXPECT_FALSE(db.getGridRegulationRampCurrentLimit().has_value());
    EXPECT_TRUE(log.contains("[SmartChargingLimitCtrl] Clearing GridRegulation SmartCharging limit"));
}

TEST_F(LimitCtrl, TxProfileReachesTheConsolidation)
{
    ASSERT_TRUE(useFeatures({}));
    db.setOCPPType(1);
    // Built with 32 A, so the 16 A seen below must stem from the profile.
    ConsolidationRig rig(db, 32.0);

    addCso({.purpose = ChargingProfilePurposeEnum::TxProfile, .periods = {{0, 16.0}}});
    ctrl.applyCurrentProfileLimits();
    // The control stores 11040 W and the consolidation turns that back into 16 A for the board.
    // Just the last message counts, as earlier ones may precede the profile.
    const auto sent = rig.board.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (std::pair<int, double>{3, 16.0}));
    namespace keys = jsonkeys_Brannock::json_ChargeDataPowerLimitReason;
    EXPECT_EQ(db.getPowerLimitReason().value(keys::jsonkey_limitReasonL1).toInt(), 8);
    delete cBranding::instance().data();
}

} // namespace
