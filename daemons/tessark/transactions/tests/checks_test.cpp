// The profile checks and the conversions of profiles and clear requests into the library's
// records, without the bus.

#include "ProfileFixtures.h"

#include "core/ChargingProfileSourceOcpp2.h"
#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace profiletest;
using Kind = ocpp2_enum_decl::ChargingProfileKindEnum;
using PurposeE = ocpp2_enum_decl::ChargingProfilePurposeEnum;
using Recurrency = ocpp2_enum_decl::RecurrencyKindEnum;

struct CheckCase
{
    const char* name;
    std::function<void(ChargingProfile&)> bend;
    const char* reason; // empty: the profile is valid
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

const CheckCase kChecks[] = {
    {"Valid", [](ChargingProfile&) {}, ""},
    {"NegativeStackLevel", [](ChargingProfile& p) { p.stackLevel = -1; }, "Negative stack level"},
    {"StackLevelBeforeSchedule", [](ChargingProfile& p) { p.stackLevel = -2; p.chargingSchedule.clear(); },
     "Negative stack level"},
    {"PurposeOutOfRange", [](ChargingProfile& p) { p.chargingProfilePurpose = ChargingProfilePurposeEnum::fromNumber(4); },
     "Invalid profile purpose"},
    {"KindOutOfRange", [](ChargingProfile& p) { p.chargingProfileKind = ChargingProfileKindEnum::fromNumber(3); },
     "Invalid profile kind"},
    {"NoSchedule", [](ChargingProfile& p) { p.chargingSchedule.clear(); }, "Profile without schedule"},
    {"FourSchedules", [](ChargingProfile& p) { p.chargingSchedule.resize(4, schedule()); }, "Too many schedules. Max 3"},
    {"ThreeSchedules", [](ChargingProfile& p) { p.chargingSchedule.resize(3, schedule()); }, ""},
    {"Expired",
     [](ChargingProfile& p) { p.validTo = ocpp::type::DateTime(referenceNow().addSecs(-1)); },
     "Profile validity expired. validTo=2026-03-01T11:59:59Z"},
    {"ExpiredInOtherZone",
     [](ChargingProfile& p) { p.validTo = ocpp::type::DateTime(referenceNow().addSecs(-60).toOffsetFromUtc(7200)); },
     "Profile validity expired. validTo=2026-03-01T11:59:00Z"},
    {"ValidToNow", [](ChargingProfile& p) { p.validTo = ocpp::type::DateTime(referenceNow()); }, ""},
    {"AbsoluteWithoutStart", [](ChargingProfile& p) { p.chargingSchedule[0].startSchedule = ocpp::type::DateTime::Invalid(); },
     "An absolute schedule must have a startSchedule timestamp"},
    {"RelativeWithoutStart",
     [](ChargingProfile& p) {
         p.chargingProfileKind = Kind::Relative;
         p.chargingSchedule[0].startSchedule = ocpp::type::DateTime::Invalid();
     },
     ""},
    {"NoPeriods", [](ChargingProfile& p) { p.chargingSchedule[0].chargingSchedulePeriod.clear(); }, "Schedule without periodes"},
    {"Periods1024", [](ChargingProfile& p) { p.chargingSchedule[0].chargingSchedulePeriod.resize(1024, period(0)); }, ""},
    {"Periods1025", [](ChargingProfile& p) { p.chargingSchedule[0].chargingSchedulePeriod.resize(1025, period(0)); },
     "Schedule periodes count exceeds 1024"},
    {"NegativeDuration", [](ChargingProfile& p) { p.chargingSchedule[0].duration = -1; }, "Schedule has a negative duration"},
    {"RecurringWithoutKind",
     [](ChargingProfile& p) {
         p = recurring(Recurrency::Daily, 3600);
         p.recurrencyKind.reset();
     },
     "A recurring schedule must have a recurrency kind"},
    {"RecurringKindOutOfRange",
     [](ChargingProfile& p) {
         p = recurring(Recurrency::Daily, 3600);
         p.recurrencyKind = RecurrencyKindEnum::fromNumber(2);
     },
     "Recurring schedule has an invalid recurrency kind"},
    {"Daily86400", [](ChargingProfile& p) { p = recurring(Recurrency::Daily, 86400); }, ""},
    {"Daily86401", [](ChargingProfile& p) { p = recurring(Recurrency::Daily, 86401); },
     "A daily recurring schedule has a duration, which exceeds one day"},
    {"Weekly604800", [](ChargingProfile& p) { p = recurring(Recurrency::Weekly, 604800); }, ""},
    {"Weekly604801", [](ChargingProfile& p) { p = recurring(Recurrency::Weekly, 604801); },
     "A weekly recurring schedule has a duration, which exceeds one week"},
    {"NegativeStartPeriod", [](ChargingProfile& p) { p.chargingSchedule[0] = schedule({-5, 0}); },
     "A startPeriod of a schedule's periode must not by negative"},
    {"Chronology0_0_600", [](ChargingProfile& p) { p.chargingSchedule[0] = schedule({0, 0, 600}); }, ""},
    {"Chronology0_600_300", [](ChargingProfile& p) { p.chargingSchedule[0] = schedule({0, 600, 300}); },
     "Invalid chronology of periodes in schedule violates req. K01.FR.35"},
    {"SecondScheduleFails",
     [](ChargingProfile& p) {
         p.chargingSchedule.push_back(schedule());
         p.chargingSchedule[1].chargingSchedulePeriod.clear();
     },
     "Schedule without periodes"},
    {"RelativeMaxProfile",
     [](ChargingProfile& p) {
         p.chargingProfileKind = Kind::Relative;
         p.chargingProfilePurpose = PurposeE::ChargingStationMaxProfile;
     },
     "A relative ChargingStationMaxProfile violates req. K01.FR.38"},
    {"FirstPeriodLater", [](ChargingProfile& p) { p.chargingSchedule[0] = schedule({60, 600}); },
     "The first period of a schedule must start at 0, not at 60"},
    {"LimitWithTwoDecimals", [](ChargingProfile& p) { p.chargingSchedule[0].chargingSchedulePeriod[0].limit = 16.05; },
     "The limit 16.05 at startPeriod 0 is not a number of the rate unit with at most one decimal"},
    {"PhaseToUseOnThreePhases", [](ChargingProfile& p) { p.chargingSchedule[0].chargingSchedulePeriod[0].phaseToUse = 1; },
     "phaseToUse at startPeriod 0 needs numberPhases 1 and a phase 1, 2 or 3"},
    {"ValidFromAfterValidTo",
     [](ChargingProfile& p) { p.validFrom = ocpp::type::DateTime(referenceNow().addDays(2)); },
     "Profile validity ends before it begins. validFrom=2026-03-03T12:00:00Z validTo=2026-03-02T12:00:00Z"},
    {"RecurringWithoutStart",
     [](ChargingProfile& p) {
         p = recurring(Recurrency::Daily, 3600);
         p.chargingSchedule[0].startSchedule = ocpp::type::DateTime::Invalid();
     },
     "A recurring schedule must have a startSchedule timestamp"},
    {"ScheduleBeforeMaxProfileCheck",
     [](ChargingProfile& p) {
         p.chargingProfileKind = Kind::Relative;
         p.chargingProfilePurpose = PurposeE::ChargingStationMaxProfile;
         p.chargingSchedule[0].duration = -3;
     },
     "Schedule has a negative duration"},
};

class ProfileChecks : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(ProfileChecks, FirstFailureGivesItsReason)
{
    ChargingProfile profile = baseProfile();
    GetParam().bend(profile);
    QString reason;
    const bool valid = profile.Validate(reason, referenceNow());
    EXPECT_EQ(valid, QString::fromUtf8(GetParam().reason).isEmpty());
    if (!valid) {
        EXPECT_EQ(reason.toStdString(), GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileChecks, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileChecks, ScheduleIndexOutOfRange)
{
    const ChargingProfile profile = baseProfile();
    QString reason;
    EXPECT_TRUE(profile.ValidateSchedule(0, reason));
    EXPECT_FALSE(profile.ValidateSchedule(1, reason));
    EXPECT_EQ(reason, QStringLiteral("No such schedule"));
}

// --- ConvertProfile ---------------------------------------------------------------------

class ConvertProfile : public ::testing::Test
{
protected:
    ChargingProfileSourceOcpp2 source{nullptr, [] { return referenceNow(); }};
    libsmartcharge::ChargingProfile out;
    stationtest::LogCapture log;
};

TEST_F(ConvertProfile, CarriesTheFirstScheduleOnly)
{
    ChargingProfile p = baseProfile();
    p.transactionId = QStringLiteral("tx-1");
    p.validFrom = ocpp::type::DateTime(referenceNow().addSecs(-60));
    ChargingSchedule& first = p.chargingSchedule[0];
    first.id = 4;
    first.duration = 7200;
    first.minChargingRate = 6.5;
    first.chargingSchedulePeriod = {period(0, 32.0), period(900, 10.0)};
    first.chargingSchedulePeriod[1].numberPhases = 1;
    first.chargingSchedulePeriod[1].phaseToUse = 2;
    p.chargingSchedule.push_back(schedule({0, 60}));
    p.chargingSchedule.push_back(schedule({0, 120}));

    ASSERT_TRUE(source.ConvertProfile(p, out)) << qPrintable(log.dump());
    EXPECT_EQ(out.id, 7);
    EXPECT_EQ(out.stackLevel, 1);
    EXPECT_EQ(out.chargingProfileKind, libsmartcharge::ChargingProfileKindEnum::Absolute);
    EXPECT_EQ(out.chargingProfilePurpose, libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile);
    EXPECT_EQ(out.transactionId, QStringLiteral("tx-1"));
    EXPECT_EQ(out.validFrom, referenceNow().addSecs(-60));
    EXPECT_EQ(out.validTo, referenceNow().addDays(1));
    EXPECT_EQ(static_cast<int>(out.recurrencyKind), -1);
    ASSERT_EQ(out.chargingSchedule.size(), 1u);
    const libsmartcharge::ChargingSchedule& s = out.chargingSchedule[0];
    EXPECT_EQ(s.id, 4) << "the CSMS's id comes back in its reports";
    EXPECT_EQ(s.chargingRateUnit, libsmartcharge::ChargingRateUnitEnum::A);
    EXPECT_EQ(s.duration, 7200);
    EXPECT_EQ(s.minChargingRate, 6.5);
    EXPECT_EQ(s.startSchedule, referenceNow().addSecs(-3600));
    EXPECT_FALSE(s.salesTariff.has_value());
    ASSERT_EQ(s.chargingSchedulePeriod.size(), 2u);
    EXPECT_EQ(s.chargingSchedulePeriod[1].startPeriod, 900);
    EXPECT_EQ(s.chargingSchedulePeriod[1].limit, 10.0);
    EXPECT_EQ(s.chargingSchedulePeriod[1].numberPhases, 1);
    EXPECT_FALSE(s.chargingSchedulePeriod[1].phaseToUse.has_value());
}

TEST_F(ConvertProfile, SalesTariffKeepsOnlyItsEntries)
{
    ChargingProfile p = baseProfile();
    SalesTariff tariff;
    tariff.id = 12;
    tariff.salesTariffDescription = QStringLiteral("night");
    tariff.numEPriceLevels = 3;
    SalesTariffEntry entry;
    entry.relativeTimeInterval.start = 60;
    entry.relativeTimeInterval.duration = 600;
    entry.ePriceLevel = 2;
    Cost cost;
    cost.amount = 40;
    cost.costKind = CostKindEnum::Enum::RenewableGenerationPercentage;
    cost.amountMultiplier = -1;
    ConsumptionCost consumption;
    consumption.startValue = 1.5;
    consumption.cost.push_back(cost);
    entry.consumptionCost.push_back(consumption);
    tariff.salesTariffEntry.push_back(entry);
    p.chargingSchedule[0].salesTariff = tariff;

    ASSERT_TRUE(source.ConvertProfile(p, out));
    ASSERT_TRUE(out.chargingSchedule[0].salesTariff.has_value());
    const libsmartcharge::SalesTariff& t = *out.chargingSchedule[0].salesTariff;
    EXPECT_EQ(t.id, 0);
    EXPECT_TRUE(t.salesTariffDescription.isEmpty());
    EXPECT_FALSE(t.numEPriceLevels.has_value());
    ASSERT_EQ(t.salesTariffEntry.size(), 1u);
    const libsmartcharge::SalesTariffEntry& e = t.salesTariffEntry[0];
    EXPECT_EQ(e.relativeTimeInterval.start, 60);
    EXPECT_EQ(e.relativeTimeInterval.duration, 600);
    EXPECT_EQ(e.ePriceLevel, 2);
    ASSERT_EQ(e.consumptionCost.size(), 1u);
    EXPECT_EQ(e.consumptionCost[0].startValue, 1.5);
    ASSERT_EQ(e.consumptionCost[0].cost.size(), 1u);
    EXPECT_EQ(e.consumptionCost[0].cost[0].amount, 40);
    EXPECT_EQ(e.consumptionCost[0].cost[0].costKind, libsmartcharge::CostKindEnum::RenewableGenerationPercentage);
    EXPECT_EQ(e.consumptionCost[0].cost[0].amountMultiplier, -1);
}

struct ConvertCase
{
    const char* name;
    std::function<void(ChargingProfile&)> bend;
    bool converts;
    int recurrency; // the library's recurrency when converted
    const char* logged; // a line the conversion logs, or empty
};

void PrintTo(const ConvertCase& c, std::ostream* os)
{
    *os << c.name;
}

const ConvertCase kConverts[] = {
    {"ExternalConstraints",
     [](ChargingProfile& p) { p.chargingProfilePurpose = PurposeE::ChargingStationExternalConstraints; }, false, -1, ""},
    {"InvalidIsLogged", [](ChargingProfile& p) { p.chargingSchedule.resize(4, schedule()); }, false, -1,
     "[ChargingProfileSourceOcpp2] Too many schedules. Max 3"},
    {"ExpiredIsLogged", [](ChargingProfile& p) { p.validTo = ocpp::type::DateTime(referenceNow().addDays(-1)); }, false,
     -1, "[ChargingProfileSourceOcpp2] Profile validity expired. validTo=2026-02-28T12:00:00Z"},
    {"UnsetPurpose", [](ChargingProfile& p) { p.chargingProfilePurpose = ChargingProfilePurposeEnum(); }, false, -1, ""},
    {"UnsetKind", [](ChargingProfile& p) { p.chargingProfileKind = ChargingProfileKindEnum(); }, false, -1, ""},
    {"NegativeId", [](ChargingProfile& p) { p.id = -1; }, false, -1, ""},
    {"UnknownRateUnit",
     [](ChargingProfile& p) { p.chargingSchedule[0].chargingRateUnit = ChargingRateUnitEnum::fromNumber(2); }, false, -1,
     ""},
    {"Daily", [](ChargingProfile& p) { p = recurring(Recurrency::Daily, 3600); }, true, 0, ""},
    {"Weekly", [](ChargingProfile& p) { p = recurring(Recurrency::Weekly, 3600); }, true, 1, ""},
    {"OtherRecurrencyOnAbsolute", [](ChargingProfile& p) { p.recurrencyKind = RecurrencyKindEnum::fromNumber(5); }, true,
     -1, ""},
    {"RelativeTxProfile",
     [](ChargingProfile& p) {
         p.chargingProfileKind = Kind::Relative;
         p.chargingProfilePurpose = PurposeE::TxProfile;
     },
     true, -1, ""},
};

class ConvertTable : public ::testing::TestWithParam<ConvertCase>
{
};

TEST_P(ConvertTable, Result)
{
    ChargingProfileSourceOcpp2 source(nullptr, [] { return referenceNow(); });
    stationtest::LogCapture log;
    ChargingProfile p = baseProfile();
    GetParam().bend(p);
    QString reason;
    libsmartcharge::ChargingProfile out;
    EXPECT_EQ(source.ConvertProfile(p, out), GetParam().converts);
    if (GetParam().converts) {
        EXPECT_EQ(static_cast<int>(out.recurrencyKind), GetParam().recurrency);
    }
    if (*GetParam().logged) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(GetParam().logged))) << qPrintable(log.dump());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertTable, ::testing::ValuesIn(kConverts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertProfileChecks, ExternalConstraintsPassValidate)
{
    ChargingProfile p = baseProfile();
    p.chargingProfilePurpose = PurposeE::ChargingStationExternalConstraints;
    QString reason;
    EXPECT_TRUE(p.Validate(reason, referenceNow())) << qPrintable(reason);
}

// --- ConvertClearRequest ----------------------------------------------------------------

struct ClearCase
{
    const char* name;
    std::optional<std::int32_t> id;
    std::optional<ClearChargingProfile> criteria;
    bool converts;
    int filterId, filterPurpose, filterStackLevel;
};

void PrintTo(const ClearCase& c, std::ostream* os)
{
    *os << c.name;
}

ClearChargingProfile criteria(std::optional<PurposeE> purpose, std::optional<int> stackLevel,
                              std::optional<int> evseId = std::nullopt)
{
    ClearChargingProfile c;
    if (purpose)
        c.chargingProfilePurpose = ChargingProfilePurposeEnum(*purpose);
    c.stackLevel = stackLevel;
    c.evseId = evseId;
    return c;
}

const ClearCase kClears[] = {
    {"Id5", 5, std::nullopt, true, 5, -1, -1},
    {"Id0", 0, std::nullopt, true, 0, -1, -1},
    {"IdWinsOverCriteria", 5, criteria(PurposeE::TxProfile, 2), true, 5, -1, -1},
    {"Nothing", std::nullopt, std::nullopt, false, -1, -1, -1},
    {"NegativeIdAlone", -1, std::nullopt, false, -1, -1, -1},
    {"NegativeIdWithCriteria", -1, criteria(PurposeE::TxProfile, std::nullopt), true, -1, 3, -1},
    {"PurposeAndLevel", std::nullopt, criteria(PurposeE::TxDefaultProfile, 2, 1), true, -1, 2, 2},
    {"MaxProfile", std::nullopt, criteria(PurposeE::ChargingStationMaxProfile, std::nullopt), true, -1, 1, -1},
    {"ExternalConstraintsIsAny", std::nullopt, criteria(PurposeE::ChargingStationExternalConstraints, 0), true, -1, -1, 0},
    {"EmptyCriteria", std::nullopt, criteria(std::nullopt, std::nullopt, 2), true, -1, -1, -1},
};

class ClearTable : public ::testing::TestWithParam<ClearCase>
{
};

TEST_P(ClearTable, Filter)
{
    ChargingProfileSourceOcpp2 source;
    ocpp2::message::ClearChargingProfileRequest request;
    request.chargingProfileId = GetParam().id;
    request.chargingProfileCriteria = GetParam().criteria;
    libsmartcharge::ChargingProfile filter;
    ASSERT_EQ(source.ConvertClearRequest(request, filter), GetParam().converts);
    if (!GetParam().converts)
        return;
    EXPECT_EQ(filter.id, GetParam().filterId);
    EXPECT_EQ(static_cast<int>(filter.chargingProfilePurpose), GetParam().filterPurpose);
    EXPECT_EQ(filter.stackLevel, GetParam().filterStackLevel);
    EXPECT_EQ(static_cast<int>(filter.chargingProfileKind), -1);
    EXPECT_TRUE(filter.chargingSchedule.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ClearTable, ::testing::ValuesIn(kClears),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileSource, FixedFacts)
{
    ChargingProfileSourceOcpp2 source;
    EXPECT_EQ(source.GetSourceNumber(), 3);
    EXPECT_TRUE(source.AcceptsProfile(ChargingProfile()));
}

} // namespace
