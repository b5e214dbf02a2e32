// The load-control value types: their checks, warnings, JSON and comparisons.
#include "provider/LoadControlTypes.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "stationtest/LogCapture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using EEBus::Data::ActiveStateValue;
using EEBus::Data::CFailsafeLimitsDesr;
using EEBus::Data::ScaledValue;
namespace keys = jsonkeys_HEMS_Mgr::json_loadLimits;

namespace {

// Sample limit for the tests below. The second argument, 4, is the id that updateLimit and
// operator== go by, and 6.0 to 32.0 is the range that new values are checked against. Changing
// either number changes what the update table means.
cZezCurrentlimit phaseLimit(bool active = true, double value = 16.0)
{
    return cZezCurrentlimit(1, 4, 1, 0, 37, 6.0, 32.0, 0.1, active, value);
}

// One row: the three numbers given to the constructor, the three the getters must then return, and
// the text to be logged. A null warning means that nothing at all may be logged.
struct ConstructCase
{
    int type, category, scope;
    int wantType, wantCategory, wantScope;
    const char* warning;
};

class LimitConstruction : public testing::TestWithParam<ConstructCase>
{
};

TEST_P(LimitConstruction, UnknownValuesFallBackWithWarning)
{
    const ConstructCase& c = GetParam();
    // The capture has to exist before the limit is built, because the warnings are logged during
    // construction.
    stationtest::LogCapture log;
    const cZezCurrentlimit limit(3, 7, c.type, c.category, c.scope, 0, 32, 1, true, 10);
    EXPECT_EQ(limit.getLimitType(), c.wantType);
    EXPECT_EQ(limit.getCategory(), c.wantCategory);
    EXPECT_EQ(limit.getScopeType(), c.wantScope);
    // The constructor takes no direction, so each row must read back 0 here.
    EXPECT_EQ(limit.getDirection(), 0);
    if (c.warning)
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.warning))) << log.dump().toStdString();
    else
        EXPECT_EQ(log.size(), 0) << log.dump().toStdString();
}

// Each fallback row spoils just one value, so the warning can be tied to it. Type 2 becomes 1,
// category 3 becomes 0 and scope 34 becomes 37, while the other two values stay as given. Scopes
// 33, 36 and 37 are accepted, so 34 shows that the scope check is a set of known values and not a
// span.
INSTANTIATE_TEST_SUITE_P(
    Table, LimitConstruction,
    testing::Values(ConstructCase{0, 2, 33, 0, 2, 33, nullptr}, ConstructCase{1, 1, 36, 1, 1, 36, nullptr},
                    ConstructCase{2, 0, 37, 1, 0, 37, "Given limit type is not known - use default value"},
                    // Negative numbers compare unsigned: too large.
                    ConstructCase{-1, 0, 37, 1, 0, 37, "Given limit type is not known - use default value"},
                    ConstructCase{0, 3, 37, 0, 0, 37, "Given limit category is not known - use default value"},
                    ConstructCase{0, -1, 37, 0, 0, 37, "Given limit category is not known - use default value"},
                    ConstructCase{0, 0, 34, 0, 0, 37, "Unknown Scope Type, using default value!"}));

// Categories 0, 1 and 2 and scopes 33, 36 and 37 each have their own text. The temporaries differ
// only in category and scope.
TEST(CurrentLimit, TextsAndUnknownScope)
{
    EXPECT_EQ(cZezCurrentlimit(1, 1, 1, 0, 33, 0, 1, 1, false, 0).getCategoryString(), keys::category_Obligation);
    EXPECT_EQ(cZezCurrentlimit(1, 1, 1, 1, 36, 0, 1, 1, false, 0).getCategoryString(), keys::category_Recommendation);
    EXPECT_EQ(cZezCurrentlimit(1, 1, 1, 2, 37, 0, 1, 1, false, 0).getCategoryString(), keys::category_Optimization);
    EXPECT_EQ(cZezCurrentlimit(1, 1, 1, 0, 33, 0, 1, 1, false, 0).getScopeTypeString(), keys::scopeType_Discharge);
    EXPECT_EQ(cZezCurrentlimit(1, 1, 1, 0, 36, 0, 1, 1, false, 0).getScopeTypeString(), keys::scopeType_SelfConsumption);
    EXPECT_EQ(cZezCurrentlimit(1, 1, 1, 0, 37, 0, 1, 1, false, 0).getScopeTypeString(),
              keys::scopeType_OverloadProtection);

    stationtest::LogCapture log;
    const cZezCurrentlimit empty;
    EXPECT_TRUE(log.contains(QStringLiteral("Default constructor - this will go wrong...")));
    // A default-built limit keeps scope -1 and isn't moved to the fallback 37 that the full
    // constructor uses. Its scope text is then a null string with a warning, and serialize passes
    // the -1 on unchanged.
    EXPECT_EQ(empty.getScopeType(), -1);
    EXPECT_EQ(empty.getScopeTypeString(), QString());
    // Only the scope is marked as unset: the category of an empty limit still reads as an ordinary
    // obligation.
    EXPECT_EQ(empty.getCategoryString(), QStringLiteral("obligation"));
    EXPECT_TRUE(log.contains(QStringLiteral("[cZezCurrentlimit] Unknown scope Type")));
    EXPECT_EQ(empty.serialize().value(keys::jsonkey_ScopeType).toInt(), -1);
}

TEST(CurrentLimit, SerializeIsACurrentLimitAndEqualityById)
{
    const QJsonObject json = phaseLimit().serialize();
    const QStringList expected{QStringLiteral("measurementID"), keys::jsonkey_Limit, QStringLiteral("limitId"),
                               keys::jsonkey_LimitCategory, QStringLiteral("limitType"),
                               QStringLiteral("limitDirection"), keys::jsonkey_LimitActive, keys::jsonkey_ScopeType,
                               QStringLiteral("rangeMin"), QStringLiteral("rangeMax"), QStringLiteral("stepSize")};
    // Both lists are sorted before comparing, so the order of the keys doesn't matter, but an
    // extra or absent key still fails.
    QStringList got = json.keys();
    QStringList want = expected;
    got.sort();
    want.sort();
    EXPECT_EQ(got, want);
    EXPECT_EQ(json.value(keys::jsonkey_Limit).toDouble(), 16.0);
    EXPECT_TRUE(json.value(keys::jsonkey_LimitActive).isBool());
    EXPECT_EQ(json.value(keys::jsonkey_ScopeType).toInt(), 37);
    EXPECT_TRUE(cZezCurrentlimit::isACurrentLimit(json));

    // The direction is the one optional key: serialize writes it, but isACurrentLimit accepts an
    // object without it. The loop below skips it for that reason.
    QJsonObject noDirection = json;
    noDirection.remove(QStringLiteral("limitDirection"));
    EXPECT_TRUE(cZezCurrentlimit::isACurrentLimit(noDirection));
    for (const QString& key : expected) {
        if (key == QLatin1String("limitDirection"))
            continue;
        // Each round starts from the complete object again, so exactly one key is wrong at a time
        // and a rejection can only come from that key.
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(cZezCurrentlimit::isACurrentLimit(missing)) << key.toStdString();
        QJsonObject wrongType = json;
        // The wrong type depends on the key. The active flag is a boolean, so it gets the number
        // 1; the other keys get the text "1", which must not be converted to a number.
        wrongType.insert(key, key == keys::jsonkey_LimitActive ? QJsonValue(1) : QJsonValue(QStringLiteral("1")));
        EXPECT_FALSE(cZezCurrentlimit::isACurrentLimit(wrongType)) << key.toStdString();
    }

    // Two limits with id 4 are equal although one is active at 10 and the other inactive at 20.
    // Code that looks for a changed value can't use operator== for it.
    EXPECT_TRUE(phaseLimit(true, 10) == phaseLimit(false, 20));
    EXPECT_FALSE(phaseLimit() == cZezCurrentlimit(1, 5, 1, 0, 37, 6.0, 32.0, 0.1, true, 16));
}

// One message for updateLimit and the state expected afterwards. The result says whether the
// message was meant for this limit and held a known key, not whether a value was taken. A null
// warning leaves the log unchecked, unlike in ConstructCase.
struct UpdateCase
{
    // Becomes the test's name through the generator at the end of the table, so it must be unique
    // and made of letters, digits or underscores.
    const char* name;
    QJsonObject input;
    bool result;
    double limit;
    bool active;
    const char* warning;
};

class LimitUpdate : public testing::TestWithParam<UpdateCase>
{
};

TEST_P(LimitUpdate, TakesWhatIsValid)
{
    const UpdateCase& c = GetParam();
    // Each row starts active at 16.0, so a rejected value shows as an unchanged 16.0 and a
    // rejected flag as an unchanged true.
    cZezCurrentlimit limit = phaseLimit(true, 16.0); // range 6 .. 32
    stationtest::LogCapture log;
    EXPECT_EQ(limit.updateLimit(c.input), c.result);
    EXPECT_EQ(limit.currentLimit(), c.limit);
    EXPECT_EQ(limit.getIsLimitActive(), c.active);
    if (c.warning)
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.warning))) << log.dump().toStdString();
}

const QString kId = QStringLiteral("limitId");
// With id 4, a 5.0 lies below the minimum 6.0: the call returns true, logs the warning and leaves
// 16.0. Zero passes although it is below the range, and so does -0.000009, so zero is matched with
// a small tolerance and the value is stored as given, not rounded to 0. False is returned when the
// id is absent, is text or differs, or when neither the limit nor the active key is there; those
// rows change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, LimitUpdate,
    testing::Values(
        UpdateCase{"inRange", {{kId, 4}, {keys::jsonkey_Limit, 10.0}}, true, 10.0, true, nullptr},
        UpdateCase{"rangeEnds", {{kId, 4}, {keys::jsonkey_Limit, 32.0}}, true, 32.0, true, nullptr},
        UpdateCase{"zeroOutsideRangePasses", {{kId, 4}, {keys::jsonkey_Limit, 0.0}}, true, 0.0, true, nullptr},
        UpdateCase{"nearZeroPasses", {{kId, 4}, {keys::jsonkey_Limit, -0.000009}}, true, -0.000009, true, nullptr},
        UpdateCase{"belowRange", {{kId, 4}, {keys::jsonkey_Limit, 5.0}}, true, 16.0, true,
                   "Limit is outside of the range - do not set it"},
        UpdateCase{"aboveRange", {{kId, 4}, {keys::jsonkey_Limit, 32.5}}, true, 16.0, true,
                   "Limit is outside of the range - do not set it"},
        UpdateCase{"limitAsText", {{kId, 4}, {keys::jsonkey_Limit, QStringLiteral("10")}}, true, 16.0, true,
                   "Limit value has wrong format - can't reset it"},
        UpdateCase{"onlyActive", {{kId, 4}, {keys::jsonkey_LimitActive, false}}, true, 16.0, false, nullptr},
        UpdateCase{"activeAsNumber", {{kId, 4}, {keys::jsonkey_LimitActive, 0}}, true, 16.0, true,
                   "Limit active has wrong format - can't reset it"},
        UpdateCase{"neitherKey", {{kId, 4}, {QStringLiteral("other"), 1}}, false, 16.0, true, nullptr},
        UpdateCase{"otherId", {{kId, 5}, {keys::jsonkey_Limit, 10.0}}, false, 16.0, true, nullptr},
        UpdateCase{"idAsText", {{kId, QStringLiteral("4")}, {keys::jsonkey_Limit, 10.0}}, false, 16.0, true, nullptr},
        UpdateCase{"noId", {{keys::jsonkey_Limit, 10.0}}, false, 16.0, true, nullptr}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// A row gives its duration either as seconds or as text. When text is set it is parsed over the
// duration built from seconds, which is why those rows carry 0.
struct DurationCase
{
    uint64_t seconds;
    const char* text; // or an ISO text when set
    bool accepted;
};

class FailsafeDuration : public testing::TestWithParam<DurationCase>
{
};

TEST_P(FailsafeDuration, TwoHoursToOneDayInclusive)
{
    const DurationCase& c = GetParam();
    zez_datagram::ZezDuration duration(c.seconds, 0, false);
    // An assertion is used because the rest of the test would judge the wrong duration if the text
    // couldn't be parsed.
    if (c.text)
        ASSERT_TRUE(duration.parse(c.text));
    CFailsafeLimitsDesr limits;
    // The plain setter does no range check, so it can store 5 seconds, which the checked setter
    // would refuse. That makes 5 a usable marker: it must survive a rejection and be gone after an
    // acceptance.
    limits.SetDurationSeconds(5);
    stationtest::LogCapture log;
    EXPECT_EQ(limits.SetDurationWithBoundaryCheck(duration), c.accepted);
    if (c.accepted) {
        EXPECT_NE(limits.GetDurationSeconds(), 5u);
        EXPECT_TRUE(log.contains(QStringLiteral("[CFailsafeLimitsDesr] New Duration")));
    } else {
        EXPECT_EQ(limits.GetDurationSeconds(), 5u);
        EXPECT_TRUE(log.contains(QStringLiteral("[CFailsafeLimitsDesr] Reject setting duration for")));
    }
}

// Both ends belong to the range: 7200 s is two hours and 86400 s is one day. The texts test the
// same edges, as P1DT1S is 86401 s and PT1H59M59S is 3600 + 3540 + 59 = 7199 s. A minus sign is
// rejected even where the size would fit, as with -PT3H, whose 10800 s lie within the range.
INSTANTIATE_TEST_SUITE_P(Table, FailsafeDuration,
                         testing::Values(DurationCase{7199, nullptr, false}, DurationCase{7200, nullptr, true},
                                         DurationCase{86400, nullptr, true}, DurationCase{86401, nullptr, false},
                                         DurationCase{0, "P1D", true}, DurationCase{0, "PT2H", true},
                                         DurationCase{0, "P1DT1S", false}, DurationCase{0, "PT1H59M59S", false}, DurationCase{0, "-PT3H", false},
                                         DurationCase{0, "-PT10800S", false}));

TEST(Failsafe, ConsumeLimitJsonAndComparison)
{
    CFailsafeLimitsDesr limits;
    stationtest::LogCapture log;
    // Zero is a valid consume limit; only values below it are refused.
    EXPECT_TRUE(limits.SetConsumeLimitWithBoundaryCheck(ScaledValue(0LL, 0)));
    EXPECT_TRUE(limits.SetConsumeLimitWithBoundaryCheck(ScaledValue(4200LL, 0)));
    // This is -1 × 10^-1 = -0.1, so the check has to look at the signed value and not at a version
    // rounded to whole numbers. The 4200 set before must remain.
    EXPECT_FALSE(limits.SetConsumeLimitWithBoundaryCheck(ScaledValue(-1LL, -1)));
    EXPECT_TRUE(log.contains(QStringLiteral("[CFailsafeLimitsDesr] Reject negative consume limits")));
    EXPECT_EQ(limits.GetConsumeLimit().ToDouble(), 4200.0);
    limits.SetDurationSeconds(7200);
    EXPECT_EQ(limits.GetDuration(), zez_datagram::ZezDuration(7200, 0, false));

    QJsonObject json;
    limits.ToJson(json);
    EXPECT_EQ(json.value(QStringLiteral("FailSafeConsumeLimit")).toDouble(), 4200.0);
    // The produce limit was not set in this test, yet it is written as 0.0. LoadFromJson needs the
    // key, so leaving it out would make the saved object unloadable.
    EXPECT_EQ(json.value(QStringLiteral("FailSafeProduceLimit")).toDouble(), 0.0);
    EXPECT_EQ(json.value(QStringLiteral("DurationSecs")).toInt(), 7200);

    CFailsafeLimitsDesr loaded;
    EXPECT_TRUE(loaded.LoadFromJson(json));
    // 4200 from a double is 42 × 10^2 and equal after normalising.
    EXPECT_TRUE(loaded == limits);
    EXPECT_FALSE(loaded != limits);

    // Each key in turn is first given as text and then removed, and both must make the load fail.
    for (const char* key : {"FailSafeConsumeLimit", "FailSafeProduceLimit", "DurationSecs"}) {
        QJsonObject broken = json;
        broken.insert(QString::fromUtf8(key), QStringLiteral("1"));
        CFailsafeLimitsDesr untouched;
        EXPECT_FALSE(untouched.LoadFromJson(broken)) << key;
        // A failed load must take nothing over. Two of the three values are still good here, so a
        // loader that stored each one as it read it would leave a half-filled object and fail this
        // check.
        EXPECT_TRUE(untouched == CFailsafeLimitsDesr()) << key;
        broken.remove(QString::fromUtf8(key));
        EXPECT_FALSE(untouched.LoadFromJson(broken)) << key;
    }
    CFailsafeLimitsDesr other = limits;
    // One second of difference is enough, so the duration takes part in the comparison without
    // tolerance.
    other.SetDurationSeconds(7201);
    EXPECT_TRUE(other != limits);
}

// A stored count below zero would wrap to a duration of some 584 billion years.
TEST(Failsafe, LoadedDurationNeverWraps)
{
    // Negative counts become 0 and fractions are cut off, so 7200.9 gives 7200. The last case is
    // 2^32, which would turn into 0 in a 32-bit count. None of these is refused, so loading
    // doesn't apply the two-hour to one-day check of SetDurationWithBoundaryCheck.
    const std::pair<double, unsigned long long> cases[] = {{-1.0, 0}, {-86400.0, 0}, {0.0, 0}, {7200.0, 7200}, {7200.9, 7200},
                                                           {4294967296.0, 4294967296ULL}};
    for (const auto& [stored, want] : cases) {
        QJsonObject json{{QStringLiteral("FailSafeConsumeLimit"), 4200.0},
                         {QStringLiteral("FailSafeProduceLimit"), 0.0},
                         {QStringLiteral("DurationSecs"), stored}};
        CFailsafeLimitsDesr loaded;
        // Starting at 9000 shows that an expected 0 was really written by the load and isn't just
        // the initial state.
        loaded.SetDurationSeconds(9000);
        EXPECT_TRUE(loaded.LoadFromJson(json)) << stored;
        EXPECT_EQ(loaded.GetDurationSeconds(), want) << stored;
        EXPECT_EQ(loaded.GetConsumeLimit().ToDouble(), 4200.0) << stored;
    }
}

// Equality goes by the value and not by the stored pair: 15 × 10^2 equals 1500 × 10^0, and -250 ×
// 10^-1 equals -25. Zero is equal to zero at whatever scale, here 3 and -2.
TEST(ScaledValue, NormalisedEqualityAndConversions)
{
    EXPECT_TRUE(ScaledValue(1500LL, 0) == ScaledValue(15LL, 2));
    EXPECT_TRUE(ScaledValue(10LL, 0) == ScaledValue(1LL, 1));
    EXPECT_TRUE(ScaledValue(0LL, 3) == ScaledValue(0LL, -2));
    EXPECT_TRUE(ScaledValue(1500LL, 0) != ScaledValue(15LL, 1));
    EXPECT_TRUE(ScaledValue(-250LL, -1) == ScaledValue(-25LL, 0));
    // The exact comparison requires that splitting a double into number and scale and joining it
    // again gives the same double back.
    EXPECT_EQ(ScaledValue(11000.9).ToDouble(), 11000.9);
    EXPECT_EQ(ScaledValue(15LL, 2).ToDouble(), 1500.0);
    EXPECT_EQ(ScaledValue(7L).Scale(), 0);
    ScaledValue fromKit;
    zez_datagram::ScaledNumber kit;
    kit.setNumber(123);
    kit.setScale(-2);
    fromKit = kit;
    EXPECT_EQ(fromKit.Number(), 123);
    EXPECT_EQ(fromKit.Scale(), -2);
    // Nothing a double holds crashes the conversion.
    for (double odd : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e-300})
        (void)ScaledValue(odd).ToDouble();
}

struct StateTextCase
{
    const char* text;
    bool accepted;
};

class ActiveStateText : public testing::TestWithParam<StateTextCase>
{
};

TEST_P(ActiveStateText, OnlyBooleanActiveAndNumberValue)
{
    // 42 × 10^2 gives 4200, inactive. Both fields differ from what the accepted text holds, so a
    // partly applied text would be noticed in either of them.
    ActiveStateValue value(42, 2, false); // 4200 W
    value.setExpiryTime(99);
    QString text = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(value.FromString(text), GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_TRUE(value.active);
        EXPECT_EQ(value.value, 1000.5);
    } else {
        EXPECT_FALSE(value.active);
        EXPECT_EQ(value.value, 4200.0);
    }
    // The text holds no expiry time, so FromString must leave the earlier 99 alone whether it
    // succeeds or fails.
    EXPECT_EQ(value.expiryTime, 99);
}

// Both keys are required with their exact types: 1 isn't taken for true and "1000.5" isn't taken
// for a number. An array with the right values and an object cut off before its closing brace are
// refused as well.
INSTANTIATE_TEST_SUITE_P(Table, ActiveStateText,
                         testing::Values(StateTextCase{R"({"active":true,"value":1000.5})", true},
                                         StateTextCase{R"({"active":true})", false},
                                         StateTextCase{R"({"active":1,"value":1000.5})", false},
                                         StateTextCase{R"({"active":true,"value":"1000.5"})", false},
                                         StateTextCase{R"([true,1000.5])", false}, StateTextCase{"", false},
                                         StateTextCase{"{\"active\":true,\"value\":1", false}));

TEST(ActiveState, EqualsSerializeAndKitAssignment)
{
    ActiveStateValue a(11000, 0, true);
    ActiveStateValue b = a;
    // The difference of 5e-7 is within 1e-6. The tolerance counts by its size, so -1e-6 gives the
    // same answer, while 0.0 demands equal values.
    b.value += 5e-7;
    EXPECT_TRUE(a.equals(b, 1e-6));
    EXPECT_TRUE(a.equals(b, -1e-6));
    EXPECT_FALSE(a.equals(b, 0.0));
    // The value is made equal again so that only the expiry time differs. The tolerance covers the
    // value alone: even with 1.0, an expiry time of 1 against 0 or a different active flag makes
    // the two unequal.
    b.value = a.value;
    b.setExpiryTime(1);
    EXPECT_FALSE(a.equals(b, 1.0));
    b.setExpiryTime(0);
    b.active = false;
    EXPECT_FALSE(a.equals(b, 1.0));

    const QJsonObject json = a.Serialize();
    EXPECT_EQ(json, (QJsonObject{{QStringLiteral("active"), true}, {QStringLiteral("value"), 11000.0}}));

    zez_datagram::ScaledNumber kit;
    kit.setNumber(74);
    kit.setScale(2);
    a.setExpiryTime(5);
    // Assigning a scaled number replaces only the value, 74 × 10^2 = 7400. The active flag and the
    // expiry time stay as they were.
    a = kit;
    EXPECT_EQ(a.value, 7400.0);
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.expiryTime, 5);
    EXPECT_EQ(ActiveStateValue().expiryTime, 0);
}

TEST(Measurement, IdEqualityAndUtcTimestamp)
{
    // a and b share id 3 with different values and are equal; a and c share the value 10.5 and are
    // not.
    const cMeasurement a(3, 10.5), b(3, 99.0), c(4, 10.5);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.timestamp().timeSpec(), Qt::UTC);
    stationtest::LogCapture log;
    const cMeasurement empty;
    EXPECT_EQ(empty.id(), 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("Default constructor - this will go wrong...")));
}

TEST(MeasurementId, ConstructionAndExactCaseSetters)
{
    using namespace jsonkeys_HEMS_Mgr;
    // The constructor turns its texts into numbers, for example L2 into phase 1 and A into unit 5.
    // The last two arguments are kept as the lower and upper value.
    const cCurrentMeasurementId current(eCurrentL2, phaseL2, currentMeas, QStringLiteral("A"),
                                        QStringLiteral("acCurrent"), 6, 30);
    EXPECT_EQ(current.measuredPhase(), 1);
    EXPECT_EQ(current.measurementType(), 8);
    EXPECT_EQ(current.unit(), 5);
    EXPECT_EQ(current.scopeType(), 40);
    EXPECT_EQ(current.reference(), 7);
    EXPECT_EQ(current.commodityType(), 0);
    EXPECT_EQ(current.lowerValue(), 6u);
    EXPECT_EQ(current.upperValue(), 30u);
    EXPECT_EQ(current.getMeasuredPhaseAsString(), QStringLiteral("L2"));

    const cCurrentMeasurementId power(ePowerL3, phaseL3, powerMeas, QStringLiteral("W"), QStringLiteral("acPower"),
                                      65534, 65534);
    EXPECT_EQ(power.measurementType(), 26);
    EXPECT_EQ(power.unit(), 10);
    EXPECT_EQ(power.scopeType(), 38);
    const cCurrentMeasurementId energy(eChargedEnergy, phaseL123, energyMeas, QStringLiteral("Wh"),
                                       QStringLiteral("charge"), 0, 0);
    EXPECT_EQ(energy.measurementType(), 12);
    EXPECT_EQ(energy.unit(), 11);
    EXPECT_EQ(energy.scopeType(), 31);
    EXPECT_EQ(energy.measuredPhase(), 6);

    cCurrentMeasurementId id(eAcPowerTotal, phaseL1, powerMeas, QStringLiteral("W"), QStringLiteral("acPowerTotal"),
                             0, 0);
    EXPECT_EQ(id.scopeType(), 10);
    stationtest::LogCapture log;
    // The setters match case exactly. A text they don't know returns false and must leave the
    // stored number alone, which the four checks after these calls confirm.
    EXPECT_FALSE(id.setMeasuredPhase(QStringLiteral("l1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not set measured phase - unknown value")));
    EXPECT_FALSE(id.setUnit(QStringLiteral("w")));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not set unit - unknown value")));
    EXPECT_FALSE(id.setScopeType(QStringLiteral("ACPower")));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not set scopeType - unknown value")));
    EXPECT_FALSE(id.setMeasurementType(QStringLiteral("Power")));
    EXPECT_EQ(id.measuredPhase(), 0);
    EXPECT_EQ(id.unit(), 10);
    EXPECT_EQ(id.scopeType(), 10);
    EXPECT_EQ(id.measurementType(), 26);

    // ab and abc are stored but have no phase text.
    for (const QString& phase : {phaseL12, phaseL123}) {
        // Cleared in each round so that the warning of the first phase can't satisfy the check for
        // the second.
        log.clear();
        EXPECT_TRUE(id.setMeasuredPhase(phase));
        EXPECT_EQ(id.getMeasuredPhaseAsString(), QString());
        EXPECT_TRUE(log.contains(QStringLiteral("Could not return measured Phase")));
    }
    EXPECT_EQ(id.measuredPhase(), 6);

    log.clear();
    const cCurrentMeasurementId empty;
    EXPECT_TRUE(log.contains(QStringLiteral("Empty constructor called!")));
    EXPECT_EQ(empty.id(), eCurrentL1);
    // Without arguments the phase is marked unset with -1, but type 8 and unit 5 are the same
    // numbers that a current measurement in A gets above.
    EXPECT_EQ(empty.measuredPhase(), -1);
    EXPECT_EQ(empty.scopeType(), 0);
    EXPECT_EQ(empty.measurementType(), 8);
    EXPECT_EQ(empty.unit(), 5);
}

struct OpStateCase
{
    QJsonObject json;
    int state;
    const char* warning;
};

class OpStateJson : public testing::TestWithParam<OpStateCase>
{
};

TEST_P(OpStateJson, RangeAndDefault)
{
    stationtest::LogCapture log;
    const cZezDiagnosisOpState state(GetParam().json);
    EXPECT_EQ(state.getZezOpState(), GetParam().state);
    if (GetParam().warning)
        EXPECT_TRUE(log.contains(QString::fromUtf8(GetParam().warning))) << log.dump().toStdString();
}

const QString kOp = QStringLiteral("opState");
// States 0 to 6 are taken as they are and everything else becomes 2. The warning tells two causes
// apart: a number that doesn't fit, including the fraction 2.5, is out of range, while text or an
// absent key is not valid.
INSTANTIATE_TEST_SUITE_P(
    Table, OpStateJson,
    testing::Values(OpStateCase{{{kOp, 0}}, 0, nullptr}, OpStateCase{{{kOp, 6}}, 6, nullptr},
                    OpStateCase{{{kOp, 7}}, 2, "Value for OP State out of range - using default"},
                    OpStateCase{{{kOp, -1}}, 2, "Value for OP State out of range - using default"},
                    OpStateCase{{{kOp, 2.5}}, 2, "Value for OP State out of range - using default"},
                    OpStateCase{{{kOp, QStringLiteral("1")}}, 2, "Value for OP State not valid - using default"},
                    OpStateCase{{}, 2, "Value for OP State not valid - using default"}));

TEST(OpState, DefaultsSerializeAndOutOfRangeState)
{
    EXPECT_EQ(cDiagnosisOpState().getOpState(), 0);
    EXPECT_EQ(cZezDiagnosisOpState(3).serialize(), (QJsonObject{{QStringLiteral("opState"), 3}}));
    // Built from a plain number, a state outside the range reads back as -1, not as the 2 that the
    // JSON constructor falls back to.
    EXPECT_EQ(cZezDiagnosisOpState(9).getZezOpState(), -1);
    EXPECT_EQ(cZezDiagnosisOpState(-2).getZezOpState(), -1);
}

// The comparison is exact, so a difference of 1e-12 already counts. NaN is the exception: it is
// equal to 5.0 and to itself, contrary to the built-in == operator.
TEST(DoubleValue, NoToleranceAndNaNEqual)
{
    EXPECT_TRUE(DoubleValue::isDifferent(1.0, 1.0 + 1e-12));
    EXPECT_FALSE(DoubleValue::isDifferent(2.0, 2.0));
    EXPECT_TRUE(DoubleValue::isEqual(std::nan(""), 5.0));
    EXPECT_TRUE(DoubleValue::isEqual(std::nan(""), std::nan("")));
}

} // namespace
