/*
 * Tests the two record types through their public interface. The temperature tests start from one
 * JSON file, change a single key at a time and look at both the result and the record left behind.
 * The flag test walks a table of member pointers, so the same checks run for each flag in turn.
 */
#include "types/frostline/CThermoSensorInformation.h"
#include "types/frostline/CThermoTemperatures.h"

#include "TestSupport.h"
#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <climits>
#include <type_traits>

using FrostLine::Data::CThermoSensorInformation;
using FrostLine::Data::CThermoTemperatures;

namespace {

QJsonObject goldenObject()
{
    return QJsonDocument::fromJson(quorratest::readTestFile(QStringLiteral(FROSTLINE_TEST_DATA "/temperatures.json"))).object();
}

// A record with known non-zero values, none of them equal to the file's, so that a rejected read
// that stored something would show.
CThermoTemperatures oldTemperatures()
{
    CThermoTemperatures t;
    t.ComCPU = 1;
    t.LTE = 2;
    t.ReductionPercentage = 3;
    return t;
}

TEST(QuorraFrostLineTemperatures, ReadsTheDaemonTextAndWritesItBack)
{
    CThermoTemperatures t;
    ASSERT_TRUE(t.Deserialize(goldenObject()));
    // The twelve expected values all differ. Two swapped keys in the table would cancel out in the
    // round trip below, and only these checks would notice.
    EXPECT_DOUBLE_EQ(t.ComCPU, 48.5);
    EXPECT_DOUBLE_EQ(t.PwrMCU, 52.125);
    EXPECT_DOUBLE_EQ(t.DevTempSensor, 27.25);
    EXPECT_DOUBLE_EQ(t.DevHumiSensor, 41.2);
    EXPECT_DOUBLE_EQ(t.HmiBoardTemp, 29.5);
    EXPECT_DOUBLE_EQ(t.InputPath, 35.5);
    EXPECT_DOUBLE_EQ(t.OutputPath, 36);
    EXPECT_DOUBLE_EQ(t.Relais, 40.5);
    EXPECT_DOUBLE_EQ(t.EMMC, 44);
    EXPECT_DOUBLE_EQ(t.EnergyMeter, 31.75);
    EXPECT_DOUBLE_EQ(t.LTE, 38.25);
    EXPECT_EQ(t.ReductionPercentage, 25);
    EXPECT_EQ(QJsonObject(t), goldenObject());
}

TEST(QuorraFrostLineTemperatures, AMissingOrNonNumberKeyRejectsTheWholeObject)
{
    // The keys come from the file itself; the count makes sure the loop below covers the eleven
    // doubles and the reduction.
    const QStringList keys = goldenObject().keys();
    ASSERT_EQ(keys.size(), 12);
    for (const QString& key : keys) {
        // Undefined is Qt's mark for an absent value; "45" and true are present but are not JSON
        // numbers, and must not be converted.
        for (const QJsonValue& bad : {QJsonValue(QJsonValue::Undefined), QJsonValue(QStringLiteral("45")), QJsonValue(true)}) {
            CThermoTemperatures t = oldTemperatures();
            stationtest::LogCapture log;
            EXPECT_FALSE(t.Deserialize(quorratest::withKey(goldenObject(), key, bad))) << key.toStdString();
            // A rejected read must also stay silent.
            EXPECT_TRUE(log.lines().isEmpty());
            // The temperature record has no operator==, so both are compared through their JSON
            // form.
            EXPECT_EQ(QJsonObject(t), QJsonObject(oldTemperatures())) << key.toStdString();
        }
    }
}

TEST(QuorraFrostLineTemperatures, ReductionIsTruncatedTowardZero)
{
    // 12.9 gives 12 and -7.9 gives -7, where rounding down would give -8; 1e12 lies outside a
    // 32-bit int and is held at INT_MAX.
    const struct
    {
        double value;
        int expected;
    } cases[] = {{12.9, 12}, {-0.5, 0}, {-7.9, -7}, {100, 100}, {1e12, INT_MAX}, {-1e12, INT_MIN}};
    for (const auto& c : cases) {
        QJsonObject json = goldenObject();
        json.insert("ReductionPercentage", c.value);
        CThermoTemperatures t;
        ASSERT_TRUE(t.Deserialize(json)) << c.value;
        EXPECT_EQ(t.ReductionPercentage, c.expected) << c.value;
    }
    // Measurements are taken unchanged, without range check.
    QJsonObject json = goldenObject();
    json.insert("ComCPU", -273.5);
    CThermoTemperatures t;
    ASSERT_TRUE(t.Deserialize(json));
    EXPECT_DOUBLE_EQ(t.ComCPU, -273.5);
}

using Flag = bool CThermoSensorInformation::*;
// In declaration order: nine pairs of active and problem flags.
const Flag kFlags[] = {
    &CThermoSensorInformation::ComCPUActive,      &CThermoSensorInformation::ComCPUProblem,
    &CThermoSensorInformation::PwrMCUActive,      &CThermoSensorInformation::PwrMCUProblem,
    &CThermoSensorInformation::Reserve1Active,    &CThermoSensorInformation::Reserve1Problem,
    &CThermoSensorInformation::InputPathActive,   &CThermoSensorInformation::InputPathProblem,
    &CThermoSensorInformation::OutputPathActive,  &CThermoSensorInformation::OutputPathProblem,
    &CThermoSensorInformation::RelaisActive,      &CThermoSensorInformation::RelaisProblem,
    &CThermoSensorInformation::EMMCActive,        &CThermoSensorInformation::EMMCProblem,
    &CThermoSensorInformation::Reserve2Active,    &CThermoSensorInformation::Reserve2Problem,
    &CThermoSensorInformation::Reserve3Active,    &CThermoSensorInformation::Reserve3Problem,
};

TEST(QuorraFrostLineSensorInformation, EighteenFlagsComparedByValue)
{
    // With no padding, byte i of the object is flag i, which the byte check in the loop relies on.
    static_assert(sizeof(CThermoSensorInformation) == 18 * sizeof(bool));
    static_assert(std::is_trivially_copyable_v<CThermoSensorInformation>);

    const CThermoSensorInformation fresh;
    for (const Flag flag : kFlags)
        EXPECT_FALSE(fresh.*flag);

    // Each flag on its own makes two sets unequal, the unnamed pairs included.
    for (int i = 0; i < 18; ++i) {
        CThermoSensorInformation one;
        one.*kFlags[i] = true;
        // Flag i was set through its member pointer, so finding the 1 at byte i proves that the
        // table and the class have the same order.
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(&one)[i], 1) << "declaration order of flag " << i;
        EXPECT_TRUE(one != fresh) << i;
        EXPECT_FALSE(one == fresh) << i;
        const CThermoSensorInformation copy(one);
        EXPECT_TRUE(copy == one) << i;
        CThermoSensorInformation assigned;
        assigned = one;
        EXPECT_FALSE(assigned != one) << i;
        // Assigning the record to itself through a reference must keep the flag.
        const CThermoSensorInformation& alias = assigned;
        assigned = alias;
        EXPECT_TRUE(assigned.*kFlags[i]) << i;
        one.resetAllValuesToFalse();
        EXPECT_TRUE(one == fresh) << i;
    }
}

} // namespace
