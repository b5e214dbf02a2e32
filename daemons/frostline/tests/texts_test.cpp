// The peers' texts: the co-processor's temperatures, the energy meter's array and the system
// controller's light details.

#include "core/PeerTexts.h"

#include "stationtest/LogCapture.h"
#include "types/ican/PowerBoardRecords.h"

#include <gtest/gtest.h>

namespace {

using peertexts::ICanTemperatures;

// The cases separate two failures: text that does not parse to an object is NotAnObject, while an
// object with a missing or non-numeric field is Incomplete. A quoted "41.5" counts as non-numeric.
TEST(PeerTexts, ICanTemperaturesNeedAnObjectWithAllFiveNumbers)
{
    const struct
    {
        const char* text;
        ICanTemperatures result;
    } cases[] = {
        {R"({"InternalMCUTemp": 41.5, "OutputPathTemp": 300, "InputPathTemp": -55, "RelayPathTemp": 38,
             "SocketOutletTemp": 30})", ICanTemperatures::Read},
        {R"({"InternalMCUTemp": 41.5, "OutputPathTemp": 300, "InputPathTemp": -55, "RelayPathTemp": 38})",
         ICanTemperatures::Incomplete},
        {R"({"InternalMCUTemp": "41.5", "OutputPathTemp": 1, "InputPathTemp": 1, "RelayPathTemp": 1,
             "SocketOutletTemp": 1})", ICanTemperatures::Incomplete},
        {"[]", ICanTemperatures::NotAnObject},
        {"", ICanTemperatures::NotAnObject},
        {"{\"InternalMCUTemp\": ", ICanTemperatures::NotAnObject},
    };
    for (const auto& c : cases) {
        iCan::data::CICANTempChanged temperatures;
        EXPECT_EQ(peertexts::readICanTemperatures(QString::fromUtf8(c.text), temperatures), c.result) << c.text;
        // The fields are compared for a Read result alone. The 300 must come through unchanged,
        // because reading does not check the range.
        if (c.result == ICanTemperatures::Read) {
            EXPECT_EQ(temperatures.InternalMCUTemp, 41.5);
            EXPECT_EQ(temperatures.OutputPathTemp, 300.0);
            EXPECT_EQ(temperatures.RelayPathTemp, 38.0);
        }
    }
}

// Both limits are excluded, so 254.99 passes and 255.0 fails.
TEST(PeerTexts, ICanTemperaturesArePlausibleStrictlyBetweenMinus55And255)
{
    for (double t : {-54.99, 0.0, 41.5, 254.99})
        EXPECT_TRUE(peertexts::plausibleICanTemperature(t)) << t;
    // NaN is listed because it compares false with every number; the range check must refuse it as
    // well. The 300 that the reader accepts above is refused here.
    for (double t : {-55.0, 255.0, 300.0, -100.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(peertexts::plausibleICanTemperature(t)) << t;
}

// Position decides, not the first usable entry: in [7, {"sample": 4}] the 7 comes first and the
// result is 0, not 4. Quoted numbers and null also give 0, so a returned 0 can mean either a real
// zero or no reading.
TEST(PeerTexts, EnergyMeterTemperatureIsTheFirstSampleOrZero)
{
    const struct
    {
        const char* text;
        double temperature;
    } cases[] = {
        {R"([{"sample": 36.5}, {"sample": 99}])", 36.5}, {"[]", 0.0}, {R"({"sample": 36.5})", 0.0}, {"", 0.0},
        {R"([{"no sample": 1}])", 0.0}, {R"([7, {"sample": 4}])", 0.0}, {R"([{"sample": null}])", 0.0},
        {R"([{"sample": "36.5"}])", 0.0}, {R"([{"sample": -12.5}])", -12.5}, {R"([{"sample": 1e3}])", 1000.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(peertexts::energyMeterTemperature(QString::fromUtf8(c.text)), c.temperature) << c.text;
}

// Three outcomes are kept apart: an object without LevelLux gives -1 silently, a LevelLux that is
// no number gives 0 silently, and text that is no object gives -1 with a warning.
TEST(PeerTexts, LightLevelFromTheDetails)
{
    const struct
    {
        const char* details;
        double level;
        bool warned;
    } cases[] = {
        {R"({"LevelLux": 12.5})", 12.5, false}, {R"({"LevelLux": 120, "other": 1})", 120.0, false},
        {R"({"other": 1})", -1.0, false},      {"{}", -1.0, false},
        {R"({"LevelLux": "bright"})", 0.0, false}, {"", -1.0, true},
        {"[12.5]", -1.0, true},                 {"not json", -1.0, true},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps a warning from an earlier case out of this one's
        // check.
        stationtest::LogCapture log;
        EXPECT_EQ(peertexts::lightLevel(QString::fromUtf8(c.details)), c.level) << c.details;
        EXPECT_EQ(log.contains(QStringLiteral("Could not Read light level details")), c.warned) << c.details;
    }
}

} // namespace
