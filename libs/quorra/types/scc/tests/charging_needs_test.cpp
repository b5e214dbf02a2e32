// The vehicle's charging needs through nlohmann-json: the optional VAS part, the key
// "ownCurrentyReq" as spelled, and the library's exceptions with members before the failing
// key already set.

#include "types/scc/ChargingNeeds.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace scc::data;
using nlohmann::json;

namespace {

// All plain members are non-zero, so a test can tell a member that was read from one still at its
// default of 0. VAS stays empty.
CEVChargingNeeds sampleNeeds()
{
    CEVChargingNeeds n;
    n.departureTime = 3600;
    n.amount = 40000;
    n.minCurrent = 6;
    n.maxCurrent = 16.5;
    n.maxVoltage = 230;
    n.maxEntries = 24;
    return n;
}

CEVChargingNeedsVAS sampleVas()
{
    // The values follow the declaration order of the struct, from maxPower to numCurrentPhases;
    // reordering its members would change their meaning here without a compile error.
    return CEVChargingNeedsVAS{11000, 1380, 40000, 0, 60000, 1, 0, 3};
}

// Reads into the caller's object, so that the half-filled state can be examined afterwards. Gives
// -1 when nothing is thrown; an exception of another type passes through and fails the test.
template <class Exception>
int thrownId(const json& j, CEVChargingNeeds& n)
{
    try {
        from_json(j, n);
    } catch (const Exception& e) {
        return e.id;
    }
    return -1;
}

} // namespace

TEST(QuorraSccChargingNeeds, WriterAndRoundTrip)
{
    const json plain = sampleNeeds();
    // The library sorts object keys by name, which makes the text comparable. Whole doubles keep
    // their ".0", ints do not.
    EXPECT_EQ(plain.dump(), R"({"amount":40000,"departureTime":3600,"maxCurrent":16.5,"maxEntries":24,"maxVoltage":230.0,"minCurrent":6.0})");
    EXPECT_TRUE(plain.at("amount").is_number_integer());
    EXPECT_TRUE(plain.at("maxVoltage").is_number_float());

    CEVChargingNeeds withVas = sampleNeeds();
    withVas.VAS = sampleVas();
    const json j = withVas;
    EXPECT_TRUE(j.at("VAS").contains("ownCurrentyReq"));
    EXPECT_FALSE(j.at("VAS").contains("ownCurrentReq"));
    EXPECT_EQ(j.at("VAS").size(), 8u);
    // All eight members are doubles, including the ones that act as flags, so 1 is written as 1.0.
    for (const auto& item : j.at("VAS").items())
        EXPECT_TRUE(item.value().is_number_float()) << item.key();

    const CEVChargingNeeds back = j.get<CEVChargingNeeds>();
    ASSERT_TRUE(back.VAS.has_value());
    EXPECT_EQ(json(back), j);
    EXPECT_EQ(back.VAS->numCurrentPhases, 3);
    EXPECT_EQ(back.VAS->ownCurrentyReq, 1);
}

TEST(QuorraSccChargingNeeds, MissingVasClearsTheOptionalPart)
{
    CEVChargingNeeds n = sampleNeeds();
    n.VAS = sampleVas();
    // Calls from_json on the filled object directly, because get() would start from a fresh one
    // whose VAS is empty anyway.
    from_json(json(sampleNeeds()), n);
    EXPECT_FALSE(n.VAS.has_value());
}

TEST(QuorraSccChargingNeeds, ExceptionsTable)
{
    json vasWithoutPhases = json(sampleVas());
    vasWithoutPhases.erase("numCurrentPhases");
    json withBadVas = json(sampleNeeds());
    withBadVas["VAS"] = vasWithoutPhases;

    json noAmount = json(sampleNeeds());
    noAmount.erase("amount");
    json textCurrent = json(sampleNeeds());
    textCurrent["maxCurrent"] = "16";
    json hugeDeparture = json(sampleNeeds());
    hugeDeparture["departureTime"] = 1e10;
    json boolVoltage = json(sampleNeeds());
    boolVoltage["maxVoltage"] = true;
    json nullAmount = json(sampleNeeds());
    nullAmount["amount"] = nullptr;
    json hugeEntries = json(sampleNeeds());
    // This is 2^32 + 1: cut to 32 bits it would become a harmless-looking 1, so only a range check
    // can catch it.
    hugeEntries["maxEntries"] = 4294967297ULL;

    // The last three columns follow from the reading order departureTime, amount, minCurrent,
    // maxCurrent, maxVoltage, maxEntries, then VAS. A failure at maxCurrent thus leaves 3600 and 6
    // in place and maxVoltage at 0. The array fails at the first key lookup with 304, before any
    // number is checked.
    const struct
    {
        const char* name;
        json input;
        int outOfRange; // id of out_of_range, or -1
        int typeError;  // id of type_error, or -1
        int departureTime;
        double minCurrent;
        double maxVoltage;
    } cases[] = {
        {"VAS without numCurrentPhases", withBadVas, 403, -1, 3600, 6, 230},
        {"no amount", noAmount, 403, -1, 3600, 0, 0},
        {"maxCurrent as text", textCurrent, -1, 302, 3600, 6, 0},
        {"departureTime beyond int", hugeDeparture, 406, -1, 0, 0, 0},
        {"maxEntries beyond int", hugeEntries, 406, -1, 3600, 6, 230},
        {"maxVoltage as boolean", boolVoltage, -1, 302, 3600, 6, 0},
        {"amount null", nullAmount, -1, 302, 3600, 0, 0},
        {"not an object", json::array(), -1, 304, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh object for each case, so that 0 means the member was not reached.
        CEVChargingNeeds n;
        if (c.outOfRange >= 0)
            EXPECT_EQ(thrownId<json::out_of_range>(c.input, n), c.outOfRange) << c.name;
        else
            EXPECT_EQ(thrownId<json::type_error>(c.input, n), c.typeError) << c.name;
        // Members read before the failing key keep their new values.
        EXPECT_EQ(n.departureTime, c.departureTime) << c.name;
        EXPECT_EQ(n.minCurrent, c.minCurrent) << c.name;
        EXPECT_EQ(n.maxVoltage, c.maxVoltage) << c.name;
    }

    CEVChargingNeedsVAS vas;
    EXPECT_THROW(from_json(vasWithoutPhases, vas), json::out_of_range);
    EXPECT_EQ(vas.symmCurrentsOnly, 0);
    // numCurrentPhases is read last, so the members before it, such as maxPower, already hold the
    // input's values when it throws.
    EXPECT_EQ(vas.maxPower, 11000);
}
