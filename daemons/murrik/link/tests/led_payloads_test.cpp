// LED payloads byte for byte, and the decoders' length rules.

#include "core/cM4LEDController.h"
#include "frames/LedPayloads.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST(LedPayloads, RequestsEncodeAsOnTheWire)
{
    cLedRgbModeReq blink;
    blink.init(cM4LEDController::ledMask(2), cLedRgbModeReq::Blink, 500 / 100, 1500 / 100, 3);
    EXPECT_EQ(blink.toByteArray(), hex("040305 0F03"));

    cLedPulseReq pulse;
    pulse.init(cM4LEDController::ledMask(0), 2000, 0, 200, 0, cM4LEDController::builtInCurves().at(7));
    EXPECT_EQ(pulse.toByteArray(), hex("01D0070000C800 00041030 6080A0D0 FFD0A080 60301000"));
    EXPECT_EQ(pulse.toByteArray().size(), 23);

    cLedRgbRdReq modeWrite;
    modeWrite.init(0xFF, 2);
    EXPECT_EQ(modeWrite.toByteArray(), hex("FF02"));
    cLedBrightnessWrReq brightness;
    brightness.init(0x08, 128);
    EXPECT_EQ(brightness.toByteArray(), hex("0880"));
    EXPECT_EQ(cLedAnimationStopReq().toByteArray(), hex("00"));
}

TEST(LedPayloads, TemperatureRoundsHalvesUpward)
{
    const struct {
        double temp;
        const char* bytes;
    } cases[] = {{25.4, "E204"}, {-3.5, "CA03"}, {2.5, "0604"}, {0.0, "E803"}, {-0.5, "E803"}, {-100.0, "0000"}};
    for (const auto& c : cases) {
        quint16 code = 0;
        ASSERT_TRUE(cM4LEDController::tempCode(c.temp, code)) << c.temp;
        cLedTempReq request;
        request.init(code);
        EXPECT_EQ(request.toByteArray(), hex(c.bytes)) << c.temp;
    }
    quint16 code = 0;
    EXPECT_FALSE(cM4LEDController::tempCode(qQNaN(), code));
    EXPECT_FALSE(cM4LEDController::tempCode(qInf(), code));
    // The two bytes hold -100 to 6453 degrees; beyond, the code would wrap to another temperature.
    ASSERT_TRUE(cM4LEDController::tempCode(6453.4, code));
    EXPECT_EQ(code, 65530);
    for (double outside : {-100.6, -101.0, -273.15, 6453.5, 1e5})
        EXPECT_FALSE(cM4LEDController::tempCode(outside, code)) << outside;
}

TEST(LedPayloads, ConfirmationsKeepTheirLengthRules)
{
    cLedBrightnessWrReq brightness;
    EXPECT_FALSE(brightness.fromByteArray(hex("010203")));
    EXPECT_FALSE(brightness.fromByteArray(QByteArray()));
    ASSERT_TRUE(brightness.fromByteArray(hex("05")));
    EXPECT_EQ(brightness.status(), 5);
    ASSERT_TRUE(brightness.fromByteArray(hex("0800")));
    EXPECT_EQ(brightness.mask, 8);
    EXPECT_EQ(brightness.status(), 0);

    cLedRgbReadConf read;
    EXPECT_FALSE(read.fromByteArray(hex("010203")));
    ASSERT_TRUE(read.fromByteArray(hex("0102030004")));
    EXPECT_EQ(read.blue, 3);
    EXPECT_EQ(read.status, 0);

    cLedRgbModeConf mode;
    EXPECT_FALSE(mode.fromByteArray(hex("0000")));
    EXPECT_TRUE(mode.fromByteArray(hex("00")));

    cLedTempConf temp;
    EXPECT_FALSE(temp.fromByteArray(hex("0001")));
    EXPECT_EQ(temp.raw, hex("0001"));
    EXPECT_TRUE(temp.fromByteArray(hex("00")));

    cLedRgbWriteConf write;
    EXPECT_TRUE(write.fromByteArray(QByteArray()));
    EXPECT_EQ(write.status, 0);

    cLedRgbRdReq rd;
    EXPECT_FALSE(rd.fromByteArray(hex("01")));
    ASSERT_TRUE(rd.fromByteArray(hex("3101")));
    EXPECT_EQ(rd.mask, 0x31);
    EXPECT_EQ(rd.status(), 1);
}

TEST(LedPayloads, LedIndexToMask)
{
    for (uint i = 0; i < 8; ++i)
        EXPECT_EQ(cM4LEDController::ledMask(i), 1u << i);
    EXPECT_EQ(cM4LEDController::ledMask(8), 0xFF);
    EXPECT_EQ(cM4LEDController::ledMask(0xFFFFFFFF), 0xFF);
}

TEST(LedPayloads, BuiltInCurvesAreSixteenStepsEach)
{
    const QList<QByteArray>& curves = cM4LEDController::builtInCurves();
    ASSERT_EQ(curves.size(), 8);
    for (const QByteArray& c : curves)
        EXPECT_EQ(c.size(), 16);
    EXPECT_EQ(curves.at(0), hex("2030406080A0C0E0FFE0C0A080604030"));
    EXPECT_EQ(curves.at(5), hex("FFEEDDCCBBAA99887766554433221100"));
    EXPECT_EQ(curves.at(1), hex("1464B4DCF0F5FAFDFFFDFAF5F0DCB464"));
    EXPECT_EQ(curves.at(7), hex("00041030 6080A0D0 FFD0A080 60301000"));
}

} // namespace
