// Tariff tables into the SalesTariff entry list, the list seen from a moment of the charge,
// the vehicle's profile against the energy manager's power table, and a converted table
// through our EXI codec and back.

#include "limits/core/cSalesTariffConverter.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "norrow/Exi.h"
#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs tariff tables written as JSON text through the converter and compares the resulting linked
// list, rendered as one line of text, with the expected line. The same converter then shifts that
// list to a moment of the charge, gives the prices in force as JSON, and checks a vehicle's
// charging profile against a power table. Shifting works in place on the list built by the last
// read, so the order of read and shift matters in these tests. The last test hangs the shifted
// list into a charging message, encodes and decodes it, and expects the same rendering.
QJsonArray parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Compact form gives one stable string per array: Qt keeps object keys sorted, so expected texts
// list "scale" before "type" whatever order the input used.
QString compact(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// TimeInterval is an untyped pointer in the record, so the cast is valid just for entries that
// carry a relative time interval, as the lists here do.
const Exi_ISO_RelativeTimeIntervalType& timeOf(const Exi_ISO_SalesTariffEntryType* e)
{
    return *static_cast<const Exi_ISO_RelativeTimeIntervalType*>(e->TimeInterval);
}

// The list as one line: "start[+duration]{value*10^mult unit: kind amount[*10^mult] ...}" per entry.
std::string render(const Exi_ISO_SalesTariffEntryType* head)
{
    std::string out;
    // A null head renders as an empty string, which is how the table cases express "no entries".
    for (const auto* e = head; e != nullptr; e = e->NextSalesTariffEntryPtr) {
        if (!out.empty())
            out += " | ";
        // The duration is printed when its flag is set, so a cleared flag shows as a missing "+"
        // part even if a number is still stored: a slot from 1800 to 3600 gives "1800+1800", or
        // "1800" once its flag is gone.
        out += std::to_string(timeOf(e).start);
        if (timeOf(e).durationFlag)
            out += "+" + std::to_string(timeOf(e).duration);
        // An entry without tiers still prints its start, so "0" means an entry that was kept while
        // its tiers were dropped.
        for (const auto* c = e->ConsumptionCost; c != nullptr; c = c->NextConsumptionCostPtr) {
            // Value and multiplier stay separate to pin the chosen scaling: 11 kW must come out as
            // "11e3", and an equal "1100e1" would fail. The unit is the codec's number; the cases
            // below show 5 for W, 6 for Wh and 0 for H.
            out += " {" + std::to_string(c->startValue->Value) + "e" + std::to_string(c->startValue->Multiplier) + " u"
                   + std::to_string(c->startValue->Unit) + ":";
            for (const auto* k = c->Cost; k != nullptr; k = k->NextCostPtr) {
                out += " k" + std::to_string(k->costKind) + " " + std::to_string(k->amount);
                // An amount without a multiplier prints bare, so "k0 10" and "k0 10e0" are
                // different results.
                if (k->amountMultiplierFlag)
                    out += "e" + std::to_string(k->amountMultiplier);
            }
            out += "}";
        }
    }
    return out;
}

// One entry with one tier and one value, the parts given as JSON members.
std::string entry(const std::string& times, const std::string& tier, const std::string& value)
{
    // Leaving times empty omits startTime, which the cases expect to be read as start 0 without a
    // duration.
    return R"({)" + times + R"("tiers":[{)" + tier + R"("values":[{)" + value + R"(}]}]})";
}
const std::string kTier = R"("boundary":0,"scale":0,"boundaryUnit":"W",)";
const std::string kValue = R"("type":"relativeCost","value":10,"scale":0)";

// One table with its expected list, return value and, where given, log line. The return value and
// the list are checked separately because neither follows from the other.
struct ReadCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and made of letters
    // and digits.
    const char* name;
    std::string table;
    std::string entries;
    // Follows the last element of the table. An unknown cost type there gives false although the
    // earlier entry is in the list, while an entry dropped because its end lies before its start
    // gives true with an empty list.
    bool result;
    const char* log = nullptr; // a line the conversion must write
};

class ReadTariff : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadTariff, ConvertsOrSkipsWithItsText)
{
    const ReadCase& c = GetParam();
    // Opened before the read so that lines written during the conversion are caught.
    stationtest::LogCapture log;
    // A named array is needed because the read rewrites absolute prices inside the array it is
    // given.
    QJsonArray table = QJsonDocument::fromJson(QByteArray::fromStdString(c.table)).array();
    cSalesTariffConverter converter;
    EXPECT_EQ(converter.readTariffEntries(table), c.result);
    EXPECT_EQ(render(converter.entries()), c.entries);
    if (c.log != nullptr) {
        // The captured log is added to the failure text, so a changed wording can be seen at once.
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << log.dump().toStdString();
    }
}

// Built from kTier and kValue while the program starts, so it has to stay below them: constants in
// one source file are initialised from top to bottom.
const std::string kGood = entry(R"("startTime":0,"endTime":600,)", kTier, kValue);

// Times are rounded: 10.6 to 20.4 becomes start 11, end 20, duration 9. Absolute prices become
// percentages of the highest: 0.25 of 0.30 is 83.333, stored as 83333e-3. A boundary of 50000
// exceeds the 16-bit maximum of 32767 and becomes 5000e1. An amount of 50000000000 exceeds 32
// bits; one division by ten leaves 5000000000, still too large, so two give 500000000e2. An
// exponent of 5 is brought down to 3 by raising the amount: 7e5 becomes 700e3.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadTariff,
    ::testing::Values(
        ReadCase{"Empty", "[]", "", false},
        ReadCase{"EmptyTiersKeepTheEntry", R"([{"startTime":5,"tiers":[]}])", "5", false},
        ReadCase{"Plain", "[" + kGood + "]", "0+600 {0e0 u5: k0 10}", true},
        ReadCase{"NumbersRounded", "[" + entry(R"("startTime":10.6,"endTime":20.4,)", kTier, kValue) + "]",
                 "11+9 {0e0 u5: k0 10}", true},
        ReadCase{"AbsoluteAgainstHighest",
                 R"([{"startTime":0,"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[
                     {"type":"absoluteCost","value":30,"scale":-2},{"type":"absoluteCost","value":40,"scale":-2}]}]}])",
                 "0 {0e0 u5: k0 75 k0 100}", true, "[castAbsolutePriceToRelativePrice] Found Max of Tariff:  0.4"},
        // 0.21 of 0.28 is 74.99999999999999 in doubles: a whole percentage stays whole.
        ReadCase{"WholePercentAcrossRounding",
                 R"([{"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[
                     {"type":"absoluteCost","value":21,"scale":-2},{"type":"absoluteCost","value":28,"scale":-2}]}]}])",
                 "0 {0e0 u5: k0 75 k0 100}", true},
        ReadCase{"FractionalPercentCarriedAtMilli",
                 R"([{"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[
                     {"type":"absoluteCost","value":25,"scale":-2},{"type":"absoluteCost","value":30,"scale":-2}]}]}])",
                 "0 {0e0 u5: k0 83333e-3 k0 100}", true},
        ReadCase{"BoundaryFitsInt16", "[" + entry("", R"("boundary":50000,"scale":0,"boundaryUnit":"W",)", kValue) + "]",
                 "0 {5000e1 u5: k0 10}", true},
        ReadCase{"BoundaryExponentAboveIsoKept",
                 "[" + entry("", R"("boundary":50000,"scale":3,"boundaryUnit":"W",)", kValue) + "]",
                 "0 {5000e4 u5: k0 10}", true, "[cSalesTariffConverter] Exponent is bigger than ISO allows..."},
        ReadCase{"AmountRaisedToThree", "[" + entry("", kTier, R"("type":"relativeCost","value":7,"scale":5)") + "]",
                 "0 {0e0 u5: k0 700e3}", true},
        ReadCase{"AmountVanishingBelowMilli", "[" + entry("", kTier, R"("type":"relativeCost","value":5,"scale":-5)") + "]",
                 "0", false, "[cSalesTariffConverter] Could not fix boundary offset for "},
        ReadCase{"HugeAmountDivided",
                 "[" + entry("", kTier, R"("type":"co2Emission","value":50000000000,"scale":0)") + "]",
                 "0 {0e0 u5: k2 500000000e2}", true},
        ReadCase{"NegativeAmount", "[" + entry("", kTier, R"("type":"relativeCost","value":-3,"scale":0)") + "]", "0",
                 false, "[cSalesTariffConverter] negative Value - not allowed"},
        ReadCase{"UnitLowerW", "[" + entry("", R"("boundary":0,"scale":0,"boundaryUnit":"w",)", kValue) + "]", "0",
                 true, "[cSalesTariffConverter] Unknown Unit received"},
        ReadCase{"UnitLowerH", "[" + entry("", R"("boundary":0,"scale":0,"boundaryUnit":"h",)", kValue) + "]", "0", true,
                 "[cSalesTariffConverter] Symbol unknown"},
        ReadCase{"UnitKw", "[" + entry("", R"("boundary":0,"scale":0,"boundaryUnit":"kW",)", kValue) + "]", "0", true,
                 "[cSalesTariffConverter] Incomplete Boundaries! Skipping"},
        ReadCase{"UnitHours", "[" + entry("", R"("boundary":0,"scale":0,"boundaryUnit":"H",)", kValue) + "]",
                 "0 {0e0 u0: k0 10}", true},
        ReadCase{"UnitWh", "[" + entry("", R"("boundary":0,"scale":0,"boundaryUnit":"Wh",)", kValue) + "]",
                 "0 {0e0 u6: k0 10}", true},
        ReadCase{"UnitMissing", "[" + entry("", R"("boundary":0,"scale":0,)", kValue) + "]", "0", true,
                 "[cSalesTariffConverter] Could not find Unit"},
        ReadCase{"BoundaryMissing", "[" + entry("", R"("scale":0,"boundaryUnit":"W",)", kValue) + "]", "0", true,
                 "[cSalesTariffConverter] Could not find boundary"},
        ReadCase{"NegativeBoundaryReadAsZero",
                 "[" + entry("", R"("boundary":-5,"scale":1,"boundaryUnit":"W",)", kValue) + "]", "0 {0e1 u5: k0 10}",
                 true, "[cSalesTariffConverter] Could not convert Boundary to long value"},
        ReadCase{"ValuesNotAnArray", R"([{"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":{}}]}])", "0",
                 false, "[cSalesTariffConverter] Boundaries contains no values! Skipping"},
        ReadCase{"UnknownCostKind", "[" + entry("", kTier, R"("type":"price","value":1,"scale":0)") + "]", "0", false,
                 "[cSalesTariffConverter] Could not get Cost Type"},
        ReadCase{"CostKindNotText", "[" + entry("", kTier, R"("type":1,"value":1,"scale":0)") + "]", "0", false,
                 "[cSalesTariffConverter] could not find cost type key"},
        ReadCase{"ValueNotANumber", "[" + entry("", kTier, R"("type":"relativeCost","value":"1","scale":0)") + "]",
                 "0", false, "[cSalesTariffConverter] Could not get valueEntry values"},
        ReadCase{"NonIntegralScaleReadsAsZero",
                 "[" + entry("", kTier, R"("type":"renewableEnergyPercentage","value":4,"scale":1.5)") + "]",
                 "0 {0e0 u5: k1 4}", true},
        ReadCase{"StartBelowZero", "[" + entry(R"("startTime":-1,)", kTier, kValue) + "," + kGood + "]",
                 "0+600 {0e0 u5: k0 10}", true, "[cSalesTariffConverter] Could not convert to int"},
        ReadCase{"EndBeyondUInt32", "[" + entry(R"("startTime":0,"endTime":4294967296,)", kTier, kValue) + "]", "",
                 true, "[cSalesTariffConverter] Incomplete element - skipping"},
        ReadCase{"LargestStart", "[" + entry(R"("startTime":4294967295,)", kTier, kValue) + "]",
                 "4294967295 {0e0 u5: k0 10}", true},
        ReadCase{"EndBeforeStartDropped", "[" + entry(R"("startTime":600,"endTime":0,)", kTier, kValue) + "]", "", true,
                 "[cSalesTariffConverter] Incomplete element - skipping"},
        ReadCase{"NotAnObjectReadsEmpty", "[7," + kGood + "]", "0 | 0+600 {0e0 u5: k0 10}", true},
        ReadCase{"OnlyTheLastElementCounts",
                 "[" + kGood + "," + entry(R"("startTime":600,)", kTier, R"("type":"x","value":1,"scale":0)") + "]",
                 "0+600 {0e0 u5: k0 10} | 600", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The highest price is sought over all entries, not per entry: 0.30 in the first is measured
// against 0.40 in the second and becomes 75.
TEST(TariffTable, AbsolutePricesRewrittenInTheCallersTable)
{
    // Covers a normal price, a price of zero, and an emission value that has to pass through
    // unchanged.
    QJsonArray table = parse(R"([{"tiers":[{"values":[{"type":"absoluteCost","value":30,"scale":-2},
        {"type":"absoluteCost","value":0,"scale":0},{"type":"co2Emission","value":3,"scale":0}]}]},
        {"tiers":[{"values":[{"type":"absoluteCost","value":40,"scale":-2}]}]}])");
    stationtest::LogCapture log;
    castAbsolutePriceToRelativePrice(table);
    // The scale goes from -2 to 0 together with the value, since the percentage is stored as a
    // plain 75; keeping the old scale would make it 0.75.
    EXPECT_EQ(compact(table),
              R"([{"tiers":[{"values":[{"scale":0,"type":"relativeCost","value":75},)"
              R"({"scale":0,"type":"relativeCost","value":0},{"scale":0,"type":"co2Emission","value":3}]}]},)"
              R"({"tiers":[{"values":[{"scale":0,"type":"relativeCost","value":100}]}]}])");
    EXPECT_TRUE(log.contains("[castAbsolutePriceToRelativePrice] Found Max of Tariff:  0.4"));

    QJsonArray none = parse(R"([{"tiers":[{"values":[{"type":"relativeCost","value":3,"scale":0}]}]}])");
    // Taken before the call because the conversion works in place and leaves nothing to compare
    // with afterwards.
    const QString before = compact(none);
    castAbsolutePriceToRelativePrice(none);
    // A table without absolute prices already holds shares, so it has to come back unchanged.
    EXPECT_EQ(compact(none), before);

    // No positive price: the highest is 0, and a negative price is no share of it.
    QJsonArray negative = parse(R"([{"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W",
        "values":[{"type":"absoluteCost","value":-5,"scale":-2}]}]}])");
    cSalesTariffConverter converter;
    EXPECT_TRUE(converter.readTariffEntries(negative));
    // The read does the price conversion itself, and the caller sees the result in its own array:
    // -0.05 has become a relative 0.
    EXPECT_EQ(compact(negative), R"([{"tiers":[{"boundary":0,"boundaryUnit":"W","scale":0,)"
                                 R"("values":[{"scale":0,"type":"relativeCost","value":0}]}]}])");
    // A share of 0 is a valid amount, so the tier stays in the list instead of being skipped like
    // a negative one.
    EXPECT_EQ(render(converter.shiftTable(0)), "0 {0e0 u5: k0 0}");
}

// Digits beyond the third decimal are cut, not rounded: 0.2537 gives 253 and -3. A value that
// would vanish at that scale gets a finer one, so 0.0004 gives 4 and -4, while 1e-13 ends as zero.
// Whole numbers keep scale 0, and 3e12 stops at the largest int.
TEST(TariffNumbers, ValueAndScaleBothWays)
{
    const struct
    {
        double x;
        int value;
        int scale;
    } cases[] = {{0.2537, 253, -3}, {0.0004, 4, -4}, {75.0, 75, 0}, {0.0, 0, 0}, {1e-13, 0, 0},
                 {-2.5, -2500, -3}, {3e12, 2147483647, 0}, {11040.0, 11040, 0}};
    for (const auto& c : cases) {
        // Both outputs start at -1, which no case expects, so an output left unwritten fails the
        // comparison.
        int value = -1;
        int scale = -1;
        toValueAndScale(c.x, value, scale);
        EXPECT_EQ(value, c.value) << c.x;
        EXPECT_EQ(scale, c.scale) << c.x;
    }
    // Compared with a small tolerance, since a power of ten such as 0.001 has no exact double.
    EXPECT_DOUBLE_EQ(fromValueAndScale(253, -3), 0.253);
    EXPECT_DOUBLE_EQ(fromValueAndScale(7, 3), 7000.0);
    // Ten to the power of -400 is below the smallest double, and a zero value must still give a
    // plain zero.
    EXPECT_DOUBLE_EQ(fromValueAndScale(0, -400), 0.0);
    // This value needs more than 32 signed bits, so the parameter has to be wider than int.
    EXPECT_DOUBLE_EQ(fromValueAndScale(4294967294LL, 0), 4294967294.0);
}

// Gives each test one converter and one log. Pointers into the list belong to the converter and
// end with the next read, so tests fetch the head again after reading.
class Shift : public ::testing::Test
{
protected:
    // The converter's return value is dropped on purpose: an empty table or empty tiers return
    // false and are still useful starting points for a shift.
    void read(const char* text)
    {
        QJsonArray table = parse(text);
        converter.readTariffEntries(table);
    }
    // Collects over the whole test, so checks within one test look for different texts. It is
    // declared before the converter and therefore outlives it.
    stationtest::LogCapture log;
    cSalesTariffConverter converter;
};

// Three adjoining slots: 0 to 600, 600 to 1800 and 1800 to 3600 seconds. The middle one has tiers
// at 0, 11 kW and 22 kW, with an emission value between two prices and a price of 25e-1, which is
// 2.5.
const char* kThreeSlots = R"([
    {"startTime":0,"endTime":600,"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[{"type":"relativeCost","value":10,"scale":0}]}]},
    {"startTime":600,"endTime":1800,"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[{"type":"relativeCost","value":20,"scale":0}]},
                                             {"boundary":11,"scale":3,"boundaryUnit":"W","values":[{"type":"co2Emission","value":9,"scale":0}]},
                                             {"boundary":22,"scale":3,"boundaryUnit":"W","values":[{"type":"relativeCost","value":25,"scale":-1}]}]},
    {"startTime":1800,"endTime":3600,"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[{"type":"relativeCost","value":30,"scale":0}]}]}])";

// Within the list the start of the next entry marks the end of the one before, so the last entry
// alone needs a duration: 3600 - 1800 = 1800.
TEST_F(Shift, FromTheStartEveryEntryButTheLastLosesItsDuration)
{
    read(kThreeSlots);
    const Exi_ISO_SalesTariffEntryType* first = converter.shiftTable(0);
    // The returned head is the converter's own list and not a copy, so the cleared durations are
    // visible through entries() too.
    ASSERT_EQ(first, converter.entries());
    EXPECT_EQ(render(first), "0 {0e0 u5: k0 10} | 600 {0e0 u5: k0 20} {11e3 u5: k2 9} {22e3 u5: k0 25e-1} | 1800+1800 "
                             "{0e0 u5: k0 30}");
}

// At 700 seconds the slot from 600 to 1800 is running: it becomes the head with start 0, and the
// next one starts at 1800 - 700 = 1100 with its full 1800 seconds.
TEST_F(Shift, LaterMomentsMoveTheStarts)
{
    read(kThreeSlots);
    const Exi_ISO_SalesTariffEntryType* active = converter.shiftTable(700);
    // Stops the test here, since the next lines follow the pointer.
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(timeOf(active).start, 0u);
    EXPECT_EQ(timeOf(active->NextSalesTariffEntryPtr).start, 1100u);
    EXPECT_EQ(timeOf(active->NextSalesTariffEntryPtr).duration, 1800u);

    // Inside the last entry: what is left of it, from now.
    read(kThreeSlots);
    active = converter.shiftTable(2000);
    ASSERT_NE(active, nullptr);
    // The running last entry is shortened to what remains: 3600 - 2000 = 1600.
    EXPECT_EQ(render(active), "0+1600 {0e0 u5: k0 30}");

    // Read again because the shift before has rewritten the starts and durations in the list;
    // shifting twice would count from the wrong origin.
    read(kThreeSlots);
    // The end of a slot no longer belongs to it, so exactly 3600 finds no entry and gives null.
    EXPECT_EQ(converter.shiftTable(3600), nullptr);
    EXPECT_TRUE(log.contains("[cSalesTariffConverter] No slot available for pauseDuration: 3600"));
    EXPECT_EQ(converter.shiftTable(-1), nullptr);
    EXPECT_TRUE(log.contains("[cSalesTariffConverter] ChargeDuration is smaller than 0 - can't compute shifted table"));
}

TEST_F(Shift, SingleOpenEntryAndEmptyList)
{
    // Without an endTime the entry has no duration, and the shift reports this but still returns
    // the entry.
    read(R"([{"startTime":0,"tiers":[]}])");
    const Exi_ISO_SalesTariffEntryType* only = converter.shiftTable(0);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(render(only), "0");
    EXPECT_TRUE(log.contains("[cSalesTariffConverter] Last entry durationFlag is 0."));

    // A single entry still in the future moves closer.
    read(R"([{"startTime":900,"tiers":[]}])");
    // No slot is running at 300 seconds, yet the entry is returned with 900 - 300 = 600 as its
    // start instead of null.
    EXPECT_EQ(render(converter.shiftTable(300)), "600");

    read("[]");
    // An empty list gives null even at 0, a moment that is accepted when entries exist.
    EXPECT_EQ(converter.shiftTable(0), nullptr);
    EXPECT_TRUE(log.contains("[cSalesTariffConverter] No valid ChargePlan to shift"));
}

// Prices come out as real numbers with boundaries in watts, so 11e3 reads 11000 and 25e-1 reads
// 2.5.
TEST_F(Shift, PricesInForceAsJson)
{
    read(kThreeSlots);
    // At 100 seconds the first slot is in force, which has a single tier.
    EXPECT_EQ(converter.shiftedTableToJson(100), R"([{"boundary":0,"value":10}])");
    // The emission tier repeats the price before it; the multiplier makes a fraction.
    EXPECT_EQ(converter.shiftedTableToJson(900),
              R"([{"boundary":0,"value":20},{"boundary":11000,"value":20},{"boundary":22000,"value":2.5}])");
    // Past the end at 3600 the last entry's price still counts, whereas shiftTable gives null
    // there.
    EXPECT_EQ(converter.shiftedTableToJson(5000), R"([{"boundary":0,"value":30}])");
    // Zero is refused here although shiftTable accepts it, so callers cannot swap the two at the
    // start of a charge.
    EXPECT_EQ(converter.shiftedTableToJson(0), QString());
    EXPECT_TRUE(log.contains("[cSalesTariffConverter] ChargeDuration is 0 or smaller - cant compute shifted table"));

    // Tiers before the first relative price are left out.
    read(R"([{"tiers":[{"boundary":1,"scale":0,"boundaryUnit":"W","values":[{"type":"co2Emission","value":1,"scale":0}]},
                       {"boundary":2,"scale":0,"boundaryUnit":"W","values":[{"type":"relativeCost","value":5,"scale":0}]}]}])");
    // The emission tier at boundary 1 has no price before it to repeat, so the output starts at
    // boundary 2.
    EXPECT_EQ(converter.shiftedTableToJson(1), R"([{"boundary":2,"value":5}])");
}

// One vehicle profile against one power table, with the verdict and the log line that names the
// reason.
struct PlanCase
{
    const char* name;
    // Each entry holds phases, start in seconds and power in watts; it lasts until the next entry
    // starts.
    std::vector<CarProfileEntry> car;
    // Slots carry a duration instead of a start, so each begins where the one before ends.
    const char* powerTable;
    // Seconds from the start of the plan. Zero means no known departure, and the schedule then
    // covers 24 hours, 86400 seconds.
    int departure;
    bool result;
    const char* log; // nullptr: none expected
};

class CarPlan : public ::testing::TestWithParam<PlanCase>
{
};

// Allows 11 kW up to 3600 seconds and 7 kW from there to 7200.
const char* kTwoHours = R"([{"duration":3600,"Max":11000},{"duration":3600,"Max":7000}])";

TEST_P(CarPlan, KeepsWithinThePowerTable)
{
    const PlanCase& c = GetParam();
    stationtest::LogCapture log;
    cSalesTariffConverter converter;
    QJsonArray plan;
    libsmartcharge::ChargingSchedule schedule;
    // The last argument is the schedule's id, which is read back below.
    EXPECT_EQ(converter.evaluateConvertCarPowerPlan(c.car, parse(c.powerTable), plan, schedule, c.departure, 1),
              c.result);
    if (c.log != nullptr) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << log.dump().toStdString();
    }
    // The contents of plan and schedule are not examined for a refused profile, so callers should
    // rely on them after a true result.
    if (!c.result)
        return;
    // The plan holds one object more than the profile because a start marker comes first.
    ASSERT_EQ(plan.size(), int(c.car.size()) + 1);
    // The extra parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(plan.at(0).toObject(), (QJsonObject{{"start", 0}}));
    ASSERT_EQ(schedule.chargingSchedulePeriod.size(), c.car.size());
    EXPECT_EQ(schedule.id, 1);
    EXPECT_EQ(schedule.duration, c.departure > 0 ? c.departure : 86400);
}

// Power equal to the maximum passes. An 11000 W entry ending at 3650 overlaps the 7000 W slot by
// 50 seconds and is tolerated; ending at 3700 it overlaps by 100 and is refused. The last entry
// has no successor, so it is held against each slot that follows: 11000 W from 3600 passes the
// second slot but fails at the third with 5000. A profile reaching 9000 seconds cannot be judged
// by a table that ends at 7200.
INSTANTIATE_TEST_SUITE_P(
    Table, CarPlan,
    ::testing::Values(
        PlanCase{"EndsWithTheSlot", {{3, 0, 11000}, {3, 3600, 7000}}, kTwoHours, 7200, true, nullptr},
        PlanCase{"WithinTolerance", {{3, 0, 11000}, {3, 3650, 7000}}, kTwoHours, 7200, true, nullptr},
        PlanCase{"BeyondToleranceMeetsTheSecondSlot", {{3, 0, 11000}, {3, 3700, 7000}}, kTwoHours, 7200, false,
                 "[cSalesTariffConverter] 1 7000 is smaller than 11000 for slot time 3700"},
        PlanCase{"FirstEntryAboveItsSlot", {{3, 0, 12000}, {3, 3600, 7000}}, kTwoHours, 7200, false,
                 "[cSalesTariffConverter] 11000 is smaller than 12000 for slot time 3600"},
        PlanCase{"SlotEndsInsideAnEntry", {{3, 0, 11500}, {3, 4000, 5000}},
                 R"([{"duration":3600,"Max":11000},{"duration":3600,"Max":7000}])", 7200, false,
                 "[cSalesTariffConverter] 0 11000 is smaller than 11500 for slot time 4000"},
        PlanCase{"LastEntryAgainstItsSlot", {{3, 0, 5000}, {3, 3600, 5000}, {3, 5000, 9000}}, kTwoHours, 7200, false,
                 "[cSalesTariffConverter] 2 7000 is smaller than 9000"},
        PlanCase{"LastEntryAgainstEveryLaterSlot", {{3, 0, 11000}, {3, 3600, 11000}},
                 R"([{"duration":3600,"Max":11000},{"duration":3600,"Max":11000},{"duration":3600,"Max":5000}])", 10800,
                 false, "[cSalesTariffConverter] 3 5000 is smaller than 11000"},
        PlanCase{"HemsPlanTooShort", {{3, 0, 5000}, {3, 9000, 5000}}, kTwoHours, 10000, false,
                 "[cSalesTariffConverter] Reached end of HEMS Plan before car Plan was finished - not valid!"},
        PlanCase{"StartsGoingBack", {{3, 600, 5000}, {3, 0, 5000}}, kTwoHours, 7200, false,
                 "[cSalesTariffConverter] Next Start Time is smaller than current Start Time - error in Car Plan"},
        PlanCase{"SlotWithoutMaximum", {{3, 0, 5000}, {3, 600, 5000}}, R"([{"duration":3600}])", 7200, false,
                 "[SCC] Could not compare Plan - found an empty slot!"},
        PlanCase{"EmptyCarPlan", {}, kTwoHours, 7200, false,
                 "[cSalesTariffConverter] evaluateConvertCarPowerPlan called with an invalid CarPlan"},
        PlanCase{"NoDeparture", {{3, 0, 7000}}, kTwoHours, 0, true,
                 "[SCC] DepartureTime is smaller than last slots start time - use  24 h"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CarPlanOutput, SlotsAndScheduleEntries)
{
    cSalesTariffConverter converter;
    // Starts with an object already inside to show that the conversion appends to the caller's
    // array.
    QJsonArray plan{QJsonObject{{"kept", true}}};
    libsmartcharge::ChargingSchedule schedule;
    // The fractional start and power show where each output keeps the fraction and where it is
    // cut.
    ASSERT_TRUE(converter.evaluateConvertCarPowerPlan({{3, 0.0, 11000.0}, {1, 3600.7, 3680.5}}, parse(kTwoHours), plan,
                                                      schedule, 7200, 4));
    // The first duration is the distance to the next start, 3600.7 - 0. For the last slot the
    // whole number 3600 is expected, not 7200 - 3600.7 = 3599.3.
    EXPECT_EQ(compact(plan), R"([{"kept":true},{"start":0},)"
                             R"({"duration":3600.7,"slotID":0,"startTime":0,"value":11000},)"
                             R"({"duration":3600,"slotID":1,"startTime":3600.7,"value":3680.5}])");
    ASSERT_EQ(schedule.chargingSchedulePeriod.size(), 2u);
    // Schedule periods count whole seconds, so 3600.7 is cut to 3600, while the JSON plan above
    // keeps the fraction.
    EXPECT_EQ(schedule.chargingSchedulePeriod[1].startPeriod, 3600);
    EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod[1].limit, 3680.5);
    // The profile named 1 phase for this entry, but the schedule leaves the field unset.
    EXPECT_FALSE(schedule.chargingSchedulePeriod[1].numberPhases.has_value());
    EXPECT_EQ(schedule.chargingRateUnit, libsmartcharge::ChargingRateUnitEnum::W);
    EXPECT_EQ(schedule.id, 4);

    // Without a power table nothing is written and the plan passes.
    QJsonArray untouched;
    libsmartcharge::ChargingSchedule empty;
    // The 1e9 W would break a real limit; with no table there is nothing to compare it with.
    EXPECT_TRUE(converter.evaluateConvertCarPowerPlan({{3, 0, 1e9}}, QJsonArray(), untouched, empty, 0, 1));
    EXPECT_TRUE(untouched.isEmpty());
    EXPECT_TRUE(empty.chargingSchedulePeriod.empty());
}

// The converted list as the session sends it: in a ChargeParameterDiscoveryRes, encoded by our
// codec and decoded again.
TEST(TariffOnTheWire, ChargeParameterDiscoveryResCarriesTheEntries)
{
    QJsonArray table = parse(kThreeSlots);
    cSalesTariffConverter converter;
    ASSERT_TRUE(converter.readTariffEntries(table));
    // Zero initialisation leaves the optional parts that are not set below marked as absent.
    Exi_ISO_SalesTariffType tariff{};
    tariff.SalesTariffID = 1;
    // Points into the converter's list without copying, so the converter must not read another
    // table before the comparison at the end.
    tariff.SalesTariffEntry = converter.shiftTable(0);
    ASSERT_NE(tariff.SalesTariffEntry, nullptr);

    Exi_ISO_PhysicalValueType power{0, 5, 11000};
    Exi_ISO_RelativeTimeIntervalType pmaxTime{0, 0, 0};
    // The time interval is an untyped pointer, so its element id must name the actual type for the
    // codec.
    Exi_ISO_PMaxScheduleEntryType pmaxEntry{&pmaxTime, EXI_ISO_RELATIVE_TIME_INTERVAL_ID, &power, nullptr};
    Exi_ISO_PMaxScheduleType pmax{&pmaxEntry};
    Exi_ISO_SAScheduleTupleType tuple{1, &pmax, &tariff, nullptr, 1};
    Exi_ISO_SAScheduleListType list{&tuple};
    Exi_ISO_AC_EVSEStatusType status{};
    Exi_ISO_AC_EVSEChargeParameterType ac{&status, &power, &power};
    Exi_ISO_ChargeParameterDiscoveryResType res{};
    // Pointer, presence flag and element id belong together: the flag says that the part is there
    // and the id says what the pointer refers to.
    res.SASchedules = &list;
    res.SASchedulesFlag = 1;
    res.SASchedulesElementId = EXI_ISO_SA_SCHEDULE_LIST_ID;
    res.EVSEChargeParameter = &ac;
    res.EVSEChargeParameterElementId = EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID;

    // A session id of one byte is enough here; the length is given next to the pointer.
    uint8_t sessionId[1] = {0xAB};
    Exi_ISO_sessionIDType session{1, sessionId};
    Exi_ISO_MessageHeaderType header{};
    header.SessionID = &session;
    Exi_ISO_BodyType body{};
    body.BodyElementFlag = 1;
    body.BodyElementElementId = EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID;
    body.BodyElement = &res;
    Exi_ISO_V2G_MessageType message{};
    message.Header = &header;
    message.Body = &body;

    std::vector<uint8_t> stream(4096, 0);
    Exi_EncodeWorkspaceType enc{};
    // The length is passed as 16 bits, so the buffer must stay below 65536 bytes. The root element
    // is set after this call and before encoding.
    ASSERT_EQ(Exi_InitEncodeWorkspace(&enc, &message, stream.data(), uint16_t(stream.size()), 0), EXI_STATUS_OK);
    enc.RootElementId = EXI_ISO_V2G_MESSAGE_ID;
    ASSERT_EQ(Exi_Encode(&enc), EXI_STATUS_OK);
    // Completes the stream, and EncodedLength is read after it to cut the buffer.
    ASSERT_EQ(Exi_FinalizeExiStream(&enc), EXI_STATUS_OK);
    stream.resize(enc.EncodedLength + 4); // the decoder may look a few bits ahead

    // Backed by 64-bit words because the decoder places structs with pointers in it, which need
    // that alignment; 2048 words make the 16384 bytes passed below.
    std::vector<uint64_t> storage(16384 / 8);
    Exi_DecodeWorkspaceType dec{};
    Exi_InitDecodeWorkspace(&dec, stream.data(), reinterpret_cast<uint8_t*>(storage.data()), uint16_t(stream.size()),
                            16384, 0);
    // Tells the decoder which set of schemas the stream belongs to, so it has to be set before
    // decoding.
    dec.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
    ASSERT_EQ(Exi_Decode(&dec), EXI_STATUS_OK);
    // The decoded message begins at the start of the storage and lives inside it, so these
    // pointers end with the vector.
    const auto* decoded = reinterpret_cast<Exi_ISO_V2G_MessageType*>(dec.Storage.StoragePtr);
    // The element id is checked before the untyped body is cast, since a wrong cast would read
    // unrelated memory.
    ASSERT_EQ(decoded->Body->BodyElementElementId, EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID);
    const auto* back = static_cast<const Exi_ISO_ChargeParameterDiscoveryResType*>(decoded->Body->BodyElement);
    const auto* backTuple = static_cast<const Exi_ISO_SAScheduleListType*>(back->SASchedules)->SAScheduleTuple;
    // The tariff is optional in the tuple, so its flag is checked before the pointer is followed.
    ASSERT_TRUE(backTuple->SalesTariffFlag);
    // entries() shows the shifted list, because shiftTable changed it in place, so both sides
    // describe what was sent.
    EXPECT_EQ(render(backTuple->SalesTariff->SalesTariffEntry), render(converter.entries()));
    // The fixed text also catches an error that would change both lists in the same way.
    EXPECT_EQ(render(backTuple->SalesTariff->SalesTariffEntry),
              "0 {0e0 u5: k0 10} | 600 {0e0 u5: k0 20} {11e3 u5: k2 9} {22e3 u5: k0 25e-1} | 1800+1800 {0e0 u5: k0 30}");
}

} // namespace
