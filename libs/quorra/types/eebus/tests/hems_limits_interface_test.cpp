#include "types/eebus/HemsLimitsInterface.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using Hems::data::HemsLimitsInterface;

namespace {

QString describe(const std::optional<double>& limit)
{
    return limit ? QString::number(*limit) : QStringLiteral("-");
}

QString describe(const HemsLimitsInterface::PhaseLimits& limits)
{
    return describe(limits[0]) + ',' + describe(limits[1]) + ',' + describe(limits[2]);
}

// All ten limits as one text: "V2G L1,L2,L3 | G2V L1,L2,L3 | SC L1,L2,L3 | W", "-" for absent.
QString describe(const HemsLimitsInterface& h)
{
    return describe(h.GetV2GLimits()) + " | " + describe(h.GetG2VLimits()) + " | " + describe(h.GetSelfConsumptionLimits())
           + " | " + describe(h.GetSelfConsumptionLimitInWatt());
}

const char* const kNone = "-,-,- | -,-,- | -,-,- | -";
const char* const kAll = "1,2,3 | 4,5,6 | 7,8,9 | 10";

HemsLimitsInterface allSet()
{
    HemsLimitsInterface h;
    const QString phases[] = {"L1", "L2", "L3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.setV2GLimit(phases[i], 1.0 + i, true), 0);
        EXPECT_EQ(h.setG2VLimit(phases[i], 4.0 + i, true), 0);
        EXPECT_EQ(h.setSelfConsumptionLimit(phases[i], 7.0 + i, true), 0);
    }
    EXPECT_EQ(h.setSelfConsumptionLimitInWatt(10.0, true), 0);
    return h;
}

struct LimitsCase
{
    const char* name;
    bool startAllSet;
    const char* text;
    int result;
    const char* limits;
};

class QuorraHemsLimits : public ::testing::TestWithParam<LimitsCase>
{
};

TEST_P(QuorraHemsLimits, AppliesTheArrayAndClearsTheFailingGroup)
{
    const LimitsCase& c = GetParam();
    HemsLimitsInterface h = c.startAllSet ? allSet() : HemsLimitsInterface();
    QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(h.FromString(text), c.result);
    EXPECT_EQ(describe(h), QString::fromLatin1(c.limits));
}

#define LIMIT(scope, phase, active, value) \
    R"({"scopeType": ")" scope R"(", "measuredPhase": ")" phase R"(", "limitActive": )" active R"(, "limit": )" value "}"

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraHemsLimits,
    ::testing::Values(
        LimitsCase{"EmptyArray", true, "[]", 0, kAll},
        LimitsCase{"DischargeStoresTheMagnitude", false, "[" LIMIT("discharge", "L2", "true", "-3.5") "]", 0,
                   "-,3.5,- | -,-,- | -,-,- | -"},
        LimitsCase{"InactiveClearsOnlyItsPhase", true, "[" LIMIT("overloadProtection", "L3", "false", "16") "]", 0,
                   "1,2,3 | 4,5,- | 7,8,9 | 10"},
        LimitsCase{"AllGroupsInOneArray", false,
                   "[" LIMIT("discharge", "L1", "true", "6") "," LIMIT("overloadProtection", "L2", "true", "16") ","
                   LIMIT("selfConsumption", "L3", "true", "10") "," LIMIT("selfConsumptionInWatt", "nonsense", "true", "4200") "]",
                   0, "6,-,- | -,16,- | -,-,10 | 4200"},
        LimitsCase{"NegativeChargeLimitClearsTheWholeGroup", false,
                   "[" LIMIT("overloadProtection", "L1", "true", "16") "," LIMIT("overloadProtection", "L2", "true", "-1") "]", 3,
                   kNone},
        LimitsCase{"NegativeChargeLimitKeepsOtherGroups", true, "[" LIMIT("overloadProtection", "L2", "true", "-1") "]", 3,
                   "1,2,3 | -,-,- | 7,8,9 | 10"},
        LimitsCase{"NegativeIsTestedBeforeThePhase", true, "[" LIMIT("overloadProtection", "L4", "true", "-1") "]", 3,
                   "1,2,3 | -,-,- | 7,8,9 | 10"},
        LimitsCase{"LowerCasePhaseIsUnknown", true, "[" LIMIT("overloadProtection", "l1", "true", "16") "]", 2,
                   "1,2,3 | -,-,- | 7,8,9 | 10"},
        LimitsCase{"UnknownDischargePhase", true, "[" LIMIT("discharge", "N", "true", "16") "]", 2, "-,-,- | 4,5,6 | 7,8,9 | 10"},
        LimitsCase{"NegativeSelfConsumptionPhase", true, "[" LIMIT("selfConsumption", "L1", "true", "-2") "]", 3,
                   "1,2,3 | 4,5,6 | -,-,- | 10"},
        LimitsCase{"InWattInactiveClearsIt", true, "[" LIMIT("selfConsumptionInWatt", "", "false", "0") "]", 0,
                   "1,2,3 | 4,5,6 | 7,8,9 | -"},
        LimitsCase{"NegativeInWattClearsThePhasesNotTheWatts", true, "[" LIMIT("selfConsumptionInWatt", "L1", "true", "-5") "]",
                   3, "1,2,3 | 4,5,6 | -,-,- | 10"},
        LimitsCase{"UnknownScopeAfterDischargeClearsAllPhases", false,
                   "[" LIMIT("selfConsumptionInWatt", "", "true", "500") "," LIMIT("discharge", "L1", "true", "6") ","
                   LIMIT("Discharge", "L1", "true", "6") "]",
                   1, "-,-,- | -,-,- | -,-,- | 500"},
        LimitsCase{"ObjectWithoutKeysIsAnUnknownScope", true, "[{}]", 1, "-,-,- | -,-,- | -,-,- | 10"},
        LimitsCase{"TheFirstFailureEndsTheArray", false,
                   "[" LIMIT("discharge", "L4", "true", "6") "," LIMIT("overloadProtection", "L1", "true", "16") "]", 2, kNone},
        LimitsCase{"LimitActiveAsTextCountsAsFalse", true, "[" LIMIT("discharge", "L1", "\"true\"", "6") "]", 0,
                   "-,2,3 | 4,5,6 | 7,8,9 | 10"},
        LimitsCase{"LimitAsTextCountsAsZero", false, "[" LIMIT("overloadProtection", "L1", "true", "\"16\"") "]", 0,
                   "-,-,- | 0,-,- | -,-,- | -"},
        LimitsCase{"ANumberInTheArrayChangesNothing", true, "[" LIMIT("overloadProtection", "L1", "false", "1") ", 5]", 4, kAll},
        LimitsCase{"AnObjectTextIsAnEmptyArray", true, LIMIT("discharge", "L1", "false", "1"), 0, kAll},
        LimitsCase{"NoJsonIsAnEmptyArray", true, "limits", 0, kAll}),
    [](const ::testing::TestParamInfo<LimitsCase>& info) { return std::string(info.param.name); });

TEST(QuorraHemsLimitsSetters, ResultsAndResets)
{
    HemsLimitsInterface h;
    EXPECT_EQ(describe(h), QString::fromLatin1(kNone));
    EXPECT_EQ(h.setV2GLimit(QStringLiteral("L3"), -7.0, true), 0);
    EXPECT_EQ(h.setV2GLimit(QStringLiteral("L0"), 7.0, true), 2);
    EXPECT_EQ(h.setG2VLimit(QStringLiteral("L1"), -0.1, true), 3);
    EXPECT_EQ(h.setG2VLimit(QStringLiteral("L1"), 0.0, true), 0);
    EXPECT_EQ(h.setSelfConsumptionLimit(QStringLiteral("x"), 1.0, true), 2);
    EXPECT_EQ(h.setSelfConsumptionLimitInWatt(-1.0, true), 3);
    EXPECT_EQ(describe(h), QStringLiteral("-,-,7 | 0,-,- | -,-,- | -"));

    HemsLimitsInterface all = allSet();
    all.resetAllValues();
    EXPECT_EQ(describe(all), QStringLiteral("-,-,- | -,-,- | -,-,- | 10"));
    all = allSet();
    all.resetV2GValues();
    all.resetSelfConsumtptionValues();
    EXPECT_EQ(describe(all), QStringLiteral("-,-,- | 4,5,6 | -,-,- | 10"));
}

TEST(QuorraHemsLimitsSetters, FromJsonAndTheObjectListAgree)
{
    const QJsonObject discharge{{"scopeType", "discharge"}, {"measuredPhase", "L1"}, {"limitActive", true}, {"limit", 2.0}};
    HemsLimitsInterface fromList;
    EXPECT_EQ(fromList.checkScopeTypeToSetLimits({discharge}), 0);
    HemsLimitsInterface fromArray;
    EXPECT_EQ(fromArray.FromJson(QJsonArray{discharge}), 0);
    EXPECT_EQ(describe(fromList), describe(fromArray));
    EXPECT_EQ(fromArray.FromJson(QJsonArray{discharge, QJsonArray{}}), 4);
}

} // namespace
