// The JSON records' decoding rules: which key a field takes, what counts as absent, and
// which values make the whole decoding fail.

#include "customTypes/JsonRecords.h"

#include <gtest/gtest.h>

namespace {

using namespace fieldbridge;

// An exact spelling beats one that differs only in letter case, wherever it stands. In the first
// text L1 has only "l1" to take and becomes 1, while L2 keeps the 2 of "L2" although "l2":3
// follows it. In the second the exact "L1" comes later and still wins with 5. The unknown "extra",
// nested value included, is skipped without an error.
TEST(JsonRecords, KeysMatchExactlyElseByLetterCase)
{
    JsonPowerLimitReason r;
    std::string error;
    ASSERT_TRUE(decode(R"({"l1":1,"L2":2,"l2":3,"L3":4,"extra":{"deep":[1]}})", r, &error)) << error;
    EXPECT_EQ(r.L1, 1);
    EXPECT_EQ(r.L2, 2);
    EXPECT_EQ(r.L3, 4);
    ASSERT_TRUE(decode(R"({"l1":1,"L1":5})", r, &error));
    EXPECT_EQ(r.L1, 5);
    ASSERT_TRUE(decode(R"({"L1":1,"L1":6})", r, &error));
    EXPECT_EQ(r.L1, 6) << "a repeated key: the last one";
}

TEST(JsonRecords, NullIsAbsent)
{
    JsonGetDTCsV2G r;
    std::string error;
    ASSERT_TRUE(decode(R"({"dtcId":null,"numDtc":null})", r, &error));
    EXPECT_FALSE(r.DtcId);
    EXPECT_FALSE(r.NumDtc);
    // A whole document of null succeeds too and gives a record without values.
    ASSERT_TRUE(decode("null", r, &error));
    EXPECT_FALSE(r.DtcId);
    JsonPropjIcanEnergy e;
    // Absence is told level by level: L1 is null and so absent, while L2 is an object and stays
    // present even though its own Ampere is null.
    ASSERT_TRUE(decode(R"({"L1":null,"L2":{"Ampere":null,"Volts":1}})", e, &error));
    EXPECT_FALSE(e.L1);
    ASSERT_TRUE(e.L2);
    EXPECT_FALSE(e.L2->Ampere);
    EXPECT_EQ(e.L2->Volts, 1.0f);
}

TEST(JsonRecords, AValueThatDoesNotFitFailsTheWhole)
{
    struct Case
    {
        const char* json;
        bool ok;
    };
    // L1 takes whole numbers from -2147483648 to 2147483647, the ends of a signed 32-bit integer.
    // The spelling counts as well: 1.0 and 1e2 are refused although their values are whole.
    const Case reasons[] = {
        {R"({"L1":2147483647})", true}, {R"({"L1":-2147483648})", true}, {R"({"L1":2147483648})", false},
        {R"({"L1":1.0})", false},       {R"({"L1":1e2})", false},        {R"({"L1":"1"})", false},
        {R"({"L1":true})", false},      {R"({"L1":{}})", false},          {R"({"L1":[1]})", false},
        {R"([])", false},               {R"("text")", false},            {R"(5)", false},
        {R"({"L1":1)", false},          {"", false},
    };
    for (const Case& c : reasons) {
        JsonPowerLimitReason r;
        // Set beforehand, so that a value left over from before a failed decoding would show
        // below.
        r.L2 = 9;
        std::string error;
        EXPECT_EQ(decode(c.json, r, &error), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.json;
            EXPECT_FALSE(r.L2) << "a failed decoding leaves a fresh record: " << c.json;
        }
    }
    JsonGetDTCsV2G dtcs;
    std::string error;
    // 4294967295 is the largest unsigned 32-bit number, so one more fails. A single number does
    // not pass for a list of one.
    EXPECT_TRUE(decode(R"({"dtcId":[4294967295,0],"numDtc":65535})", dtcs, &error));
    EXPECT_FALSE(decode(R"({"dtcId":[4294967296]})", dtcs, &error));
    EXPECT_FALSE(decode(R"({"dtcId":7})", dtcs, &error));
    EXPECT_FALSE(decode(R"({"numDtc":-1})", dtcs, &error));
    JsonGetTemperatures t;
    EXPECT_TRUE(decode(R"({"Relais":-3.4e38})", t, &error));
    EXPECT_FALSE(decode(R"({"Relais":1e39})", t, &error));
    EXPECT_FALSE(decode(R"({"Relais":"20"})", t, &error));
    // TotalEnergy, unlike L1 above, accepts a fraction and cuts it off: 12.9 becomes 12, not 13.
    // 1e30 is beyond every 64-bit integer, and 9223372036854775808 is one more than the signed
    // 64-bit maximum.
    JsonCumulativeChargingDetails d;
    EXPECT_TRUE(decode(R"({"totalEnergy":12.9,"totalChargingTime":9223372036854775807})", d, &error));
    EXPECT_EQ(d.TotalEnergy, 12);
    EXPECT_FALSE(decode(R"({"totalEnergy":1e30})", d, &error));
    EXPECT_FALSE(decode(R"({"totalChargingTime":9223372036854775808})", d, &error));
}

} // namespace
