// The profile stack: which profile limits when, the composite schedule it writes, the start
// times and the sales tariff it keeps.

#include "stationtest/LogCapture.h"
#include "StackFixtures.h"

#include "smartcharge/CSmartChargingProfilesStack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace smartchargetest;
using stationtest::LogCapture;
using Stack = CSmartChargingProfilesStack;
using Periods = std::vector<std::pair<int, double>>;

// Keeps start and limit only. Tests about phases, duration or EVSE have to look at the schedule
// itself.
Periods periodsOf(const CompositeSchedule& c)
{
    Periods out;
    for (const ChargingSchedulePeriod& p : c.chargingSchedulePeriod)
        out.emplace_back(p.startPeriod, p.limit);
    return out;
}

// Composes from kT0 into an empty result. The default bound of 1e9 lies far above the limits used
// here and so caps nothing; written receives the return value when a test asks for it.
Periods compose(const Stack& stack, int duration = 86400, double bound = 1e9,
                ChargingRateUnitEnum unit = ChargingRateUnitEnum::W, bool* written = nullptr)
{
    CompositeSchedule result;
    const bool ok = stack.CreateCompositeSchedule(kT0, duration, result, bound, unit);
    if (written)
        *written = ok;
    return periodsOf(result);
}

// Stands for EVSE 1 on 230 V and three phases, so one ampere equals 690 W in the conversions
// below. The profiles are activated at kT0, the moment compose starts from.
Stack stackWith(const std::vector<ChargingProfile>& profiles)
{
    Stack stack(1, 230, 3);
    stack.UpdateAndActivateProfiles(profiles, kT0);
    return stack;
}

// Without profiles the call returns false before it writes anything: the period and the EVSE put
// in beforehand are both still there.
TEST(SmartChargeStack, EmptySetLeavesTheResult)
{
    Stack stack(1, 230, 3);
    CompositeSchedule result;
    result.chargingSchedulePeriod = {{7, 0, {}, {}}};
    result.evseId = 9;
    EXPECT_FALSE(stack.CreateCompositeSchedule(kT0, 3600, result, 1e9, ChargingRateUnitEnum::W));
    EXPECT_EQ(periodsOf(result), (Periods{{0, 7}}));
    EXPECT_EQ(result.evseId, 9);
}

// The highest stack level with something to say at a moment decides, and within a level the lowest
// limit. A TxProfile at level 1 displaces a TxDefaultProfile at level 5, yet one on the
// TxProfile's own level still takes part and lowers 32 to 10.
TEST(SmartChargeStack, LayerScenarios)
{
    struct Case
    {
        const char* name;
        std::vector<ChargingProfile> profiles;
        // Applied after the levels have decided: 6900 becomes 5000 under a bound of 5000, while
        // 4000 in the next period stays.
        double bound;
        Periods expected;
    };
    const Case cases[] = {
        {"a held TxProfile takes TxDefaultProfile levels away",
         {makeProfile(1, 1, kTx, {{0, 32}}), makeProfile(2, 5, kTxDefault, {{0, 10}})},
         1e9,
         {{0, 32}}},
        {"without a TxProfile the TxDefaultProfile decides", {makeProfile(2, 5, kTxDefault, {{0, 10}})}, 1e9, {{0, 10}}},
        {"same level: the lower limit wins",
         {makeProfile(1, 4, kTx, {{0, 32}}), makeProfile(2, 4, kTxDefault, {{0, 10}})},
         1e9,
         {{0, 10}}},
        {"a higher level is never lowered by a lower one",
         {makeProfile(1, 2, kTxDefault, {{0, 10}}), makeProfile(2, 3, kTxDefault, {{0, 32}})},
         1e9,
         {{0, 32}}},
        {"a max profile competes by level only",
         {makeProfile(1, 0, kMax, {{0, 16}}), makeProfile(2, 1, kTx, {{0, 32}})},
         1e9,
         {{0, 32}}},
        {"the upper bound caps everything",
         {makeProfile(1, 0, kMax, {{0, 16}}), makeProfile(2, 1, kTx, {{0, 32}})},
         16,
         {{0, 16}}},
        {"a late first period leaves the start to a lower level",
         {makeProfile(1, 2, kTxDefault, {{600, 10}}), makeProfile(2, 1, kTxDefault, {{0, 20}})},
         1e9,
         {{0, 20}, {600, 10}}},
        {"a late first period alone writes nothing before it", {makeProfile(1, 2, kTxDefault, {{600, 10}})}, 1e9, {{600, 10}}},
        {"bound applies per period", {makeProfile(1, 2, kTxDefault, {{0, 6900}, {600, 4000}})}, 5000, {{0, 5000}, {600, 4000}}},
        {"periods change within the window",
         {makeProfile(1, 2, kTxDefault, {{0, 10}, {1800, 20}, {3600, 10}})},
         1e9,
         {{0, 10}, {1800, 20}, {3600, 10}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose(stackWith(c.profiles), 86400, c.bound), c.expected) << c.name;
}

TEST(SmartChargeStack, PeriodsAreAppended)
{
    const Stack stack = stackWith({makeProfile(1, 1, kTx, {{0, 10}, {600, 20}})});
    CompositeSchedule result;
    // The period already in the result stays in front, even though the new ones begin at 0 again.
    // A caller who wants only the new schedule passes an empty one.
    result.chargingSchedulePeriod = {{7, 0, {}, {}}};
    EXPECT_TRUE(stack.CreateCompositeSchedule(kT0, 3600, result, 1e9, ChargingRateUnitEnum::W));
    EXPECT_EQ(periodsOf(result), (Periods{{0, 7}, {0, 10}, {600, 20}}));
}

// Two profiles on one level with the same limit: the one that comes first keeps the segment, so
// phases 1 and 2 come from profile 1 and not the three phases of profile 2.
TEST(SmartChargeStack, TieKeepsTheFirstProfileAndItsPhases)
{
    const Stack stack = stackWith({makeProfile(1, 2, kTxDefault, {{0, 10, 1, 2}}), makeProfile(2, 2, kTxDefault, {{0, 10, 3, {}}})});
    CompositeSchedule result;
    ASSERT_TRUE(stack.CreateCompositeSchedule(kT0, 3600, result, 1e9, ChargingRateUnitEnum::W));
    ASSERT_EQ(result.chargingSchedulePeriod.size(), 1u);
    EXPECT_EQ(result.chargingSchedulePeriod[0].numberPhases, 1);
    EXPECT_EQ(result.chargingSchedulePeriod[0].phaseToUse, 2);
    EXPECT_EQ(result.evseId, 1);
    EXPECT_EQ(result.duration, 3600);
    EXPECT_EQ(result.scheduleStart, kT0);
}

// The upper profile ends after 600 s and the lower one takes over. The two segments become one
// when their limits are nearly equal and their phases agree: 10 and 10.00000005 merge, 10 and
// 10.001 do not. Unset phases count as 3 here, so they merge with 3 but not with 1.
TEST(SmartChargeStack, TouchingSegmentsMergeOnlyWithEqualPhases)
{
    struct Case
    {
        std::optional<int> firstPhases, secondPhases;
        double secondLimit;
        Periods expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 10, {{0, 10}}},
        {std::nullopt, 3, 10.00000005, {{0, 10}}},
        {std::nullopt, 1, 10, {{0, 10}, {600, 10}}},
        {3, 3, 10.001, {{0, 10}, {600, 10.001}}},
    };
    for (const Case& c : cases) {
        ChargingProfile upper = makeProfile(1, 2, kTxDefault, {{0, 10, c.firstPhases}});
        // Gives the upper level an end; without it the lower profile would never show.
        upper.chargingSchedule[0].duration = 600;
        const ChargingProfile lower = makeProfile(2, 1, kTxDefault, {{0, c.secondLimit, c.secondPhases}});
        EXPECT_EQ(compose(stackWith({upper, lower})), c.expected);
    }
}

// A merge with the open-ended last segment leaves the segment open-ended; adding its -1 would
// cut a second off instead.
TEST(SmartChargeStack, CoalesceWithAnOpenEndedSegment)
{
    // Both segments point at this one period, so phases cannot keep them apart and only offset and
    // duration decide. It has to outlive the segments.
    const ChargingSchedulePeriod period{};
    struct Case
    {
        int nextOffset, nextDuration;
        bool merged;
        int duration;
    };
    // The first segment covers 0 to 100. One that begins at 100 touches it, and 100 plus 50 gives
    // 150; one that begins at 101 leaves a second between them, so coalesce returns false and the
    // duration stays 100.
    for (const Case& c : {Case{100, -1, true, -1}, Case{100, 50, true, 150}, Case{101, -1, false, 100}}) {
        Stack::CSegment first;
        first.offset = 0;
        first.duration = 100;
        first.period = &period;
        Stack::CSegment next = first;
        next.offset = c.nextOffset;
        next.duration = c.nextDuration;
        EXPECT_EQ(first.coalesce(next), c.merged) << c.nextOffset << " " << c.nextDuration;
        EXPECT_EQ(first.duration, c.duration) << c.nextOffset << " " << c.nextDuration;
    }
}

TEST(SmartChargeStack, Validity)
{
    // On the highest level, but its validity ended a second before the window, so it must not hide
    // the levels below.
    ChargingProfile expired = makeProfile(1, 3, kTxDefault, {{0, 5}}, kT0.addDays(-2));
    expired.validTo = kT0.addSecs(-1);
    ChargingProfile later = makeProfile(2, 2, kTxDefault, {{0, 10}}, kT0.addDays(-1));
    later.validFrom = kT0.addSecs(1800);
    const ChargingProfile base = makeProfile(3, 1, kTxDefault, {{0, 20}});
    // Until its validFrom at 1800 the level 2 profile says nothing and level 1 gives 20; from then
    // on the higher level gives 10.
    EXPECT_EQ(compose(stackWith({expired, later, base})), (Periods{{0, 20}, {1800, 10}}));

    ChargingProfile ending = makeProfile(4, 2, kTxDefault, {{0, 10}});
    // validTo itself still belongs to the validity: at 3600 profile 4 limits, at 3601 profile 3.
    // The boundary is therefore 3601 and not 3600, and the composite changes there.
    ending.validTo = kT0.addSecs(3600);
    Stack stack = stackWith({ending, base});
    Stack::CLayersStack layers;
    ASSERT_TRUE(stack.createLayersStack(layers));
    std::list<int> boundaries;
    layers.findBoundaries(kT0, 86400, boundaries);
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), 3601), boundaries.end());
    Stack::CSegment at3600, at3601;
    // Asks the layers about one moment directly, so a failure shows whether the evaluation or the
    // later merging is wrong.
    ASSERT_TRUE(layers.createSegment(kT0.addSecs(3600), 3600, at3600));
    EXPECT_EQ(at3600.profile->id, 4);
    ASSERT_TRUE(layers.createSegment(kT0.addSecs(3601), 3601, at3601));
    EXPECT_EQ(at3601.profile->id, 3);
    EXPECT_EQ(compose(stack), (Periods{{0, 10}, {3601, 20}}));
}

// The end of 2099 is more than 2147483647 seconds after kT0, too far for a 32-bit offset. An
// overflow could make the limited profile look expired or the later one look begun. Neither may
// happen, so level 2 gives 10 for the whole week.
TEST(SmartChargeStack, FarFutureValidToStillLimits)
{
    ChargingProfile limited = makeProfile(1, 2, kTxDefault, {{0, 10}});
    limited.validTo = QDateTime(QDate(2099, 12, 31), QTime(0, 0), Qt::UTC);
    ChargingProfile later = makeProfile(2, 3, kTxDefault, {{0, 30}});
    later.validFrom = QDateTime(QDate(2099, 12, 31), QTime(0, 0), Qt::UTC);
    const ChargingProfile base = makeProfile(3, 1, kTxDefault, {{0, 20}});
    EXPECT_EQ(compose(stackWith({limited, later, base}), 7 * 86400), (Periods{{0, 10}}));
}

TEST(SmartChargeStack, DailyRecurringAcrossTheStart)
{
    // Started 100 s before the window: the running instance is evaluated at 0, its next
    // period change (at 3600 into the instance) and the next instance show up as boundaries.
    const ChargingProfile daily = dailyProfile(1, 2, {{0, 10}, {3600, 20}}, kT0.addSecs(-100));
    const Stack stack = stackWith({daily});
    Stack::CLayersStack layers;
    ASSERT_TRUE(stack.createLayersStack(layers));
    std::list<int> boundaries;
    layers.findBoundaries(kT0, 2 * 86400, boundaries);
    // unique removes only neighbouring duplicates, so the list has to be sorted first. Offsets at
    // or before 0 are dropped because the test is about the changes after the start.
    boundaries.sort();
    boundaries.unique();
    boundaries.remove_if([](int b) { return b <= 0; });
    // Instances begin at -100 plus whole days, that is 86300, 172700 and 259100, and the change
    // inside each comes 3600 later: 3500, 89900 and 176300. Some of these lie beyond the window of
    // 172800.
    EXPECT_EQ(std::vector<int>(boundaries.begin(), boundaries.end()),
              (std::vector<int>{3500, 86300, 89900, 172700, 176300, 259100}));
    // The boundaries 176300 and 259100 lie outside the two days and leave no period.
    EXPECT_EQ(compose(stack, 2 * 86400), (Periods{{0, 10}, {3500, 20}, {86300, 10}, {89900, 20}, {172700, 10}}));
}

TEST(SmartChargeStack, RecurringEdgeCases)
{
    // Recurrency -1: no boundaries, but evaluated as daily.
    ChargingProfile odd = dailyProfile(1, 2, {{0, 10}, {3600, 20}}, kT0);
    odd.recurrencyKind = static_cast<RecurrencyKindEnum>(-1);
    const Stack stack = stackWith({odd});
    Stack::CLayersStack layers;
    ASSERT_TRUE(stack.createLayersStack(layers));
    std::list<int> boundaries;
    layers.findBoundaries(kT0, 86400, boundaries);
    EXPECT_TRUE(boundaries.empty());
    Stack::CSegment segment;
    // 4000 s into the second day, past the change at 3600, so a daily evaluation has to give 20.
    ASSERT_TRUE(layers.createSegment(kT0.addSecs(86400 + 4000), 0, segment));
    EXPECT_EQ(segment.limit, 20);
    // The profile came without a duration; the schedule that the segment points at carries the
    // length of the recurrence.
    EXPECT_EQ(segment.schedule->duration, 86400);

    // Weekly with a duration: off after the duration in every instance, also in the one
    // running at the start.
    ChargingProfile weekly = dailyProfile(2, 2, {{0, 10}}, kT0.addSecs(-3600));
    weekly.recurrencyKind = RecurrencyKindEnum::Weekly;
    // Two hours from an hour before the window: the running instance ends at 3600. The next one
    // begins a week after the first start, at 601200, and ends at 608400.
    weekly.chargingSchedule[0].duration = 7200;
    const ChargingProfile base = makeProfile(3, 1, kTxDefault, {{0, 20}});
    EXPECT_EQ(compose(stackWith({weekly, base}), 8 * 86400),
              (Periods{{0, 10}, {3600, 20}, {7 * 86400 - 3600, 10}, {7 * 86400 + 3600, 20}}));
}

TEST(SmartChargeStack, RecurringDurationLimitsEachInstanceUpToTheHorizon)
{
    // A duration of one recurrence: every day's afternoon change shows, also on the third day.
    ChargingProfile fullDays = dailyProfile(1, 2, {{0, 20}, {43200, 10}}, kT0);
    // The duration counts from the start of each instance. Counted once from the first start, it
    // would end the profile after day one; here the last change comes at 216000, half a day into
    // the third day.
    fullDays.chargingSchedule[0].duration = 86400;
    EXPECT_EQ(compose(stackWith({fullDays}), 3 * 86400),
              (Periods{{0, 20}, {43200, 10}, {86400, 20}, {129600, 10}, {172800, 20}, {216000, 10}}));

    // One hour a day: the lower level decides for the rest of each day.
    ChargingProfile hourly = dailyProfile(2, 2, {{0, 10}}, kT0);
    // Each day's instance ends on its own, so the base returns at 3600, 90000 and 176400.
    hourly.chargingSchedule[0].duration = 3600;
    const ChargingProfile base = makeProfile(3, 1, kTxDefault, {{0, 20}});
    EXPECT_EQ(compose(stackWith({hourly, base}), 3 * 86400),
              (Periods{{0, 10}, {3600, 20}, {86400, 10}, {90000, 20}, {172800, 10}, {176400, 20}}));
}

// The first schedule ends after an hour and the profile then says nothing more: the second
// schedule does not take over, and the lower level gives 20.
TEST(SmartChargeStack, OnlyTheFirstScheduleLimitsAndTheOthersAddNoPeriod)
{
    ChargingProfile two = makeProfile(1, 2, kTxDefault, {{0, 10}});
    two.chargingSchedule[0].duration = 3600;
    // Taken from a temporary profile only to get its periods built in the usual way.
    ChargingSchedule second = makeProfile(1, 2, kTxDefault, {{0, 5}, {1800, 2}, {5000, 1}}).chargingSchedule[0];
    second.id = 2;
    two.chargingSchedule.push_back(second);
    const ChargingProfile base = makeProfile(2, 1, kTxDefault, {{0, 20}});
    // The second schedule's boundaries (1800 and 5000) are evaluated and merged away.
    EXPECT_EQ(compose(stackWith({two, base}), 7200), (Periods{{0, 10}, {3600, 20}}));
}

TEST(SmartChargeStack, SchedulesWithoutStartAreReported)
{
    ChargingProfile recurring = dailyProfile(5, 2, {{0, 10}}, kT0);
    recurring.chargingSchedule[0].id = 6;
    ChargingProfile relative = makeProfile(7, 2, kTxDefault, {{0, 10}}, kT0, ChargingProfileKindEnum::Relative);
    relative.chargingSchedule[0].id = 8;
    // Activation would fill in missing starts, so the profiles go in with valid ones.
    Stack stack = stackWith({recurring, relative});
    Stack::CLayersStack layers;
    ASSERT_TRUE(stack.createLayersStack(layers));
    // The layers hold profiles that can be changed on their own, and clearing the starts here
    // brings findBoundaries to the state it warns about.
    for (Stack::CProfileLayer& layer : layers)
        for (ChargingProfile& p : layer.profiles)
            p.chargingSchedule[0].startSchedule = QDateTime();
    // Capturing begins after the setup, so only the lines of findBoundaries are compared. They
    // follow the order of the profiles, the recurring one first.
    LogCapture log;
    std::list<int> boundaries;
    layers.findBoundaries(kT0, 86400, boundaries);
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList({
                               "Invalid startSchedule timestamp inside recurring profile id 5, schedule id 6. Must be "
                               "preset to the start of charging.",
                               "Invalid startSchedule timestamp inside relative profile id 7, schedule id 8. Must be "
                               "preset to the start of charging!",
                           }));
}

TEST(SmartChargeStack, DurationAndUnits)
{
    const Stack stack = stackWith({makeProfile(1, 2, kTxDefault, {{0, 6900}, {600, 16}})});
    bool written = true;
    CompositeSchedule result;
    // A negative duration is written as 0. Start and duration are set, but no period follows and
    // the call returns false.
    EXPECT_FALSE(stack.CreateCompositeSchedule(kT0, -5, result, 1e9, ChargingRateUnitEnum::W));
    EXPECT_EQ(result.duration, 0);
    EXPECT_EQ(result.scheduleStart, kT0);
    EXPECT_TRUE(result.chargingSchedulePeriod.empty());

    // Limits in watts are divided by 690 for an ampere schedule: 6900 gives 10, and 16 W gives
    // about 0.023 A.
    EXPECT_EQ(compose(stack, 1200, 1e9, ChargingRateUnitEnum::A, &written), (Periods{{0, 10}, {600, 16.0 / 690}}));
    EXPECT_TRUE(written);
    EXPECT_EQ(compose(stack, 1200), (Periods{{0, 6900}, {600, 16}}));
    EXPECT_DOUBLE_EQ(stack.GetLimitForChargeRateUnit(ChargingRateUnitEnum::A, 6900), 10);
    EXPECT_DOUBLE_EQ(stack.GetLimitForChargeRateUnit(ChargingRateUnitEnum::W, 6900), 6900);
    EXPECT_EQ(Stack::LimitToUpperBound(10, 5), 5);
    EXPECT_EQ(Stack::LimitToUpperBound(3, 5), 3);
    // A limit that is not a number stays so whatever the bound, and a bound that is not a number
    // does not cap. Both fit a comparison that replaces the limit only when it is truly above the
    // bound.
    EXPECT_TRUE(std::isnan(Stack::LimitToUpperBound(NAN, 5)));
    EXPECT_EQ(Stack::LimitToUpperBound(3, NAN), 3);
}

TEST(SmartChargeStack, AmpereSchedulesCompareInWatts)
{
    ChargingProfile amps = makeProfile(1, 2, kTxDefault, {{0, 16}});
    amps.chargingSchedule[0].chargingRateUnit = ChargingRateUnitEnum::A;
    const ChargingProfile watts = makeProfile(2, 2, kTxDefault, {{0, 10000}, {600, 12000}});
    const Stack stack = stackWith({amps, watts});
    // 16 A on 230 V and three phases is 11040 W: 10000 W wins first, then 16 A.
    EXPECT_EQ(compose(stack, 1200, 1e9, ChargingRateUnitEnum::A), (Periods{{0, 10000.0 / 690}, {600, 16}}));
    // From 600 on the watt profile allows 12000, so 16 A, or 11040 W, is the lower of the two.
    // Comparing the bare numbers would let 16 win from the start.
    EXPECT_EQ(compose(stack, 1200), (Periods{{0, 10000}, {600, 11040}}));
}

// Voltage and phase count form the divisor between watts and amperes, so a stack with either at 0
// is marked invalid and composes nothing.
TEST(SmartChargeStack, ZeroDivisorIsRefused)
{
    for (auto [a, b] : {std::pair<unsigned, unsigned>{0, 3}, {230, 0}}) {
        LogCapture log;
        Stack stack(1, a, b);
        EXPECT_FALSE(stack.isValid());
        // Counted before anything else is called, so the one line comes from the constructor.
        EXPECT_EQ(log.lines().size(), 1);
        stack.UpdateAndActivateProfiles({makeProfile(1, 1, kTx, {{0, 10}})}, kT0);
        CompositeSchedule result;
        EXPECT_FALSE(stack.CreateCompositeSchedule(kT0, 3600, result, 1e9, ChargingRateUnitEnum::A));
        // The start is still unset: the refusal comes before the result is touched, unlike the
        // negative duration above, which does set it.
        EXPECT_FALSE(result.scheduleStart.isValid());
    }
}

TEST(SmartChargeStack, StartTimesCarryOver)
{
    Stack stack(1, 230, 3);
    ChargingProfile relative = makeProfile(1, 1, kTx, {{0, 10}}, QDateTime(), ChargingProfileKindEnum::Relative);
    ChargingProfile future = makeProfile(2, 1, kTxDefault, {{0, 10}}, QDateTime());
    future.validFrom = kT0.addSecs(600);
    ChargingProfile past = makeProfile(3, 1, kTxDefault, {{0, 10}}, QDateTime());
    past.validFrom = kT0.addSecs(-600);
    stack.UpdateAndActivateProfiles({relative, future, past}, kT0);
    // A missing start becomes the moment of activation, or validFrom where that is still ahead.
    // Profile 2 therefore starts at 600, while profile 3, valid since ten minutes earlier, starts
    // at kT0 and not in the past.
    EXPECT_EQ(stack.profiles()[0].chargingSchedule[0].startSchedule, kT0);
    EXPECT_EQ(stack.profiles()[1].chargingSchedule[0].startSchedule, kT0.addSecs(600));
    EXPECT_EQ(stack.profiles()[2].chargingSchedule[0].startSchedule, kT0);

    // Sent again later: the relative schedule keeps its first start; a new schedule id starts now.
    ChargingProfile again = relative;
    again.chargingSchedule.push_back(again.chargingSchedule[0]);
    again.chargingSchedule[1].id = 2;
    // Starts are carried over by profile and schedule id: schedule 1 is known and keeps kT0,
    // schedule 2 is new and starts 900 s later.
    stack.UpdateAndActivateProfiles({again}, kT0.addSecs(900));
    EXPECT_EQ(stack.profiles()[0].chargingSchedule[0].startSchedule, kT0);
    EXPECT_EQ(stack.profiles()[0].chargingSchedule[1].startSchedule, kT0.addSecs(900));

    // An invalid now changes nothing.
    stack.UpdateAndActivateProfiles({}, QDateTime());
    EXPECT_EQ(stack.profiles().size(), 1u);

    // Activate fills missing starts of the held set.
    Stack held(1, 230, 3);
    held.UpdateAndActivateProfiles({makeProfile(1, 1, kTx, {{0, 10}})}, kT0);
    // This profile already has its start, so neither the invalid time nor the later one moves it.
    held.Activate(QDateTime());
    held.Activate(kT0.addSecs(60));
    EXPECT_EQ(held.profiles()[0].chargingSchedule[0].startSchedule, kT0);
}

// One empty entry is enough to tell a held tariff from a cleared one, whose entry list is empty.
ChargingProfile withTariff(ChargingProfile p, int tariffId)
{
    SalesTariff tariff;
    tariff.id = tariffId;
    tariff.salesTariffEntry.resize(1);
    p.chargingSchedule[0].salesTariff = tariff;
    return p;
}

// One stack goes through all the steps, so each expectation depends on which profile held the
// tariff before it and the order must stay. The profile id is -1 while there is no tariff.
TEST(SmartChargeStack, SalesTariffFollowsItsTransactionProfile)
{
    Stack stack(1, 230, 3);
    EXPECT_EQ(stack.activeSalesTariffProfileId(), -1);
    const ChargingProfile tx1 = withTariff(makeProfile(1, 1, kTx, {{0, 10}}), 11);
    const ChargingProfile tx2 = withTariff(makeProfile(2, 1, kTx, {{0, 10}}), 22);
    const ChargingProfile tx3 = withTariff(makeProfile(3, 1, kTx, {{0, 10}}), 33);
    const ChargingProfile defaultWithTariff = withTariff(makeProfile(4, 1, kTxDefault, {{0, 10}}), 44);

    stack.UpdateAndActivateProfiles({defaultWithTariff}, kT0);
    EXPECT_EQ(stack.activeSalesTariffProfileId(), -1) << "only transaction profiles bring tariffs";

    stack.UpdateAndActivateProfiles({tx1}, kT0);
    EXPECT_EQ(stack.activeSalesTariffProfileId(), 1);
    EXPECT_EQ(stack.activeSalesTariff().id, 11);

    // Held profile stays; a new transaction profile replaces its tariff; the last new one wins.
    stack.UpdateAndActivateProfiles({tx1, tx2, tx3}, kT0);
    EXPECT_EQ(stack.activeSalesTariffProfileId(), 3);
    EXPECT_EQ(stack.activeSalesTariff().id, 33);

    // Sent again, nothing new: the tariff follows profile 3.
    stack.UpdateAndActivateProfiles({tx1, tx2, tx3}, kT0);
    EXPECT_EQ(stack.activeSalesTariff().id, 33);

    // Activate takes the first one.
    stack.Activate(kT0);
    EXPECT_EQ(stack.activeSalesTariffProfileId(), 1);

    // The holder changes purpose: cleared.
    ChargingProfile demoted = tx1;
    // Activate has just made profile 1 the holder. It returns under the same id, but no longer as
    // a transaction profile, and the others are gone, so nothing in the set can bring a tariff.
    demoted.chargingProfilePurpose = kTxDefault;
    stack.UpdateAndActivateProfiles({demoted}, kT0);
    EXPECT_EQ(stack.activeSalesTariffProfileId(), -1);
    EXPECT_TRUE(stack.activeSalesTariff().salesTariffEntry.empty());

    // The holder leaves: cleared.
    stack.UpdateAndActivateProfiles({tx2}, kT0);
    EXPECT_EQ(stack.activeSalesTariffProfileId(), 2);
    // Profile 9 is a transaction profile without a tariff, so the one of the departed profile 2
    // must not stay behind.
    stack.UpdateAndActivateProfiles({makeProfile(9, 1, kTx, {{0, 10}})}, kT0);
    EXPECT_EQ(stack.activeSalesTariffProfileId(), -1);
    EXPECT_EQ(stack.activeSalesTariff().id, 0);
}

TEST(SmartChargeStack, LayersAndFindLayer)
{
    const Stack stack = stackWith({makeProfile(1, 3, kTxDefault, {{0, 1}}), makeProfile(2, 7, kTxDefault, {{0, 1}}),
                                   makeProfile(3, 3, kTxDefault, {{0, 1}})});
    Stack::CLayersStack layers;
    ASSERT_TRUE(stack.createLayersStack(layers));
    // Three profiles on two levels: those on level 3 share a layer, and the higher level comes
    // first.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].stackLevel, 7);
    EXPECT_EQ(layers[1].stackLevel, 3);
    EXPECT_EQ(layers[1].profiles.size(), 2u);
    // The result points into layers. Level 5 lies between the two levels and 1 below both, so a
    // search that stops at the nearest layer would fail here.
    EXPECT_EQ(layers.findLayer(3), &layers[1]);
    EXPECT_EQ(layers.findLayer(5), nullptr);
    EXPECT_EQ(layers.findLayer(1), nullptr);

    std::vector<int> levels{1, 5, 5, 9};
    // Sorts the caller's vector in place, highest first, and leaves the repeated 5 in it, but
    // makes one layer for each distinct level. The two earlier layers are replaced, giving 9, 5
    // and 1.
    layers.CreateLayers(levels);
    EXPECT_EQ(levels, (std::vector<int>{9, 5, 5, 1}));
    EXPECT_EQ(layers.size(), 3u);
}

TEST(SmartChargeStack, TextForms)
{
    // Below a minute there are plain seconds. From there on the text begins with the largest unit
    // needed and keeps the smaller ones even at 0. 90061 is 86400 + 3600 + 60 + 1, one of each,
    // and a minus sign stands before the bracket.
    const std::pair<int, const char*> cases[] = {
        {0, "0s"},          {59, "59s"},           {-59, "-59s"},
        {60, "(1m 0s)"},    {3599, "(59m 59s)"},   {3600, "(1h 0m 0s)"},
        {86399, "(23h 59m 59s)"}, {86400, "(1d 0h 0m 0s)"}, {90061, "(1d 1h 1m 1s)"},
        {-3661, "-(1h 1m 1s)"},   {-86400, "-(1d 0h 0m 0s)"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(Stack::secondsToString(seconds), QString::fromLatin1(text)) << seconds;
    EXPECT_EQ(getTimeOffsetsAsString({0, 90}), QStringLiteral("0s, (1m 30s)"));
    EXPECT_EQ(getTimeOffsetsAsString({}), QString());
}

TEST(SmartChargeStack, Dumps)
{
    ChargingProfile p = makeProfile(4, 2, kTxDefault, {{0, 10}});
    // Only the beginning of the validity is set, so the profile line ends in "onward".
    p.validFrom = kT0;
    p.chargingSchedule.push_back(p.chargingSchedule[0]);
    p.chargingSchedule[1].id = 2;
    p.chargingSchedule[1].duration = 3600;
    // The layer holds its own copy of the profile, while the segment below points into p itself,
    // so p must stay unchanged in place until the dumps are done.
    Stack::CProfileLayer layer{2, {p}};
    Stack::CSegment segment;
    segment.limit = 10;
    segment.offset = 90;
    segment.duration = 3600;
    segment.profile = &p;
    segment.schedule = &p.chargingSchedule[0];

    LogCapture log;
    // A layer without profiles writes nothing, not even its level, so the expected lines begin
    // with level 2.
    Stack::CProfileLayer{5, {}}.dump();
    layer.dump();
    segment.dump(kT0);
    // Written in the same date format as the dumps, so the expected lines do not depend on how Qt
    // spells a date.
    const QString t0 = kT0.toString(Qt::TextDate);
    // Schedule 1 has no duration and is called open-ended; schedule 2 ends 3600 s after its start.
    // The segment's moment is kT0 plus its offset of 90 s.
    EXPECT_EQ(log.lines(QtInfoMsg),
              QStringList({QStringLiteral("Stack level 2"),
                           QStringLiteral(" ::Profile 4 (2 schedules), valid from %1 onward").arg(t0),
                           QStringLiteral("   # schedule 1, starts %1, open-ended").arg(t0),
                           QStringLiteral("   # schedule 2, starts %1, ends %2, duration 3600s (1h 0m 0s)")
                               .arg(t0, kT0.addSecs(3600).toString(Qt::TextDate)),
                           QStringLiteral("[Profile 4, Schedule 1] segment at offset=90 (1m 30s), duration = 3600 "
                                          "(1h 0m 0s), limit=10.00, {%1}")
                               .arg(kT0.addSecs(90).toString(Qt::TextDate))}));
}

} // namespace
