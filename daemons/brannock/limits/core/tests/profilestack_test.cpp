// The charging-profile stack with an injected clock: the order and replacement rules, the
// evaluation of one schedule, the combination of the four lists, composite schedules, and the
// two stored lists through the real persistency daemon, read back with busctl.

#include "LimitsFixture.h"
#include "ProfileFixture.h"
#include "ScheduleExpect.h"

#include "limits/core/ChargeProfileStack.h"

#include "stationtest/Gate.h"
#include "stationtest/LogCapture.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace libsmartcharge;

namespace {

// Puts shaped profiles into a stack and compares the limit, next check time, log lines and stored
// lists that come out. Tests with one scenario use the fixture's stack through limitNow(), which
// evaluates at the clock's own time; the tables build a new stack per row. getProfiles() takes a
// purpose number (0 external constraints, 1 station maximum, 2 TxDefault, 3 transaction), whereas
// getProfileStrings() takes a source number (0 EMS, 1 Other, 3 CSO), so a 3 means different things
// in the two. The persistency tests replace the vault with one that can block and with a real
// daemon's client.
class ProfileStack : public ::testing::Test
{
protected:
    bool limitNow(double& limit, int& phases)
    {
        return stack.getCompositeLimit(clock.now, limit, phases, true, true);
    }

    stationtest::LogCapture log;
    ManualClock clock;
    MemoryVault vault;
    // Has to stay the last member: it keeps using the clock and the vault and stores a pending
    // addition when destroyed, so it must go before them.
    ChargeProfileStack stack{clock, vault};
};

struct EvaluationCase
{
    const char* name;
    ProfileShape shape;
    bool gives;
    double limit;
    // Invalid when no later moment changes the result.
    QDateTime nextCheck;
    // Null when the row checks no log line.
    const char* line;
};

TEST_F(ProfileStack, OneScheduleEvaluatedWithTheInjectedClock)
{
    // 5000 s into the schedule lies between the periods starting at 3600 and 7200, so the second
    // one applies and the next change is 2200 s ahead.
    const QDateTime started = kNow.addSecs(-5000);
    // Two hours into the fourth daily run: past 3600 s, hence the second period's 13 A, with the
    // next run starting four days after the first.
    const QDateTime daily = kNow.addDays(-3).addSecs(-7200);
    // The schedule lasts 28800 s, that is 8 h, so it ended two hours ago; the next check is the
    // following day's run, 14 h ahead.
    const QDateTime dayBase = kNow.addDays(-1).addSecs(14 * 3600); // 10 h into the day
    // Watts are divided by the phases and 230 V: 11040 / (3 * 230) = 16 A, and absent or zero
    // phases count as three. The next check is the nearest of next period, end of duration and
    // validTo: 2200, 1000 and 600 s ahead in the three rows that start 5000 s ago. In the row
    // whose first period is at 300, the expected 240 s means that the default schedule began 60 s
    // before kNow.
    const EvaluationCase cases[] = {
        {"11040 W on 3 phases", {.periods = {{0, 11040.0, 3}}, .unit = ChargingRateUnitEnum::W}, true, 16.0, {}, nullptr},
        {"11040 W, phases absent", {.periods = {{0, 11040.0}}, .unit = ChargingRateUnitEnum::W}, true, 16.0, {}, nullptr},
        {"11040 W, 0 phases counts as 3", {.periods = {{0, 11040.0, 0}}, .unit = ChargingRateUnitEnum::W}, true, 16.0, {}, nullptr},
        {"minimum rate above the limit", {.periods = {{0, 4.0}}, .minRate = 6.0}, true, 6.0, {}, nullptr},
        {"minimum rate below the limit", {.periods = {{0, 8.0}}, .minRate = 6.0}, true, 8.0, {}, nullptr},
        {"second of three periods", {.periods = {{0, 10.0}, {3600, 12.0}, {7200, 14.0}}, .start = started}, true, 12.0,
         started.addSecs(7200), nullptr},
        {"second period, duration ends first",
         {.periods = {{0, 10.0}, {3600, 12.0}, {7200, 14.0}}, .start = started, .duration = 6000}, true, 12.0,
         started.addSecs(6000), nullptr},
        {"second period, validTo ends first",
         {.periods = {{0, 10.0}, {3600, 12.0}, {7200, 14.0}}, .start = started, .validTo = kNow.addSecs(600)}, true,
         12.0, kNow.addSecs(600), nullptr},
        {"daily, three days and two hours on",
         {.periods = {{0, 10.0}, {3600, 13.0}}, .kind = ChargingProfileKindEnum::Recurring, .start = daily,
          .recurrency = RecurrencyKindEnum::Daily},
         true, 13.0, daily.addDays(4), nullptr},
        {"daily schedule over before now",
         {.kind = ChargingProfileKindEnum::Recurring, .start = dayBase, .recurrency = RecurrencyKindEnum::Daily,
          .duration = 28800},
         false, -1.0, dayBase.addDays(1), "gives no limit: schedule duration ends before start charging"},
        {"expired: removed before the evaluation", {.validTo = kNow.addSecs(-1)}, false, -1.0, {},
         "[CChargeProfileStack] Profile 1 (stack level 0, source 0) expired at"},
        {"not started yet", {.start = kNow.addSecs(600)}, false, -1.0, kNow.addSecs(600),
         "gives no limit: schedule did not start yet"},
        {"first period later", {.periods = {{300, 9.0}}}, false, -1.0, kNow.addSecs(240), nullptr},
        {"no period", {.periods = {}}, false, -1.0, {}, "gives no limit: no limit found in this schedule"},
        {"recurring without recurrency", {.kind = ChargingProfileKindEnum::Recurring}, false, -1.0, {},
         "[CChargeSchedule] Invalid recurring schedule"},
        {"recurring without start", {.kind = ChargingProfileKindEnum::Recurring, .start = QDateTime(),
                                     .recurrency = RecurrencyKindEnum::Daily}, false, -1.0, {}, nullptr},
        {"absolute without start or reference", {.start = QDateTime()}, false, -1.0, {}, nullptr},
    };
    // An energy manager's profiles: the evaluation is that of every source, and several of these
    // shapes are not the CSMS's to send.
    for (const EvaluationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps a row from finding its line among those of an earlier row.
        log.clear();
        ChargeProfileStack fresh(clock, vault);
        // The expired row is taken here too: an energy manager's profile is not refused for its
        // validTo, it leaves at the evaluation below.
        ASSERT_TRUE(fresh.addProfile(make(c.shape), ChargingLimitSourceEnum::EMS));
        // Neither a limit in the table nor the -1 of a failed evaluation, so the comparison shows
        // that the call wrote the value even where it returns false.
        double limit = 99;
        int phases = 99;
        EXPECT_EQ(fresh.getCompositeLimit(clock.now, limit, phases, true, true), c.gives);
        EXPECT_NEAR(limit, c.limit, 1e-9);
        // The next check time is a result of the evaluation just made, so this has to follow it.
        EXPECT_EQ(fresh.getNextCheckTime(), c.nextCheck);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line));
        }
    }
}

TEST_F(ProfileStack, DefaultDurationIsWrittenIntoTheStoredProfile)
{
    stack.addProfile(make({.kind = ChargingProfileKindEnum::Recurring, .start = kNow.addDays(-2),
                           .recurrency = RecurrencyKindEnum::Weekly}),
                     ChargingLimitSourceEnum::CSO);
    double limit;
    int phases;
    ASSERT_TRUE(limitNow(limit, phases));
    // A weekly schedule without a duration gets one week, 7 * 86400 = 604800 s, and the held
    // profile itself carries it, not just the computed limit.
    EXPECT_EQ(stack.getProfiles(2).front().chargingSchedule.front().duration, 604800);
}

TEST_F(ProfileStack, AbsoluteWithoutStartUsesTheReferenceTime)
{
    // A CSMS profile needs its start; another source's may leave it to the moment charging began.
    stack.addProfile(make({.periods = {{0, 10.0}, {600, 7.0}}, .start = QDateTime()}), ChargingLimitSourceEnum::EMS);
    // Offsets now count from 900 s ago, which is past the second period's 600 s, hence 7 A.
    stack.setTimestamp(kNow.addSecs(-900));
    double limit;
    int phases;
    ASSERT_TRUE(limitNow(limit, phases));
    EXPECT_DOUBLE_EQ(limit, 7.0);
    // An invalid time takes the reference away again: the profile stays in the stack but gives no
    // limit.
    stack.setTimestamp(QDateTime());
    EXPECT_FALSE(limitNow(limit, phases));
}

TEST_F(ProfileStack, OrderAndReplacementByStackLevel)
{
    stack.addProfile(make({.stackLevel = 2, .id = 1}), ChargingLimitSourceEnum::CSO);
    // Same level but another id and source: the newcomer replaces id 1. The CSMS would be refused
    // here, as the rule on occupied levels binds only its own profiles.
    stack.addProfile(make({.stackLevel = 2, .periods = {{0, 9.0}}, .id = 2}), ChargingLimitSourceEnum::EMS);
    ASSERT_EQ(stack.getProfiles(2).size(), 1u);
    EXPECT_EQ(stack.getProfiles(2).front().id, 2);
    // The held profile carries the source passed to addProfile; 0 is EMS.
    EXPECT_EQ(stack.getProfiles(2).front().source, 0);
    // One level below and one above the held one, so both an insertion behind and one in front are
    // covered.
    for (int level : {1, 3})
        stack.addProfile(make({.stackLevel = level, .id = 10 + level}), ChargingLimitSourceEnum::CSO);
    std::vector<int> levels;
    for (const auto& p : stack.getProfiles(2))
        levels.push_back(p.stackLevel);
    EXPECT_EQ(levels, (std::vector<int>{3, 2, 1}));

    auto bad = make({});
    // 7 lies outside the known purposes and so selects no list.
    bad.chargingProfilePurpose = static_cast<ChargingProfilePurposeEnum>(7);
    EXPECT_FALSE(stack.addProfile(bad, ChargingLimitSourceEnum::CSO));
    EXPECT_TRUE(log.contains("[CChargeProfileStack] Invalid profile"));
    // Every addition announces itself, refused or not.
    EXPECT_EQ(log.count("bool ChargeProfileStack::addProfile(libsmartcharge::ChargingProfile, "
                        "libsmartcharge::ChargingLimitSourceEnum)"),
              5)
        << log.dump().toStdString();
    // The stack-level search runs for every profile of a known purpose.
    EXPECT_EQ(log.count("bool ChargeProfileStack::checkStackLevel(QList<libsmartcharge::ChargingProfile>&, int)"), 4);
}

struct CombinationCase
{
    const char* name;
    // An empty optional leaves that list without a profile, which is not the same as a limit of 0.
    std::optional<double> tx, txDefault, max, external;
    double expected;
};

TEST_F(ProfileStack, ListsCombineByTheirRules)
{
    // A Tx limit hides the TxDefault even when the latter is lower: 12 and 8 give 12. The lowest
    // of what remains wins, so 16 and 10 give 10, and -5 beats 16. Between two discharging limits
    // the one nearer zero wins: -5 and -8 give -5, where a plain minimum would give -8.
    const CombinationCase cases[] = {
        {"external below max", {}, {}, 16.0, 10.0, 10.0},
        {"max below external", {}, {}, 10.0, 16.0, 10.0},
        {"discharging Tx wins over a station value", -5.0, {}, 16.0, {}, -5.0},
        {"two discharges: the smaller", -5.0, {}, -8.0, {}, -5.0},
        {"Tx hides a smaller TxDefault", 12.0, 8.0, {}, {}, 12.0},
        {"TxDefault alone", {}, 8.0, {}, {}, 8.0},
    };
    using P = ChargingProfilePurposeEnum;
    for (const CombinationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeProfileStack fresh(clock, vault);
        const std::pair<std::optional<double>, P> entries[] = {{c.tx, P::TxProfile}, {c.txDefault, P::TxDefaultProfile},
                                                               {c.max, P::ChargingStationMaxProfile},
                                                               {c.external, P::ChargingStationExternalConstraints}};
        // Discharging limits and external constraints come from an energy manager, not a CSMS.
        for (const auto& [value, purpose] : entries)
            if (value)
                fresh.addProfile(make({.purpose = purpose, .periods = {{0, *value, 1}}}), ChargingLimitSourceEnum::EMS);
        double limit;
        // Starts at 0 so that the expected 1 must come from the profiles, whose periods are given
        // one phase.
        int phases = 0;
        EXPECT_TRUE(fresh.getCompositeLimit(clock.now, limit, phases, true, true));
        EXPECT_DOUBLE_EQ(limit, c.expected);
        EXPECT_EQ(phases, 1);
    }
}

TEST_F(ProfileStack, EmptyStackAndInvalidTime)
{
    double limit = 5;
    int phases = 1;
    EXPECT_FALSE(limitNow(limit, phases));
    // An evaluation without a limit still writes its outputs, -1 for the limit and three phases,
    // over the 5 and 1 set above.
    EXPECT_DOUBLE_EQ(limit, -1.0);
    EXPECT_EQ(phases, 3);
    EXPECT_FALSE(stack.getNextCheckTime().isValid());
    CompositeSchedule schedule;
    EXPECT_FALSE(stack.getCompositeSchedule(3600, schedule, true, true, true));
    EXPECT_TRUE(schedule.chargingSchedulePeriod.empty());
    limit = 5;
    // An invalid time is turned away before the outputs are touched, so the limit keeps its 5
    // instead of becoming -1.
    EXPECT_FALSE(stack.getCompositeLimit(QDateTime(), limit, phases, true, true));
    EXPECT_DOUBLE_EQ(limit, 5.0);
    EXPECT_TRUE(log.contains("InValid DateTime"));
}

TEST_F(ProfileStack, CompositeScheduleInWatt)
{
    stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::TxProfile, .periods = {{0, 8.0}},
                           .validTo = kNow.addSecs(1800), .id = 1}),
                     ChargingLimitSourceEnum::CSO);
    stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::ChargingStationMaxProfile, .periods = {{0, 10.0}}, .id = 2}),
                     ChargingLimitSourceEnum::CSO);
    CompositeSchedule schedule;
    // The third argument asks for watts; the profiles themselves are in ampere.
    ASSERT_TRUE(stack.getCompositeSchedule(3600, schedule, true, true, true));
    EXPECT_EQ(schedule.chargingRateUnit, ChargingRateUnitEnum::W);
    EXPECT_EQ(schedule.scheduleStart, kNow);
    ASSERT_EQ(schedule.chargingSchedulePeriod.size(), 2u);
    EXPECT_EQ(schedule.chargingSchedulePeriod[0].startPeriod, 0);
    // Both profiles apply at first and the lower one counts: 8 A * 3 phases * 230 V = 5520 W. From
    // 1800 s only the max profile is left, 10 * 3 * 230 = 6900 W.
    EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod[0].limit, 5520.0);
    EXPECT_EQ(schedule.chargingSchedulePeriod[1].startPeriod, 1800);
    EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod[1].limit, 6900.0);
}

// A profile whose validTo comes before its next period stops limiting at validTo: the
// composite schedule changes there, not at the period's start.
TEST_F(ProfileStack, CompositeScheduleEndsAProfileAtItsValidTo)
{
    // The schedule starts at kNow, so the period offsets equal those in the composite schedule.
    stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::TxProfile, .periods = {{0, 8.0}, {3600, 7.0}},
                           .start = kNow, .validTo = kNow.addSecs(1800), .id = 1}),
                     ChargingLimitSourceEnum::CSO);
    stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::ChargingStationMaxProfile, .periods = {{0, 10.0}}, .id = 2}),
                     ChargingLimitSourceEnum::CSO);
    CompositeSchedule schedule;
    ASSERT_TRUE(stack.getCompositeSchedule(7200, schedule, false, true, true));
    // The 7 A period at 3600 s does not appear although the window reaches 7200 s, because its
    // profile ended at 1800 s.
    expectPeriods(schedule, {{0, 8.0}, {1800, 10.0}});
}

TEST_F(ProfileStack, ClearingByCriteriaAndSource)
{
    stack.onPersistencyInitialized();
    ASSERT_TRUE(stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::ChargingStationMaxProfile, .id = 1}),
                                 ChargingLimitSourceEnum::CSO));
    ASSERT_TRUE(stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::TxProfile, .id = 2}), ChargingLimitSourceEnum::CSO));
    ASSERT_TRUE(stack.addProfile(make({.stackLevel = 4, .id = 3}), ChargingLimitSourceEnum::CSO));
    stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::ChargingStationExternalConstraints, .stackLevel = 10}),
                     ChargingLimitSourceEnum::Other);
    // Default-made criteria name no id, purpose or level, so with CSO they match the CSMS's
    // profiles in three lists. The external constraints came from Other and stay.
    ChargingProfile none;
    EXPECT_TRUE(stack.clearProfiles(none, ChargingLimitSourceEnum::CSO));
    for (int purpose : {1, 2, 3})
        EXPECT_TRUE(stack.getProfiles(purpose).empty());
    // Read without a flush: a clear stores its lists at once, and an emptied list is stored as an
    // empty array.
    EXPECT_EQ(vault.values.value("max_profile_stack"), "[]");
    EXPECT_EQ(vault.values.value("tx_default_stack"), "[]");
    // Nothing matches, although the external constraints are still held. Once the criteria name
    // stack level 10 they are removed, even though EMS is passed and Other added them.
    EXPECT_FALSE(stack.clearProfiles(none, ChargingLimitSourceEnum::EMS));
    ChargingProfile level10;
    level10.stackLevel = 10;
    EXPECT_TRUE(stack.clearProfiles(level10, ChargingLimitSourceEnum::EMS));
    EXPECT_TRUE(stack.getProfiles(0).empty());
}

TEST_F(ProfileStack, ProfileTextsPerSource)
{
    stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::ChargingStationExternalConstraints, .stackLevel = 10, .id = 7}),
                     ChargingLimitSourceEnum::Other);
    stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::ChargingStationExternalConstraints, .stackLevel = 3, .id = 8}),
                     ChargingLimitSourceEnum::EMS);
    stack.addProfile(make({.id = 9}), ChargingLimitSourceEnum::CSO);
    stack.addProfile(make({.purpose = ChargingProfilePurposeEnum::ChargingStationMaxProfile, .id = 10}),
                     ChargingLimitSourceEnum::CSO);
    const QStringList cso = stack.getProfileStrings(3);
    // Two of the four profiles come from the CSMS. The max profile is listed first although it was
    // added last, so the order is that of the lists and not of the additions.
    ASSERT_EQ(cso.size(), 2);
    EXPECT_TRUE(cso[0].contains("\"id\":10"));
    EXPECT_TRUE(cso[1].contains("\"id\":9"));
    // Ids 7 and 8 sit in the same list; the source separates them.
    EXPECT_EQ(stack.getProfileStrings(1).size(), 1);
    ASSERT_EQ(stack.getProfileStrings(0).size(), 1);
    EXPECT_TRUE(stack.getProfileStrings(0)[0].contains("\"id\":8"));
}

TEST_F(ProfileStack, UnreadableStoredListIsEmptyWithAWarning)
{
    vault.values["max_profile_stack"] = "[{\"chargingSchedule\": 5}";
    vault.values["tx_default_stack"] = "not json";
    // One text is JSON cut short, the other no JSON at all. In both cases loading must go on with
    // an empty list and not let a parse error out.
    stack.onPersistencyInitialized();
    EXPECT_TRUE(stack.getProfiles(1).empty());
    EXPECT_TRUE(stack.getProfiles(2).empty());
    EXPECT_TRUE(log.contains("[CChargeProfileStack] Could not read stored profiles:"));
}

TEST_F(ProfileStack, EarlyAdditionsSurviveLoadingTheStoredLists)
{
    {
        // The block ends without a flush, so the two profiles reach the vault when this stack is
        // destroyed.
        ChargeProfileStack before(clock, vault);
        before.onPersistencyInitialized();
        before.addProfile(make({.stackLevel = 1, .id = 1}), ChargingLimitSourceEnum::CSO);
        before.addProfile(make({.stackLevel = 2, .id = 2}), ChargingLimitSourceEnum::CSO);
    }
    // Added before the stored lists are loaded, at the level of the stored id 2.
    stack.addProfile(make({.stackLevel = 2, .id = 3}), ChargingLimitSourceEnum::CSO);
    stack.onPersistencyInitialized();
    std::vector<int> ids;
    for (const auto& p : stack.getProfiles(2))
        ids.push_back(p.id);
    // The early addition wins its level and drops the stored id 2, while the stored id 1 fills the
    // free level 1. Loading that simply replaced the list would lose id 3.
    EXPECT_EQ(ids, (std::vector<int>{3, 1}));
    // Loading writes the merged list itself: there is no flush and no turn of the event loop
    // before this line.
    EXPECT_TRUE(vault.values.value("tx_default_stack").contains("\"id\":3"));
}

// Its writes wait while the gate is closed, as in a commit the persistency service is stuck in.
class HeldVault : public MemoryVault
{
public:
    bool storeValue(const QString& key, const QString& value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        // Passed before the lock is taken, so a held write does not own the mutex. The lock then
        // keeps two released writers from changing the map at the same time.
        gate.pass();
        std::lock_guard<std::mutex> lock(mutex);
        values[key] = value;
        return true;
    }

    stationtest::Gate gate;

private:
    std::mutex mutex;
};

// A stored list's write stuck in the service's commit holds no reader of the stack: the limit
// that the answers to the vehicle read comes at once, and the latest list is stored once the
// service goes on.
TEST(ProfileStackPersistency, ReadersDoNotWaitForTheCommitOfAStoredList)
{
    ManualClock clock;
    HeldVault vault;
    ChargeProfileStack stack(clock, vault);
    stack.onPersistencyInitialized();
    ASSERT_TRUE(stack.addProfile(make({.periods = {{0, 16.0}}, .id = 1}), ChargingLimitSourceEnum::CSO));
    // Closed only now, with the addition's write still pending, so the flush in the writer thread
    // is the one that gets stuck.
    vault.gate.close();
    std::thread writer([&] { stack.flush(); });
    // Waits until the writer stands inside storeValue; a reader started earlier might finish
    // before there is a commit to wait for.
    ASSERT_TRUE(vault.gate.callerHeld());

    std::promise<double> read;
    std::future<double> limit = read.get_future();
    // Runs in a thread of its own so that a blocked read shows up as a timeout and does not hang
    // the test.
    std::thread reader([&] {
        double value = -1;
        int phases = 0;
        stack.getCompositeLimit(clock.now, value, phases, true, true);
        read.set_value(value);
    });
    const bool answered = limit.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Not an ASSERT: leaving here would destroy joinable threads, which ends the process, and the
    // gate would stay closed.
    EXPECT_TRUE(answered) << "the reader waited for the commit";

    // A list changed meanwhile is stored after the held one, and stays.
    ASSERT_TRUE(stack.addProfile(make({.stackLevel = 2, .periods = {{0, 10.0}}, .id = 2}), ChargingLimitSourceEnum::CSO));
    // A second flush while the first is still held. The gate is opened only after it has been
    // started, and that releases whatever waits there.
    std::thread later([&] { stack.flush(); });
    vault.gate.open();
    writer.join();
    reader.join();
    later.join();
    // 16 A is the limit of id 1 alone; the 10 A profile was added after the reader had its answer.
    EXPECT_DOUBLE_EQ(limit.get(), 16.0);
    // The vault is read after the joins, when no thread writes any more. The later list must be
    // what remains, not the older text that was held.
    EXPECT_TRUE(vault.values.value("tx_default_stack").contains("\"id\":2"));
}

QString busctl(const QStringList& arguments)
{
    QProcess process;
    // Speaks to the test station's bus by its address and not to the system's own.
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    process.waitForFinished(10000);
    // Only standard output is returned, so a busctl that fails or does not finish within 10 s
    // gives an empty or partial text, and the caller's check fails.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(ProfileStackPersistency, StoredListsReloadThroughTheDaemon)
{
    PersistencyPeer peer;
    ASSERT_TRUE(peer.start());
    ManualClock clock;
    {
        ChargeProfileStack first(clock, *peer.client);
        first.onPersistencyInitialized();
        // No flush follows; the end of the block destroys the stack and so stores the list.
        ASSERT_TRUE(first.addProfile(make({.periods = {{0, 16.0}}, .start = kNow.addSecs(-3600), .id = 42}),
                                     ChargingLimitSourceEnum::CSO));
    }
    ChargeProfileStack second(clock, *peer.client);
    second.onPersistencyInitialized();
    const QStringList texts = second.getProfileStrings(3);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("\"id\":42"));
    CompositeSchedule schedule;
    ASSERT_TRUE(second.getCompositeSchedule(3600, schedule, true, false, true));
    ASSERT_EQ(schedule.chargingSchedulePeriod.size(), 1u);
    // 16 A * 3 phases * 230 V = 11040 W.
    EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod[0].limit, 11040.0);

    // An outside client reads the stored text.
    const QString reg = busctl({"call", PersistencyPeer::service, "/", PersistencyPeer::service, "registerToDB", "s",
                                PersistencyPeer::app});
    // busctl prints the reply's signature and then its values. The captured unsigned number is
    // handed back as the first argument of readMsgFromDB.
    const auto m = QRegularExpression(QStringLiteral("^iu 1 (\\d+)$")).match(reg);
    ASSERT_TRUE(m.hasMatch()) << reg.toStdString();
    // busctl escapes the quotes inside a string, so the stored \"id\":42 appears with a backslash
    // before each quote.
    EXPECT_TRUE(busctl({"call", PersistencyPeer::service, "/", PersistencyPeer::service, "readMsgFromDB", "us",
                        m.captured(1), "tx_default_stack"})
                    .contains("\\\"id\\\":42"));

    // A factory reset of the persistency daemon takes the lists with it.
    ASSERT_TRUE(peer.client->factoryReset(false));
    // A new stack is needed to see the reset, as the second one still holds its profiles in
    // memory.
    ChargeProfileStack third(clock, *peer.client);
    third.onPersistencyInitialized();
    EXPECT_TRUE(third.getProfileStrings(3).isEmpty());
}

} // namespace
