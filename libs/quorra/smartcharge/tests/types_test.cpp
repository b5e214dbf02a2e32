// The JSON texts of the smart-charging records: what is written, what reading accepts, and
// how errors surface.

#include "stationtest/LogCapture.h"

#include "smartcharge/SmartChargingTypes.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace libsmartcharge;
using nlohmann::json;
using stationtest::LogCapture;

// Fixed in UTC so the expected texts do not depend on the time zone of the machine: it is written
// as 2026-03-02T08:00:00Z.
const QDateTime kT0(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);

// Runs f and checks the id and part of the message of the JSON exception it throws. Only the named
// Error type is caught, so an exception of another type leaves this function and fails the test.
// An empty text is found in any message, so passing "" checks the type and id alone.
template <typename Error, typename F>
void expectJsonError(F f, int id, const std::string& text)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected " << id;
    } catch (const Error& e) {
        EXPECT_EQ(e.id, id) << e.what();
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
}

TEST(SmartChargeTypes, DefaultProfileWritesSixKeys)
{
    // Keys come out in alphabetical order because nlohmann's default object is a sorted map, so
    // whole texts can be compared. The unset enums, id and level are written as -1 rather than
    // left out.
    EXPECT_EQ(QString(ChargingProfile()),
              QStringLiteral(R"({"chargingProfileKind":-1,"chargingProfilePurpose":-1,"chargingSchedule":[],"id":-1,)"
                             R"("recurrencyKind":-1,"stackLevel":-1})"));
}

TEST(SmartChargeTypes, FullProfileRoundTrip)
{
    ChargingProfile p;
    p.chargingProfileKind = ChargingProfileKindEnum::Absolute;
    p.chargingProfilePurpose = ChargingProfilePurposeEnum::TxProfile;
    p.id = 12;
    p.stackLevel = 3;
    p.transactionId = QStringLiteral("tx-\u00e4");
    p.validFrom = kT0;
    p.validTo = kT0.addDays(1);
    p.source = 2;
    ChargingSchedule s;
    s.id = 4;
    s.chargingRateUnit = ChargingRateUnitEnum::A;
    // Each period lists limit, startPeriod, numberPhases and phaseToUse in that order. The first
    // has no phaseToUse, so its text must lack that key, while the second covers all four.
    s.chargingSchedulePeriod = {{16, 0, 3, std::nullopt}, {6.5, 900, 1, 2}};
    s.duration = 3600;
    s.minChargingRate = 6;
    s.startSchedule = kT0;
    SalesTariff tariff;
    tariff.id = 1;
    tariff.numEPriceLevels = 2;
    tariff.salesTariffDescription = QStringLiteral("night");
    SalesTariffEntry entry;
    entry.relativeTimeInterval = {0, 1800};
    entry.ePriceLevel = 1;
    // The nested braces make one consumption cost holding one cost (amount 25, multiplier -2) and
    // startValue 0. The multiplier is written as it stands and not applied to the amount.
    entry.consumptionCost = {{{{25, CostKindEnum::RelativePricePercentage, -2}}, 0}};
    tariff.salesTariffEntry = {entry};
    s.salesTariff = tariff;
    p.chargingSchedule = {s};

    const QString text = p;
    EXPECT_EQ(text,
              QStringLiteral(
                  R"({"chargingProfileKind":0,"chargingProfilePurpose":3,"chargingSchedule":[{"chargingRateUnit":1,)"
                  R"("chargingSchedulePeriod":[{"limit":16.0,"numberPhases":3,"startPeriod":0},{"limit":6.5,)"
                  R"("numberPhases":1,"phaseToUse":2,"startPeriod":900}],"duration":3600,"id":4,"minChargingRate":6.0,)"
                  R"("salesTariff":{"id":1,"numEPriceLevels":2,"salesTariffDescription":"night","salesTariffEntry":[)"
                  R"({"consumptionCost":[{"cost":[{"amount":25,"amountMultiplier":-2,"costKind":"RelativePricePercentage"}],)"
                  R"("startValue":0.0}],"ePriceLevel":1,"relativeTimeInterval":{"duration":1800,"start":0}}]},)"
                  R"("startSchedule":"2026-03-02T08:00:00Z"}],"id":12,"recurrencyKind":-1,"source":2,"stackLevel":3,)"
                  R"("transactionId":"tx-)"
                  "\u00e4"
                  R"(","validFrom":"2026-03-02T08:00:00Z","validTo":"2026-03-03T08:00:00Z"})"));
    bool ok = false;
    const ChargingProfile back(text, &ok);
    EXPECT_TRUE(ok);
    // Writing the reread profile again compares all written keys at once, so a key that is written
    // but not read back shows up here.
    EXPECT_EQ(QString(back), text);
}

TEST(SmartChargeTypes, ConditionalProfileKeys)
{
    ChargingProfile p;
    p.source = 2;
    p.transactionId = QStringLiteral("T1");
    const json with = json::parse(QString(p).toStdString());
    EXPECT_EQ(with.at("source"), 2);
    EXPECT_EQ(with.at("transactionId"), "T1");
    // -1 means unset for source, and an empty transactionId counts as unset too; both keys then
    // vanish instead of being written with those values.
    p.source = -1;
    p.transactionId.clear();
    const json without = json::parse(QString(p).toStdString());
    EXPECT_FALSE(without.contains("source"));
    EXPECT_FALSE(without.contains("transactionId"));
    EXPECT_FALSE(without.contains("validFrom"));
    // The EVSE a profile was set on travels with it (0 the station), and only once told.
    EXPECT_FALSE(without.contains("evseId"));
    // Zero is a real value here, so the writer must tell it apart from unset.
    p.evseId = 0;
    const QString onStation = p;
    EXPECT_EQ(json::parse(onStation.toStdString()).at("evseId"), 0);
    EXPECT_EQ(ChargingProfile(onStation).evseId, 0);
}

// A missing id or stackLevel reads as 0, although a default-constructed profile holds -1 for both.
// The enums and source stay at -1 when their keys are missing.
TEST(SmartChargeTypes, EmptyObjectReadsIdAndStackLevelZero)
{
    ChargingProfile p;
    // Starts with one schedule in the list to show that reading an object without the key empties
    // it rather than keeping old content.
    p.chargingSchedule.resize(1);
    from_json(json::object(), p);
    EXPECT_EQ(p.id, 0);
    EXPECT_EQ(p.stackLevel, 0);
    EXPECT_EQ(static_cast<int>(p.chargingProfileKind), -1);
    EXPECT_EQ(static_cast<int>(p.chargingProfilePurpose), -1);
    EXPECT_EQ(static_cast<int>(p.recurrencyKind), -1);
    EXPECT_EQ(p.source, -1);
    EXPECT_TRUE(p.chargingSchedule.empty());

    bool ok = false;
    const ChargingProfile fromText(QStringLiteral("{}"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(fromText.id, 0);
}

TEST(SmartChargeTypes, PeriodsSortedOnReadOnly)
{
    // The start times arrive as 3600, 0, 1800.0 and must be read as 0, 1800, 3600. The last one is
    // a floating-point number in the text and is still accepted as an integer.
    const json j = json::parse(R"({"chargingRateUnit":0,"id":1,"chargingSchedulePeriod":[
        {"limit":1,"startPeriod":3600},{"limit":2,"startPeriod":0},{"limit":3.5,"startPeriod":1800.0}]})");
    const ChargingSchedule s = j.get<ChargingSchedule>();
    ASSERT_EQ(s.chargingSchedulePeriod.size(), 3u);
    EXPECT_EQ(s.chargingSchedulePeriod[0].startPeriod, 0);
    EXPECT_EQ(s.chargingSchedulePeriod[1].startPeriod, 1800);
    EXPECT_EQ(s.chargingSchedulePeriod[2].startPeriod, 3600);
    EXPECT_FALSE(s.duration.has_value());

    // Writing keeps the order it is given: 3600 stays ahead of 0, so a caller that needs sorted
    // output has to sort first.
    ChargingSchedule unsorted;
    unsorted.chargingSchedulePeriod = {{1, 3600, {}, {}}, {2, 0, {}, {}}};
    EXPECT_EQ(json(unsorted).at("chargingSchedulePeriod")[0].at("startPeriod"), 3600);
}

TEST(SmartChargeTypes, ScheduleUnitErrors)
{
    expectJsonError<json::other_error>(
        [] { (void)json::parse(R"({"chargingRateUnit":2,"id":1,"chargingSchedulePeriod":[]})").get<ChargingSchedule>(); },
        596, "Invalid enum value of ChargingSchedule.chargingRateUnit");
    expectJsonError<json::type_error>(
        [] { (void)json::parse(R"({"chargingRateUnit":"A","id":1,"chargingSchedulePeriod":[]})").get<ChargingSchedule>(); },
        302, "");
    // Unlike a profile, where a missing id becomes 0, a schedule must carry its id, and a period
    // its startPeriod; the message names the missing key.
    expectJsonError<json::out_of_range>(
        [] { (void)json::parse(R"({"chargingRateUnit":0,"chargingSchedulePeriod":[]})").get<ChargingSchedule>(); }, 403,
        "'id'");
    expectJsonError<json::out_of_range>([] { (void)json::parse(R"({"limit":1})").get<ChargingSchedulePeriod>(); }, 403,
                                        "'startPeriod'");
}

// Pins the order of reading: kind and purpose are read before the schedules, while id, stackLevel
// and transactionId come after them. A failing schedule therefore leaves the first two filled and
// the rest at their defaults. Reordering the reads would change what a half-read profile holds.
TEST(SmartChargeTypes, BadProfileTextLogsAndKeepsWhatWasRead)
{
    struct Case
    {
        const char* text;
        // Only the start of the logged error, since the comparison uses startsWith; the third case
        // gives just the exception name and id.
        const char* error;
    };
    const Case cases[] = {
        {R"({"chargingProfileKind":1,"chargingProfilePurpose":2,"id":5,"stackLevel":2,"transactionId":"x",)"
         R"("chargingSchedule":[{"chargingRateUnit":0,"id":1,"chargingSchedulePeriod":[{"limit":1,"startPeriod":0}]},)"
         R"({"chargingRateUnit":0,"id":2,"chargingSchedulePeriod":[{"limit":1}]}]})",
         "[json.exception.out_of_range.403] key 'startPeriod' not found"},
        {R"({"chargingProfileKind":1,"chargingProfilePurpose":2,"id":5,)"
         R"("chargingSchedule":[{"chargingRateUnit":2,"id":1,"chargingSchedulePeriod":[]}]})",
         "[json.exception.other_error.596] Invalid enum value of ChargingSchedule.chargingRateUnit"},
        {R"({"chargingProfileKind":1,"chargingProfilePurpose":2,"id":5,)"
         R"("chargingSchedule":[{"chargingRateUnit":"A","id":1,"chargingSchedulePeriod":[]}]})",
         "[json.exception.type_error.302]"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Starts as true so that a false afterwards must have been set by the constructor.
        bool ok = true;
        const ChargingProfile p(QString::fromUtf8(c.text), &ok);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(static_cast<int>(p.chargingProfileKind), 1);
        EXPECT_EQ(static_cast<int>(p.chargingProfilePurpose), 2);
        // The list is all or nothing: in the first case schedule 1 is valid and only schedule 2
        // lacks startPeriod, yet neither is kept.
        EXPECT_TRUE(p.chargingSchedule.empty());
        // The text says 5, but the read stopped before the id. It is -1 and not 0 because 0 is
        // what a completed read gives for a missing key.
        EXPECT_EQ(p.id, -1);
        EXPECT_EQ(p.stackLevel, -1);
        EXPECT_TRUE(p.transactionId.isEmpty());
        EXPECT_FALSE(p.validFrom.isValid());
        // Must be an ASSERT, as the next check indexes the first line; a failure ends the whole
        // test, not just this case.
        ASSERT_EQ(log.lines(QtWarningMsg).size(), 1);
        EXPECT_TRUE(log.lines(QtWarningMsg)[0].startsWith(QStringLiteral("[smart_charging_types ChargingProfile] JSON exception: ")
                                              + QString::fromUtf8(c.error)))
            << log.lines()[0].toStdString();
    }
}

TEST(SmartChargeTypes, UnparsableTextsNeverThrow)
{
    // Covers empty, cut-off and non-JSON text, a comment (which the parser refuses by default),
    // and valid JSON whose id has the wrong type.
    for (const char* text : {"", "{", "{/* comment */}", "not json", "{\"id\":\"seven\"}"}) {
        LogCapture log;
        bool ok = true;
        const ChargingProfile p{QString::fromUtf8(text), &ok};
        const CompositeSchedule c{QString::fromUtf8(text), &ok};
        EXPECT_FALSE(ok) << text;
        // Both constructors share ok, so its final value alone cannot show that each one failed.
        // Two log lines, checked in order below, do.
        ASSERT_EQ(log.lines().size(), 2) << text;
        EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[smart_charging_types ChargingProfile] JSON exception: ")));
        EXPECT_TRUE(log.lines()[1].startsWith(QStringLiteral("[smart_charging_types CompositeSchedule] JSON exception: ")));
    }
}

TEST(SmartChargeTypes, CompositeScheduleTextAndChecks)
{
    CompositeSchedule c;
    c.chargingRateUnit = ChargingRateUnitEnum::A;
    c.chargingSchedulePeriod = {{10, 0, std::nullopt, std::nullopt}};
    c.duration = 3600;
    c.evseId = 1;
    c.scheduleStart = kT0;
    const QString text = c;
    // Here the rate unit is written as the name "A", while the same enum inside a ChargingSchedule
    // is written as a number.
    EXPECT_EQ(text, QStringLiteral(R"({"chargingRateUnit":"A","chargingSchedulePeriod":[{"limit":10.0,"startPeriod":0}],)"
                                   R"("duration":3600,"evseId":1,"scheduleStart":"2026-03-02T08:00:00Z"})"));
    bool ok = false;
    const CompositeSchedule back(text, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(QString(back), text);

    // Reading is more lenient than writing: an empty period list and a missing scheduleStart are
    // accepted, though both are refused on writing below. The text "kW" is read as the unit W.
    const CompositeSchedule other(QStringLiteral(R"({"chargingRateUnit":"kW","chargingSchedulePeriod":[],"duration":0,"evseId":0})"),
                                  &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(other.chargingRateUnit, ChargingRateUnitEnum::W);

    // Each copy breaks one field of the valid schedule, so the error can only come from that
    // field. Conversion to QString throws, whereas the constructor from text logs and clears ok.
    CompositeSchedule empty = c;
    empty.chargingSchedulePeriod.clear();
    expectJsonError<json::other_error>([&] { (void)QString(empty); }, 597,
                                       "Empty list in CompositeSchedule.chargingSchedulePeriod, but at least 1 item is required");
    CompositeSchedule undated = c;
    undated.scheduleStart = QDateTime();
    expectJsonError<json::other_error>([&] { (void)QString(undated); }, 597,
                                       "Invalid date in CompositeSchedule.scheduleStart, but a valid date is required");
    CompositeSchedule badUnit = c;
    badUnit.chargingRateUnit = static_cast<ChargingRateUnitEnum>(7);
    expectJsonError<json::other_error>([&] { (void)QString(badUnit); }, 595, "Value of ChargingRateEnum is Undefined");
    expectJsonError<json::type_error>([] { (void)json(5).get<ChargingRateUnitEnum>(); }, 303, "");
}

TEST(SmartChargeTypes, CostKindTexts)
{
    // An unknown name does not fail on reading; it becomes -1, and the error comes only when that
    // value is written. A number in place of the name does throw on reading, as the last check
    // shows.
    const Cost read = json::parse(R"({"amount":3,"costKind":"Cheap"})").get<Cost>();
    EXPECT_EQ(static_cast<int>(read.costKind), -1);
    expectJsonError<json::other_error>([&] { (void)json(read); }, 595, "Value of CostKindEnum is Undefined");
    // The position in this array must equal the enum value, because the loop casts the index to
    // CostKindEnum.
    const char* names[] = {"CarbonDioxideEmission", "RelativePricePercentage", "RenewableGenerationPercentage"};
    for (int i = 0; i < 3; ++i) {
        const Cost cost{1, static_cast<CostKindEnum>(i), std::nullopt};
        EXPECT_EQ(json(cost).dump(), std::string(R"({"amount":1,"costKind":")") + names[i] + "\"}");
        EXPECT_EQ(json(cost).get<Cost>().costKind, cost.costKind);
    }
    expectJsonError<json::type_error>([] { (void)json::parse(R"({"amount":3,"costKind":1})").get<Cost>(); }, 303, "");
}

TEST(SmartChargeTypes, EmptyTariffListsAndOptionalKeys)
{
    // Unset optionals leave no key, but a start of 0 and empty lists are still written.
    EXPECT_EQ(json(SalesTariffEntry()).dump(), R"({"relativeTimeInterval":{"start":0}})");
    EXPECT_EQ(json(SalesTariff()).dump(), R"({"id":0,"salesTariffEntry":[]})");
    EXPECT_EQ(json(ConsumptionCost()).dump(), R"({"cost":[],"startValue":0.0})");
    const SalesTariff t = json::parse(R"({"id":3})").get<SalesTariff>();
    EXPECT_TRUE(t.salesTariffEntry.empty());
    EXPECT_FALSE(t.numEPriceLevels.has_value());
    // A tariff may omit its entry list and reads as empty, but an entry without its time interval
    // is an error.
    expectJsonError<json::out_of_range>([] { (void)json::parse("{}").get<SalesTariffEntry>(); }, 403,
                                        "'relativeTimeInterval'");
    expectJsonError<json::out_of_range>([] { (void)json::parse("{}").get<ConsumptionCost>(); }, 403, "'startValue'");
}

// When both profiles have an id, the ids alone decide. Otherwise purpose and level are compared,
// with -1 as a wildcard on either side; at least one of the two must be set, or nothing matches.
// For example, (-1, 2, -1) matches (9, 2, 4) on purpose, while (-1, 2, 3) does not because 3
// differs from 4.
TEST(SmartChargeTypes, MatchProfileByCriteria)
{
    const auto make = [](int id, int purpose, int level) {
        ChargingProfile p;
        p.id = id;
        p.chargingProfilePurpose = static_cast<ChargingProfilePurposeEnum>(purpose);
        p.stackLevel = level;
        return p;
    };
    struct Case
    {
        ChargingProfile a, b;
        bool match;
        const char* why;
    };
    // In the last row the levels agree at 4, so the result would be true if -2 counted as unset
    // like -1. It is false because -2 is compared with 2 as a real purpose.
    const Case cases[] = {
        {make(7, 1, 1), make(7, 3, 4), true, "equal ids decide alone"},
        {make(7, 2, 1), make(8, 2, 1), false, "different ids decide alone"},
        {make(-1, 2, -1), make(9, 2, 4), true, "purpose criterion, any level"},
        {make(-1, 2, -1), make(9, 3, 4), false, "purpose differs"},
        {make(-1, 2, 4), make(9, 2, 4), true, "purpose and level"},
        {make(-1, 2, 3), make(9, 2, 4), false, "level differs"},
        {make(-1, -1, 5), make(9, 2, 5), true, "level criterion"},
        {make(-1, -1, 5), make(9, 2, 4), false, "level differs without purpose"},
        {make(-1, -1, -1), make(9, 2, 4), false, "nothing set"},
        {make(9, 2, 4), make(-1, -1, -1), false, "nothing set on the other side"},
        {make(-1, -2, 4), make(9, 2, 4), false, "purpose -2 counts as set"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChargingProfile::matchProfileByCriteria(c.a, c.b), c.match) << c.why;
        // The match must be symmetric: it may not matter which argument holds the criteria and
        // which the stored profile.
        EXPECT_EQ(ChargingProfile::matchProfileByCriteria(c.b, c.a), c.match) << c.why << " (swapped)";
    }
}

TEST(SmartChargeTypes, IntToEnumRanges)
{
    struct Case
    {
        int value;
        bool kind, purpose, recurrency, unit;
    };
    // The upper ends differ: kind accepts up to 2, purpose up to 3, recurrency and unit up to 1.
    // Only recurrency also takes -1.
    const Case cases[] = {
        {-2, false, false, false, false}, {-1, false, false, true, false}, {0, true, true, true, true},
        {1, true, true, true, true},      {2, true, true, false, false},   {3, false, true, false, false},
        {4, false, false, false, false},
    };
    for (const Case& c : cases) {
        // 99 lies outside all accepted ranges, so it reveals whether a refused conversion touched
        // its output. For value 3, purpose becomes 3 while the other three must still be 99.
        auto kind = static_cast<ChargingProfileKindEnum>(99);
        auto purpose = static_cast<ChargingProfilePurposeEnum>(99);
        auto recurrency = static_cast<RecurrencyKindEnum>(99);
        auto unit = static_cast<ChargingRateUnitEnum>(99);
        EXPECT_EQ(IntToChargingProfileKindEnum(c.value, kind), c.kind) << c.value;
        EXPECT_EQ(IntToChargingProfilePurposeEnum(c.value, purpose), c.purpose) << c.value;
        EXPECT_EQ(IntToRecurrencyKindEnum(c.value, recurrency), c.recurrency) << c.value;
        EXPECT_EQ(IntToChargingRateUnitEnum(c.value, unit), c.unit) << c.value;
        EXPECT_EQ(static_cast<int>(kind), c.kind ? c.value : 99);
        EXPECT_EQ(static_cast<int>(purpose), c.purpose ? c.value : 99);
        EXPECT_EQ(static_cast<int>(recurrency), c.recurrency ? c.value : 99);
        EXPECT_EQ(static_cast<int>(unit), c.unit ? c.value : 99);
    }
}

} // namespace

namespace {

TEST(SmartChargeTypes, NumbersOutsideThirtyTwoBitsAreRefused)
{
    // A plain narrowing would hide these errors: 4294967296 is 2^32 and would wrap to 0, and
    // -2147483649 is one below the 32-bit minimum. 1e20 takes the floating-point path.
    for (const char* text : {R"({"limit":1,"startPeriod":1e20})", R"({"limit":1,"startPeriod":4294967296})",
                             R"({"limit":1,"startPeriod":-2147483649})"}) {
        try {
            (void)json::parse(text).get<ChargingSchedulePeriod>();
            ADD_FAILURE() << text;
        } catch (const json::out_of_range& e) {
            EXPECT_EQ(e.id, 406) << e.what();
        }
    }
    // The lowest 32-bit value itself is still accepted, so the bound is inclusive.
    EXPECT_EQ(json::parse(R"({"limit":1,"startPeriod":-2147483648})").get<ChargingSchedulePeriod>().startPeriod, INT32_MIN);
    // Fractions are cut off, not rounded: 7.9 becomes 7.
    EXPECT_EQ(json::parse(R"({"limit":1,"startPeriod":7.9})").get<ChargingSchedulePeriod>().startPeriod, 7);
}

} // namespace
