// The rules of CSMS profiles: each refusal with its reason code and text, where a purpose may
// be set, and how a new profile stands to one already held.

#include "StackFixtures.h"

#include "smartcharge/ProfileRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace smartchargetest;
namespace reason = libsmartcharge::reason;

// An absolute TxDefaultProfile of one schedule at 10 A from kT0, valid for a day.
ChargingProfile baseProfile()
{
    // Id 5 and stack level 1 return in the expected texts of the standing tests. The evseId stays
    // -1, so a test about placement has to set it.
    ChargingProfile p = makeProfile(5, 1, kTxDefault, {{0, 10}});
    p.validTo = kT0.addDays(1);
    return p;
}

// Refers into the first schedule of the given profile, so the profile must have one and the
// reference ends with any change to the schedule list.
std::vector<ChargingSchedulePeriod>& periods(ChargingProfile& p)
{
    return p.chargingSchedule[0].chargingSchedulePeriod;
}

// Periods by their start, then their limit.
void setPeriods(ChargingProfile& p, std::initializer_list<std::pair<int, double>> list)
{
    // The old periods go, phases included, and the new ones keep the order of the list. Nothing is
    // sorted here, which lets the Descending case reach the check out of order.
    periods(p).clear();
    for (const auto& [start, limit] : list) {
        ChargingSchedulePeriod period;
        period.startPeriod = start;
        period.limit = limit;
        periods(p).push_back(period);
    }
}

// One row of the rule table: a change applied to a fresh baseProfile and the refusal expected from
// it.
struct RuleCase
{
    const char* name;
    std::function<void(ChargingProfile&)> bend;
    const char* code; // null: the profile keeps the rules
    // Compared as a prefix, so a row may stop before the changing part of a message; the empty
    // default would match any text.
    const char* text = "";
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure output.
// Without it the parameter would appear as raw bytes, so it has to stay in the namespace of
// RuleCase.
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows start from a valid profile, so the bend alone explains the refusal. Where a profile breaks
// two rules, the row also fixes which one is reported: periods at -5 and 0 break both the sign
// rule and the rule that the first starts at 0, and the sign is named. Limits accept one decimal
// (8.1) and refuse two (8.25), and validTo equal to now still counts as valid.
const RuleCase kRules[] = {
    {"Valid", [](ChargingProfile&) {}, nullptr},
    {"NegativeStackLevel", [](ChargingProfile& p) { p.stackLevel = -1; }, reason::InvalidStackLevel, "Negative stack level"},
    {"PurposeUnset", [](ChargingProfile& p) { p.chargingProfilePurpose = ChargingProfilePurposeEnum(-1); },
     reason::InvalidProfile, "Invalid profile purpose"},
    {"KindOutOfRange", [](ChargingProfile& p) { p.chargingProfileKind = ChargingProfileKindEnum(3); }, reason::InvalidProfile,
     "Invalid profile kind"},
    {"NoSchedule", [](ChargingProfile& p) { p.chargingSchedule.clear(); }, reason::InvalidSchedule, "Profile without schedule"},
    {"FourSchedules", [](ChargingProfile& p) { p.chargingSchedule.resize(4, p.chargingSchedule[0]); },
     reason::TooManyElements, "Too many schedules. Max 3"},
    {"Periods1025", [](ChargingProfile& p) { periods(p).resize(1025, periods(p)[0]); }, reason::TooManyElements,
     "Schedule periodes count exceeds 1024"},
    {"Expired", [](ChargingProfile& p) { p.validTo = kT0.addSecs(-1); }, reason::InvalidValue,
     "Profile validity expired. validTo=2026-03-02T07:59:59Z"},
    {"ValidToNow", [](ChargingProfile& p) { p.validTo = kT0; }, nullptr},
    {"ValidFromAfterValidTo",
     [](ChargingProfile& p) {
         // Both moments lie after the check time of 08:00, so the expiry rule cannot answer first
         // and the reversed order (10:00 to 09:00) is what gets refused.
         p.validFrom = kT0.addSecs(7200);
         p.validTo = kT0.addSecs(3600);
     },
     reason::InvalidValue, "Profile validity ends before it begins. validFrom=2026-03-02T10:00:00Z validTo=2026-03-02T09:00:00Z"},
    {"ValidFromEqualsValidTo",
     [](ChargingProfile& p) {
         // Equal moments are refused like reversed ones. The expected text leaves the timestamps
         // out and relies on the prefix comparison.
         p.validFrom = kT0.addSecs(3600);
         p.validTo = kT0.addSecs(3600);
     },
     reason::InvalidValue, "Profile validity ends before it begins"},
    {"AbsoluteWithoutStart", [](ChargingProfile& p) { p.chargingSchedule[0].startSchedule = QDateTime(); },
     reason::InvalidSchedule, "An absolute schedule must have a startSchedule timestamp"},
    {"RecurringWithoutStart",
     [](ChargingProfile& p) {
         // Replaces the whole base profile, so validTo is unset here; the invalid QDateTime is the
         // missing start.
         p = dailyProfile(5, 1, {{0, 10}}, QDateTime());
     },
     reason::InvalidSchedule, "A recurring schedule must have a startSchedule timestamp"},
    {"RelativeWithoutStart",
     [](ChargingProfile& p) {
         // A relative schedule may come without a start, unlike the absolute and recurring ones
         // above, because the profile stack fills it in when the profile is activated.
         p.chargingProfileKind = ChargingProfileKindEnum::Relative;
         p.chargingSchedule[0].startSchedule = QDateTime();
     },
     nullptr},
    {"FirstPeriodLater", [](ChargingProfile& p) { setPeriods(p, {{60, 10}}); }, reason::InvalidSchedule,
     "The first period of a schedule must start at 0, not at 60"},
    {"NegativeBeforeFirstLater", [](ChargingProfile& p) { setPeriods(p, {{-5, 10}, {0, 10}}); }, reason::InvalidSchedule,
     "A startPeriod of a schedule's periode must not by negative"},
    {"EqualNeighbours", [](ChargingProfile& p) { setPeriods(p, {{0, 10}, {0, 12}, {600, 8}}); }, nullptr},
    {"Descending", [](ChargingProfile& p) { setPeriods(p, {{0, 10}, {600, 12}, {300, 8}}); }, reason::InvalidSchedule,
     "Invalid chronology of periodes in schedule violates req. K01.FR.35"},
    {"SecondScheduleLater",
     [](ChargingProfile& p) {
         // The second schedule is a copy of the valid first one and differs only in its id and its
         // first start of 30, which shows that the check goes on past index 0.
         p.chargingSchedule.push_back(p.chargingSchedule[0]);
         p.chargingSchedule[1].id = 2;
         p.chargingSchedule[1].chargingSchedulePeriod.front().startPeriod = 30;
     },
     reason::InvalidSchedule, "The first period of a schedule must start at 0, not at 30"},
    {"OneDecimal", [](ChargingProfile& p) { periods(p)[0].limit = 8.1; }, nullptr},
    {"WattsWithOneDecimal", [](ChargingProfile& p) { periods(p)[0].limit = 11040.5; }, nullptr},
    {"TwoDecimals", [](ChargingProfile& p) { periods(p)[0].limit = 8.25; }, reason::InvalidValue,
     "The limit 8.25 at startPeriod 0 is not a number of the rate unit with at most one decimal"},
    {"NegativeLimit", [](ChargingProfile& p) { periods(p)[0].limit = -6; }, reason::InvalidValue, "The limit -6 at startPeriod 0"},
    {"NaNLimit", [](ChargingProfile& p) { periods(p)[0].limit = std::nan(""); }, reason::InvalidValue, "The limit nan"},
    {"LaterPeriodTwoDecimals", [](ChargingProfile& p) { setPeriods(p, {{0, 10}, {900, 6.05}}); }, reason::InvalidValue,
     "The limit 6.05 at startPeriod 900"},
    {"MinRateTwoDecimals", [](ChargingProfile& p) { p.chargingSchedule[0].minChargingRate = 6.05; }, reason::InvalidValue,
     "minChargingRate 6.05 is not"},
    {"ZeroPhases", [](ChargingProfile& p) { periods(p)[0].numberPhases = 0; }, reason::InvalidValue,
     "numberPhases 0 at startPeriod 0 is not 1, 2 or 3"},
    {"FourPhases", [](ChargingProfile& p) { periods(p)[0].numberPhases = 4; }, reason::InvalidValue, "numberPhases 4"},
    {"TwoPhases", [](ChargingProfile& p) { periods(p)[0].numberPhases = 2; }, nullptr},
    {"PhaseToUseOnOnePhase",
     [](ChargingProfile& p) {
         // phaseToUse is accepted only together with numberPhases 1. The next row leaves
         // numberPhases unset and is refused for the same phase 2.
         periods(p)[0].numberPhases = 1;
         periods(p)[0].phaseToUse = 2;
     },
     nullptr},
    {"PhaseToUseOnThreePhases", [](ChargingProfile& p) { periods(p)[0].phaseToUse = 2; }, reason::InvalidValue,
     "phaseToUse at startPeriod 0 needs numberPhases 1 and a phase 1, 2 or 3"},
    {"PhaseToUseFour",
     [](ChargingProfile& p) {
         // With numberPhases at 1 the phase number 4 is the only thing left to refuse.
         periods(p)[0].numberPhases = 1;
         periods(p)[0].phaseToUse = 4;
     },
     reason::InvalidValue, "phaseToUse at startPeriod 0"},
    {"RelativeMaxProfile",
     [](ChargingProfile& p) {
         // Both changes are needed: a relative TxDefaultProfile passes in RelativeWithoutStart,
         // and it is the pairing with the station's maximum that is refused.
         p.chargingProfilePurpose = kMax;
         p.chargingProfileKind = ChargingProfileKindEnum::Relative;
     },
     reason::InvalidProfile, "A relative ChargingStationMaxProfile violates req. K01.FR.38"},
};

// Empty fixture that only carries the RuleCase parameter into TEST_P.
class ProfileRules : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(ProfileRules, RefusalCarriesItsCodeAndText)
{
    // Built anew for each row, so one bend cannot leak into the next.
    ChargingProfile profile = baseProfile();
    GetParam().bend(profile);
    // The check time is passed as 09:00 at UTC+1, the same instant as 08:00 UTC. ValidToNow
    // therefore passes only if instants are compared and not clock readings, and the Expired row
    // still expects its timestamps written with Z.
    const auto refusal = libsmartcharge::checkProfile(profile, kT0.toOffsetFromUtc(3600));
    if (!GetParam().code) {
        // The message is evaluated only when the expectation fails, which means a refusal exists
        // and can be dereferenced.
        EXPECT_FALSE(refusal) << refusal->text.toStdString();
        return;
    }
    // ASSERT ends the test here when there is no refusal, because the lines below dereference it.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reasonCode.toStdString(), GetParam().code);
    EXPECT_TRUE(refusal->text.startsWith(QString::fromUtf8(GetParam().text))) << refusal->text.toStdString();
    EXPECT_LE(refusal->reasonCode.size(), 20) << "the schema's limit of a reasonCode";
}

// The generator turns the row's name into the test's name. GoogleTest accepts only letters, digits
// and underscores there and wants them unique, which is why the names in the table have no spaces.
INSTANTIATE_TEST_SUITE_P(Table, ProfileRules, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name with the fixture because the table's instances run under the
// suite Table/ProfileRules.
TEST(ProfileRules, ScheduleIndexOutOfRange)
{
    // The base profile has one schedule, so index 1 is the first one past the end. The answer is a
    // refusal and not an access outside the vector.
    const auto refusal = libsmartcharge::checkSchedule(baseProfile(), 1);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, QStringLiteral("No such schedule"));
}

// Which purposes may be set on which EVSE. An evseId of -1 means that the place was not told: a
// ChargingStationMaxProfile passes with it, while ChargingStationExternalConstraints is refused
// there just as on 0.
TEST(ProfilePlacement, PurposesByEvse)
{
    const struct
    {
        ChargingProfilePurposeEnum purpose;
        int evse;
        const char* text; // null: may be set there
    } cases[] = {
        {kMax, 0, nullptr},
        {kMax, 1, "A ChargingStationMaxProfile is set on EVSE 0, not on EVSE 1"},
        {kMax, -1, nullptr},
        {kTx, 0, "A TxProfile is set on the EVSE of its transaction, not on 0"},
        {kTx, 1, nullptr},
        {kTxDefault, 0, nullptr},
        {kTxDefault, 1, nullptr},
        {ChargingProfilePurposeEnum::ChargingStationExternalConstraints, 0,
         "ChargingStationExternalConstraints is not set by the CSMS"},
        {ChargingProfilePurposeEnum::ChargingStationExternalConstraints, -1,
         "ChargingStationExternalConstraints is not set by the CSMS"},
    };
    for (const auto& c : cases) {
        // Names purpose and EVSE in failure output, since all rows share the expectations below.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.purpose) << " on " << c.evse);
        ChargingProfile p = baseProfile();
        p.chargingProfilePurpose = c.purpose;
        p.evseId = c.evse;
        const auto refusal = libsmartcharge::checkPlacement(p);
        EXPECT_EQ(bool(refusal), c.text != nullptr);
        // EXPECT_EQ does not stop the test, so both sides are checked before either is
        // dereferenced.
        if (refusal && c.text) {
            EXPECT_EQ(refusal->reasonCode, QLatin1String(reason::InvalidProfile));
            EXPECT_EQ(refusal->text.toStdString(), c.text);
        }
    }
}

// Compares an incoming profile with a held one. Equal ids replace when purpose and EVSE agree and
// clash otherwise. Different ids clash only when stack level, purpose, EVSE and time all meet, and
// for a TxProfile the transaction too.
TEST(ProfileStanding, AgainstAHeldProfile)
{
    using libsmartcharge::Standing;
    // Serves for both sides of a row, so held and incoming are identical until bend changes one of
    // them. EVSE 0 is set explicitly because one row turns it back to -1.
    const auto held = [] {
        ChargingProfile p = baseProfile();
        p.evseId = 0;
        return p;
    };
    const struct
    {
        const char* name;
        // Takes the held profile first, while standing takes the incoming one first.
        std::function<void(ChargingProfile& held, ChargingProfile& incoming)> bend;
        Standing expected;
        const char* text = "";
    } cases[] = {
        {"same id, same place, other level", [](ChargingProfile&, ChargingProfile& in) { in.stackLevel = 4; },
         Standing::Replaces},
        {"same id, held before EVSEs were told", [](ChargingProfile& h, ChargingProfile&) { h.evseId = -1; },
         Standing::Replaces},
        {"same id, other purpose", [](ChargingProfile&, ChargingProfile& in) { in.chargingProfilePurpose = kMax; },
         Standing::Clashes, "Profile 5 is held as TxDefaultProfile on EVSE 0"},
        {"same id, other EVSE", [](ChargingProfile&, ChargingProfile& in) { in.evseId = 1; }, Standing::Clashes,
         "Profile 5 is held as TxDefaultProfile on EVSE 0"},
        {"other id, same level and place", [](ChargingProfile&, ChargingProfile& in) { in.id = 6; }, Standing::Clashes,
         "Stack level 1 of TxDefaultProfile on EVSE 0 is held by profile 5 for the same time"},
        {"other id, other level", [](ChargingProfile&, ChargingProfile& in) { in.id = 6; in.stackLevel = 2; },
         Standing::Apart},
        {"other id, other EVSE", [](ChargingProfile&, ChargingProfile& in) { in.id = 6; in.evseId = 1; }, Standing::Apart},
        {"other id, other purpose",
         [](ChargingProfile&, ChargingProfile& in) {
             in.id = 6;
             in.chargingProfilePurpose = kMax;
         },
         Standing::Apart},
        {"other id, validity after the held one",
         [](ChargingProfile& h, ChargingProfile& in) {
             // The held validity ends at 09:00 and the incoming one begins at 09:00. Windows that
             // only touch do not share time, so the same stack level is allowed.
             in.id = 6;
             h.validTo = kT0.addSecs(3600);
             in.validFrom = kT0.addSecs(3600);
         },
         Standing::Apart},
        {"other id, validity before the held one",
         [](ChargingProfile& h, ChargingProfile& in) {
             // The mirrored case: the incoming profile ends at the moment the held one begins.
             in.id = 6;
             h.validFrom = kT0.addSecs(3600);
             in.validTo = kT0.addSecs(3600);
         },
         Standing::Apart},
        {"other id, validity one second into the held one",
         [](ChargingProfile& h, ChargingProfile& in) {
             // Beginning at 3599 against an end at 3600 leaves one shared second, which is enough
             // for a clash.
             in.id = 6;
             h.validTo = kT0.addSecs(3600);
             in.validFrom = kT0.addSecs(3599);
         },
         Standing::Clashes},
        {"TxProfiles of two transactions",
         [](ChargingProfile& h, ChargingProfile& in) {
             // Purpose, level and EVSE agree, and the different transactions alone keep the two
             // apart.
             h.chargingProfilePurpose = in.chargingProfilePurpose = kTx;
             h.evseId = in.evseId = 1;
             h.transactionId = QStringLiteral("tx-1");
             in.transactionId = QStringLiteral("tx-2");
             in.id = 6;
         },
         Standing::Apart},
        {"TxProfiles of one transaction",
         [](ChargingProfile& h, ChargingProfile& in) {
             h.chargingProfilePurpose = in.chargingProfilePurpose = kTx;
             h.evseId = in.evseId = 1;
             h.transactionId = QStringLiteral("tx-1");
             // Differs from the held id only in case and still counts as the same transaction.
             in.transactionId = QStringLiteral("TX-1");
             in.id = 6;
         },
         Standing::Clashes, "Stack level 1 of TxProfile on EVSE 1 is held by profile 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChargingProfile h = held();
        ChargingProfile incoming = held();
        c.bend(h, incoming);
        // Filled with code and text for a clash; the other outcomes make no demand on it here.
        libsmartcharge::Refusal why;
        EXPECT_EQ(libsmartcharge::standing(incoming, h, &why), c.expected);
        if (c.expected == Standing::Clashes) {
            EXPECT_EQ(why.reasonCode, QLatin1String(reason::DuplicateProfile));
            EXPECT_TRUE(why.text.startsWith(QString::fromUtf8(c.text))) << why.text.toStdString();
        }
    }
}

// evseOf replaces an evseId of -1 by a place that suits the purpose: 1 for a TxProfile, 0 for the
// two other purposes tried. An EVSE that was told is kept, as in the last row.
TEST(ProfileStanding, EvseOfAProfileThatCameWithoutOne)
{
    ChargingProfile p = baseProfile();
    for (const auto& [purpose, evse, expected] :
         {std::tuple{kTx, -1, 1}, std::tuple{kTxDefault, -1, 0}, std::tuple{kMax, -1, 0}, std::tuple{kTxDefault, 1, 1}}) {
        p.chargingProfilePurpose = purpose;
        p.evseId = evse;
        EXPECT_EQ(libsmartcharge::evseOf(p), expected) << static_cast<int>(purpose) << " " << evse;
    }
}

// The EVSE crosses the bus with the profile; one that was not told stays out of the text.
TEST(ProfileStanding, TheEvseTravelsWithTheProfileText)
{
    ChargingProfile p = baseProfile();
    // evseId is still -1 here, and the key is left out instead of being written as -1, so a reader
    // gets its default back.
    EXPECT_FALSE(QString(p).contains(QLatin1String("evseId")));
    p.evseId = 0;
    const QString text = p;
    EXPECT_TRUE(text.contains(QLatin1String("\"evseId\":0"))) << text.toStdString();
    // Starts false so that the last expectation holds only if the constructor reports a completely
    // parsed text.
    bool ok = false;
    EXPECT_EQ(ChargingProfile(text, &ok).evseId, 0);
    EXPECT_TRUE(ok);
}

} // namespace
