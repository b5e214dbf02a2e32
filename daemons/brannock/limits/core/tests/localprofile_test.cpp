// The daemon's own profiles: the grid-regulation ramp in steps of the hardware limit and the
// one-period HMI profile, on the real store and an injected clock.

#include "LimitsFixture.h"

#include "limits/core/LocalProfileGenerator.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

using namespace libsmartcharge;

namespace {

// One table row: the inputs from the store, the requested start step and the expected current of
// each one-minute period.
struct RampCase
{
    const char* name;
    double hardware;
    double minimal;
    int startStep;
    std::vector<double> limits;
};

TEST(LocalProfile, RampSteps)
{
    // Step n, counted from 0, allows (n + 1) tenths of the hardware limit, but at least the
    // minimal current. At 16 A step 2 would be 4.8 A and is raised to 6, while step 3 gives 6.4. A
    // start step below 0 counts as 0, and one beyond the end leaves just the last step. With 43 A
    // the eleventh step would be 47.3 A and is held at 43.
    const RampCase cases[] = {
        {"16 A from the start", 16, 6, 0, {6, 6, 6, 6.4, 8, 9.6, 11.2, 12.8, 14.4, 16}},
        {"16 A from step 4", 16, 6, 4, {8, 9.6, 11.2, 12.8, 14.4, 16}},
        {"start beyond the last step", 16, 6, 20, {16}},
        {"negative start", 16, 6, -3, {6, 6, 6, 6.4, 8, 9.6, 11.2, 12.8, 14.4, 16}},
        {"43 A rounds to eleven steps", 43, 6, 0, {6, 8.6, 12.9, 17.2, 21.5, 25.8, 30.1, 34.4, 38.7, 43, 43}},
        {"minimal current above the hardware limit", 16, 20, 7, {20, 20, 20}},
        {"no hardware limit", 0, 6, 0, {6}},
    };
    ManualClock clock;
    for (const RampCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per case, so no profile id or limit carries over.
        cDatabase db;
        db.setSysHwCurrLimit(c.hardware);
        db.setSystemMinimalCurrentValue(c.minimal);
        // The generator takes the next id after the highest one known, here 42.
        db.setHighestChargingProfileId(41);
        const ChargingProfile profile = LocalProfileGenerator(clock, db).generateRampProfile(c.startStep);
        EXPECT_EQ(profile.id, 42);
        EXPECT_EQ(profile.stackLevel, 10);
        EXPECT_EQ(profile.chargingProfileKind, ChargingProfileKindEnum::Absolute);
        EXPECT_EQ(profile.chargingProfilePurpose, ChargingProfilePurposeEnum::ChargingStationExternalConstraints);
        ASSERT_EQ(profile.chargingSchedule.size(), 1u);
        const ChargingSchedule& s = profile.chargingSchedule.front();
        EXPECT_EQ(s.chargingRateUnit, ChargingRateUnitEnum::A);
        EXPECT_EQ(s.startSchedule, kNow);
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(s.chargingSchedulePeriod.size(), c.limits.size());
        for (std::size_t i = 0; i < c.limits.size(); ++i) {
            EXPECT_NEAR(s.chargingSchedulePeriod[i].limit, c.limits[i], 1e-9) << i;
            // Start times count from the beginning of this profile, so a ramp entered at step 4
            // still has its first period at 0.
            EXPECT_EQ(s.chargingSchedulePeriod[i].startPeriod, int(60 * i));
            EXPECT_EQ(s.chargingSchedulePeriod[i].numberPhases, 3);
        }
        // The last period also lasts 60 s, so ten periods end after 600 s.
        EXPECT_EQ(s.duration, int(60 * c.limits.size()));
    }
}

TEST(LocalProfile, HmiProfileHasOnePeriodAndNoDuration)
{
    stationtest::LogCapture log;
    ManualClock clock;
    cDatabase db;
    db.setHighestChargingProfileId(7);
    const ChargingProfile profile = LocalProfileGenerator(clock, db).generateCurrentLimitProfile(13);
    EXPECT_EQ(profile.id, 8);
    // The same level as the ramp, so a filter on level 10 matches both kinds.
    EXPECT_EQ(profile.stackLevel, 10);
    EXPECT_EQ(profile.source, -1);
    const ChargingSchedule& s = profile.chargingSchedule.front();
    // Without a duration the limit has no end of its own and holds until the profile is removed or
    // replaced.
    EXPECT_FALSE(s.duration.has_value());
    ASSERT_EQ(s.chargingSchedulePeriod.size(), 1u);
    EXPECT_DOUBLE_EQ(s.chargingSchedulePeriod[0].limit, 13.0);
    EXPECT_EQ(s.chargingSchedulePeriod[0].startPeriod, 0);
    EXPECT_EQ(s.startSchedule, kNow);
    EXPECT_TRUE(QString(profile).contains("\"stackLevel\":10"));
}

} // namespace
