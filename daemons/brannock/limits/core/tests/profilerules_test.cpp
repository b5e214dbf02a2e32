// The stack's second line behind the OCPP daemons: CSMS profiles keep the rules of CSMS profiles
// and do not clash with the CSMS profiles held, while the station's own sources keep their
// freedom; expired profiles leave the stack with a log line; additions write the stored lists
// once per turn of the event loop.

#include "LimitsFixture.h"
#include "ProfileFixture.h"
#include "ScheduleExpect.h"

#include "limits/core/ChargeProfileStack.h"

#include "stationtest/LogCapture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

using namespace libsmartcharge;

namespace {

using Purpose = ChargingProfilePurposeEnum;
using Source = ChargingLimitSourceEnum;

// Drives stacks over a manual clock and an in-memory vault, so time moves only when a test sets
// clock.now and the stored lists can be compared as plain strings. The first table gives each row
// two new stacks, one per source, while the second runs its steps in order on one stack, where a
// step depends on those before it. Stored lists reach the vault on a flush, on a turn of the event
// loop, at once on a clear, or when the stack is destroyed; the tests that read the vault rely on
// which of these has happened.
ChargingProfile placed(const ProfileShape& shape, int evseId)
{
    ChargingProfile p = make(shape);
    p.evseId = evseId;
    return p;
}

struct SourceCase
{
    const char* name;
    // Called once per stack, so each source is handed its own newly built profile.
    std::function<ChargingProfile()> profile;
    const char* csoRefusal; // the reason code for a CSMS profile; null: taken
    bool takenFromEnergyManager;
};

TEST(ProfileStackRules, CsmsProfilesKeepTheRulesOtherSourcesKeepTheirFreedom)
{
    stationtest::LogCapture log;
    ManualClock clock;
    MemoryVault vault;
    // The last row is the only one refused to the energy manager as well: purpose 7 belongs to
    // none of the four lists, so there is nowhere to hold the profile. The other rows break rules
    // that bind the CSMS alone.
    const SourceCase cases[] = {
        {"a plain TxDefault", [] { return placed({}, 0); }, nullptr, true},
        {"first period later", [] { return make({.periods = {{300, 9.0}}}); }, reason::InvalidSchedule, true},
        {"discharging limit", [] { return make({.periods = {{0, -5.0}}}); }, reason::InvalidValue, true},
        {"no phases", [] { return make({.periods = {{0, 16.0, 0}}}); }, reason::InvalidValue, true},
        {"absolute without start", [] { return make({.start = QDateTime()}); }, reason::InvalidSchedule, true},
        {"expired", [] { return make({.validTo = kNow.addSecs(-1)}); }, reason::InvalidValue, true},
        {"max profile on an EVSE", [] { return placed({.purpose = Purpose::ChargingStationMaxProfile}, 1); },
         reason::InvalidProfile, true},
        {"TxProfile on the station", [] { return placed({.purpose = Purpose::TxProfile}, 0); }, reason::InvalidProfile,
         true},
        {"external constraints", [] { return make({.purpose = Purpose::ChargingStationExternalConstraints}); },
         reason::InvalidProfile, true},
        {"purpose out of range", [] { auto p = make({}); p.chargingProfilePurpose = Purpose(7); return p; },
         reason::InvalidProfile, false},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new stack per row, because the rows share an id: on a common stack a row could be
        // refused as a duplicate of an earlier one instead of for its own reason.
        ChargeProfileStack cso(clock, vault);
        Refusal why;
        const bool taken = cso.addProfile(c.profile(), Source::CSO, &why);
        EXPECT_EQ(taken, c.csoRefusal == nullptr);
        if (c.csoRefusal) {
            EXPECT_EQ(why.reasonCode.toStdString(), c.csoRefusal) << why.text.toStdString();
            // A refusal must leave nothing behind. The 3 is the number of the source CSO, not a
            // purpose.
            EXPECT_TRUE(cso.getProfileStrings(3).isEmpty());
        }
        ChargeProfileStack ems(clock, vault);
        EXPECT_EQ(ems.addProfile(c.profile(), Source::EMS), c.takenFromEnergyManager);
    }
    // The line joins profile id, reason code and text; the 300 is the start of the first period in
    // the second row.
    EXPECT_TRUE(log.contains("[CChargeProfileStack] Refused profile 1: InvalidSchedule The first period of a schedule "
                             "must start at 0, not at 300"));
}

struct Step
{
    const char* name;
    ProfileShape shape;
    int evseId;
    const char* refusal; // null: taken
};

// Ids and stack levels of the CSMS's profiles: an id names one profile wherever it is held; a
// stack level of a purpose and EVSE is one profile's at any time.
TEST(ProfileStackRules, CsmsIdsAndStackLevels)
{
    ManualClock clock;
    MemoryVault vault;
    ChargeProfileStack stack(clock, vault);
    const QDateTime hour = kNow.addSecs(3600);
    // Id 5 takes level 1 on the station for an hour; id 6 has no end, overlaps that hour and is
    // refused. Id 7 may use level 1 because EVSE 1 has levels of its own. Id 5 is then refused
    // under another purpose and on another EVSE, but id 7 keeps its purpose and EVSE and so may
    // move to level 2. The move frees level 1 on EVSE 1, which id 8 takes.
    const Step steps[] = {
        {"level 1 until the hour", {.stackLevel = 1, .periods = {{0, 10.0}}, .validTo = hour, .id = 5}, 0, nullptr},
        {"level 1 for the same time", {.stackLevel = 1, .id = 6}, 0, reason::DuplicateProfile},
        {"level 1 on the EVSE", {.stackLevel = 1, .periods = {{0, 12.0}}, .id = 7}, 1, nullptr},
        {"id 5 as a max profile", {.purpose = Purpose::ChargingStationMaxProfile, .id = 5}, 0, reason::DuplicateProfile},
        {"id 5 on the EVSE", {.stackLevel = 4, .id = 5}, 1, reason::DuplicateProfile},
        {"id 7 moved to level 2", {.stackLevel = 2, .periods = {{0, 13.0}}, .id = 7}, 1, nullptr},
        {"level 1 on the EVSE again", {.stackLevel = 1, .periods = {{0, 14.0}}, .id = 8}, 1, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Refusal why;
        EXPECT_EQ(stack.addProfile(placed(s.shape, s.evseId), Source::CSO, &why), s.refusal == nullptr);
        if (s.refusal)
            EXPECT_EQ(why.reasonCode.toStdString(), s.refusal);
    }
    // List 2 holds the TxDefault profiles, those of the station and those of the EVSE together.
    std::vector<std::pair<int, int>> held;
    for (const auto& p : stack.getProfiles(2))
        held.emplace_back(p.stackLevel, p.id);
    // Highest level first. Id 7 stands only at its new level 2; had the move left the old entry at
    // level 1, there would be four.
    EXPECT_EQ(held, (std::vector<std::pair<int, int>>{{2, 7}, {1, 5}, {1, 8}}));
    EXPECT_EQ(stack.getProfileStrings(3).size(), 3);
    // Index 1 is id 5, the station's profile: an EVSE of 0 is written into the text and not left
    // out.
    EXPECT_TRUE(stack.getProfileStrings(3)[1].contains("\"evseId\":0"));
}

// Two CSMS profiles share a stack level one after the other; the schedule follows both.
TEST(ProfileStackRules, OneStackLevelTakesProfilesForDifferentTimes)
{
    ManualClock clock;
    MemoryVault vault;
    ChargeProfileStack stack(clock, vault);
    const QDateTime hour = kNow.addSecs(3600);
    ASSERT_TRUE(stack.addProfile(placed({.stackLevel = 1, .periods = {{0, 10.0}}, .validTo = hour, .id = 5}, 0), Source::CSO));
    ChargingProfile later = placed({.stackLevel = 1, .periods = {{0, 6.0}}, .id = 6}, 0);
    // The second profile begins at the very second the first one ends. validTo is exclusive, so
    // the two do not overlap and level 1 can hold both.
    later.validFrom = hour;
    ASSERT_TRUE(stack.addProfile(later, Source::CSO));
    CompositeSchedule schedule;
    ASSERT_TRUE(stack.getCompositeSchedule(7200, schedule, false, false, true));
    expectPeriods(schedule, {{0, 10.0}, {3600, 6.0}});
}

TEST(ProfileStackRules, ExpiredProfilesLeaveWithALogLine)
{
    stationtest::LogCapture log;
    ManualClock clock;
    MemoryVault vault;
    ChargeProfileStack stack(clock, vault);
    stack.onPersistencyInitialized();
    QList<int> told;
    stack.setExpiryListener([&](int source) { told << source; });
    // The three ends are staggered at 60, 120 and 90 s, so that at 100 s two profiles are over and
    // the max profile still holds.
    ASSERT_TRUE(stack.addProfile(placed({.stackLevel = 1, .validTo = kNow.addSecs(60), .id = 1}, 0), Source::CSO));
    ASSERT_TRUE(stack.addProfile(placed({.purpose = Purpose::ChargingStationMaxProfile, .validTo = kNow.addSecs(120), .id = 2}, 0),
                                 Source::CSO));
    ASSERT_TRUE(stack.addProfile(make({.purpose = Purpose::ChargingStationExternalConstraints, .stackLevel = 10,
                                       .validTo = kNow.addSecs(90), .id = 3}),
                                 Source::Other));
    // Puts id 1 into the stored list first; otherwise the \"[]\" expected after the expiry would
    // not show that the removal reaches the vault.
    stack.flush();
    EXPECT_TRUE(vault.values.value("tx_default_stack").contains("\"id\":1"));

    // Not yet: a validTo still ahead keeps its profile.
    double limit = -1.0;
    int phases = 3;
    clock.now = kNow.addSecs(59);
    stack.getCompositeLimit(clock.now, limit, phases, true, true);
    EXPECT_TRUE(told.isEmpty());

    clock.now = kNow.addSecs(100);
    stack.getCompositeLimit(clock.now, limit, phases, true, true);
    // These are sources, not profile ids: 3 is CSO, whose profile 1 ended at 60 s, and 1 is Other,
    // whose profile 3 ended at 90 s.
    EXPECT_EQ(told, (QList<int>{3, 1}));
    EXPECT_TRUE(log.contains("[CChargeProfileStack] Profile 1 (stack level 1, source 3) expired at "
                             + kNow.addSecs(60).toUTC().toString(Qt::ISODate) + ", removed"));
    EXPECT_TRUE(log.contains("[CChargeProfileStack] Profile 3 (stack level 10, source 1) expired at"));
    EXPECT_TRUE(stack.getProfiles(2).empty());
    EXPECT_TRUE(stack.getProfiles(0).empty());
    // What remains is the max profile, which lasts until 120 s.
    ASSERT_EQ(stack.getProfileStrings(3).size(), 1);
    stack.flush();
    EXPECT_EQ(vault.values.value("tx_default_stack"), "[]");

    // An addition prunes too, and the pruned id is free again.
    told.clear();
    // At 130 s the max profile's end at 120 s has passed, and no evaluation runs before the
    // addition, so the listener's call can only come from addProfile itself.
    clock.now = kNow.addSecs(130);
    ASSERT_TRUE(stack.addProfile(placed({.purpose = Purpose::ChargingStationMaxProfile, .periods = {{0, 20.0}}, .id = 2}, 0),
                                 Source::CSO));
    EXPECT_EQ(told, (QList<int>{3}));
    ASSERT_EQ(stack.getProfiles(1).size(), 1u);
    // Old and new profile share id 2; the missing validTo tells that the new one is held.
    EXPECT_FALSE(stack.getProfiles(1)[0].validTo.isValid());
}

// A vault that counts its writes.
class CountingVault : public MemoryVault
{
public:
    // Counts the QString overload, the one the lists are written through. This override would hide
    // the base's other overloads, so the using-declaration below brings them back.
    bool storeValue(const QString& key, const QString& value, bool update, bool commit,
                    PersClient::MetadataSurviveFlagType survive) override
    {
        ++writes[key];
        return MemoryVault::storeValue(key, value, update, commit, survive);
    }
    using MemoryVault::storeValue;
    QMap<QString, int> writes;
};

TEST(ProfileStackRules, AdditionsWriteTheStoredListsOncePerTurn)
{
    ManualClock clock;
    CountingVault vault;
    {
        ChargeProfileStack stack(clock, vault);
        stack.onPersistencyInitialized();
        // Levels 0 to 49 with ids 100 to 149: neither repeats, so no addition replaces another.
        for (int level = 0; level < 50; ++level)
            ASSERT_TRUE(stack.addProfile(placed({.stackLevel = level, .id = 100 + level}, 0), Source::CSO));
        ASSERT_TRUE(stack.addProfile(placed({.purpose = Purpose::ChargingStationMaxProfile, .id = 1}, 0), Source::CSO));
        EXPECT_TRUE(vault.writes.isEmpty());
        // Lets the pending write run; the 50 additions to the TxDefault list together cost one
        // write.
        QCoreApplication::processEvents();
        EXPECT_EQ(vault.writes.value("tx_default_stack"), 1);
        EXPECT_EQ(vault.writes.value("max_profile_stack"), 1);
        // The pattern is a prefix that matches ids 100 to 149, which makes 50. The max profile's
        // id 1 is in the other list and does not add to it.
        EXPECT_EQ(vault.values.value("tx_default_stack").count("\"id\":1"), 50);
        // The text is the array of the profiles' own texts, highest level first.
        const QStringList texts = stack.getProfileStrings(3);
        // getProfileStrings puts the max profile before the TxDefault ones, so first() is the
        // whole max list, and at(1) and at(2) are levels 49 and 48.
        EXPECT_EQ(vault.values.value("max_profile_stack"), "[" + texts.first() + "]");
        EXPECT_TRUE(vault.values.value("tx_default_stack").startsWith("[" + texts.at(1) + "," + texts.at(2) + ","));

        // A clear writes at once; a last addition goes with the stack.
        ChargingProfile level0;
        // Purpose and level together match only id 100; the other 49 profiles stay.
        level0.stackLevel = 0;
        level0.chargingProfilePurpose = Purpose::TxDefaultProfile;
        ASSERT_TRUE(stack.clearProfiles(level0, Source::CSO));
        EXPECT_EQ(vault.writes.value("tx_default_stack"), 2);
        // The event loop does not turn again before the block ends, so the third write counted
        // below comes from the stack's destructor.
        ASSERT_TRUE(stack.addProfile(placed({.stackLevel = 60, .id = 160}, 0), Source::CSO));
    }
    EXPECT_EQ(vault.writes.value("tx_default_stack"), 3);
    EXPECT_TRUE(vault.values.value("tx_default_stack").contains("\"id\":160"));
    EXPECT_FALSE(vault.values.value("tx_default_stack").contains("\"id\":100,"));

    ChargeProfileStack reloaded(clock, vault);
    reloaded.onPersistencyInitialized();
    // 50 added, one cleared and one added again make 50.
    EXPECT_EQ(reloaded.getProfiles(2).size(), 50u);
    EXPECT_EQ(reloaded.getProfiles(1).size(), 1u);
}

} // namespace
