#include "types/eebus/ActiveLimitValue.h"

#include "TestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using EEBus::Data::ActiveLimitValue;

namespace {

ActiveLimitValue limit(double value, bool active)
{
    ActiveLimitValue v;
    v.value = value;
    v.active = active;
    return v;
}

TEST(QuorraEEBusActiveLimitValue, ReadsOnlyABooleanAndANumber)
{
    const struct
    {
        const char* text;
        bool result;
        double value;
        bool active;
    } cases[] = {
        {R"({"active": true, "value": 4200.5})", true, 4200.5, true},
        {R"({"value": 0, "active": false})", true, 0, false},
        {R"({"active": 1, "value": 4200})", false, 1, false},
        {R"({"active": true, "value": "4200"})", false, 1, false},
        {R"({"active": true})", false, 1, false},
        {R"([true, 4200])", false, 1, false},
        {"not json", false, 1, false},
        {"", false, 1, false},
    };
    for (const auto& c : cases) {
        ActiveLimitValue v = limit(1, false);
        EXPECT_EQ(v.FromString(QString::fromUtf8(c.text)), c.result) << c.text;
        EXPECT_DOUBLE_EQ(v.value, c.value) << c.text;
        EXPECT_EQ(v.active, c.active) << c.text;
    }
}

TEST(QuorraEEBusActiveLimitValue, SerializesBothKeys)
{
    EXPECT_EQ(limit(11000, true).Serialize(), (QJsonObject{{"active", true}, {"value", 11000.0}}));
    ActiveLimitValue back;
    ASSERT_TRUE(back.FromString(QStringLiteral(R"({"active":true,"value":11000})")));
    EXPECT_TRUE(back.equals(limit(11000, true), 0));
}

TEST(QuorraEEBusActiveLimitValue, EqualsWithinTheMagnitudeOfTheTolerance)
{
    const ActiveLimitValue a = limit(4200.0, true);
    EXPECT_TRUE(a.equals(limit(4200.4, true), 0.5));
    EXPECT_TRUE(a.equals(limit(4200.4, true), -0.5));
    EXPECT_FALSE(a.equals(limit(4200.4, true), 0.3));
    EXPECT_FALSE(a.equals(limit(4200.0, false), 1000));
    EXPECT_TRUE(a.equals(limit(4200.0, true), 0));
}

} // namespace
