// LED commands of the iCAN interface: the messages to the co-processor, the answers and the
// log lines of each method.

#include "PowerBoardFixture.h"

using icantest::PowerBoard;
using stationtest::LogCapture;

namespace {

using Leds = PowerBoard;

struct ColourCase
{
    uint led;
    int red, green, blue;
    bool answer;
    QStringList messages;
};

} // namespace

TEST_F(Leds, SetColourRefusesIndexAboveSevenAndColoursOutsideAByteAsUnsigned)
{
    const ColourCase cases[] = {
        {0, 255, 0, 16, true, {"29@4 01ff0010"}},
        {7, 1, 2, 3, true, {"29@4 80010203"}},
        {8, 1, 2, 3, false, {}},
        {0, 255, 0, -1, false, {}},
        {0, 256, 0, 0, false, {}},
        {0, -2147483647 - 1, 0, 0, false, {}},
    };
    for (const ColourCase& c : cases) {
        LogCapture capture;
        EXPECT_EQ(application->methM4LEDsetColor(c.led, c.red, c.green, c.blue), c.answer) << c.led << " " << c.blue;
        EXPECT_EQ(takeM4(), c.messages) << c.led << " " << c.blue;
        EXPECT_EQ(capture.lines().filter(QStringLiteral("[M4Led]")).size(), c.answer ? 1 : 0);
    }
    LogCapture capture;
    application->methM4LEDsetColor(1, 10, 171, 0);
    EXPECT_TRUE(capture.contains(QStringLiteral("[M4Led]: setColor: LED 1, red 10(0x0A), green 171(0xAB), blue 0(0x00)")))
        << capture.dump().toStdString();
}

TEST_F(Leds, TurnOnOffSendsTheMaskAndLogsIt)
{
    LogCapture capture;
    EXPECT_TRUE(application->methM4LEDturnOnOff(2, true));
    EXPECT_TRUE(application->methM4LEDturnOnOff(3, false));
    EXPECT_FALSE(application->methM4LEDturnOnOff(8, true));
    EXPECT_EQ(takeM4(), (QStringList{"33@4 0402000000", "33@4 0801000000"}));
    EXPECT_TRUE(capture.contains(QStringLiteral("[M4Led]: turnOn 4")));
    EXPECT_TRUE(capture.contains(QStringLiteral("[M4Led]: turnOff 8")));
}

TEST_F(Leds, BlinkTurnsOnFirstAndCarriesTimesInTenthsOfASecondAsBytes)
{
    LogCapture capture;
    EXPECT_TRUE(application->methM4LEDblinkOn(1, 500, 250, 3));
    EXPECT_EQ(takeM4(), (QStringList{"33@4 0202000000", "33@4 0203050203"}));
    EXPECT_TRUE(capture.contains(QStringLiteral("[M4Led]: blink with idx: 1 mask 0x2, onTime 5, offTime 2, times 3")))
        << capture.dump().toStdString();

    // Toward zero, then modulo 256: -150 ms is -1 (0xFF), 30000 ms is 300 (0x2C); 258 times is 2.
    EXPECT_TRUE(application->methM4LEDblinkOn(0, -150, 30000, 258));
    EXPECT_EQ(takeM4(), (QStringList{"33@4 0102000000", "33@4 0103ff2c02"}));
    EXPECT_FALSE(application->methM4LEDblinkOn(9, 500, 500, 1));
    EXPECT_TRUE(takeM4().isEmpty());
}

TEST_F(Leds, PulseAnswersTrueForAnUnknownLedAndQuotesTheFailedInputs)
{
    LogCapture capture;
    EXPECT_TRUE(application->methM4LEDpulseOn(9, 0, 0, 0));
    EXPECT_TRUE(takeM4().isEmpty());
    EXPECT_EQ(capture.size(), 0);

    EXPECT_FALSE(application->methM4LEDpulseOn(0, 1000, 31, 8));
    EXPECT_TRUE(capture.contains(QStringLiteral("methM4LEDpulseOn input value out of range \"max curve\"")))
        << capture.dump().toStdString();
    EXPECT_FALSE(application->methM4LEDpulseOn(0, 65536, 256, 0));
    EXPECT_TRUE(capture.contains(QStringLiteral("input value out of range \"period max\"")));
    EXPECT_TRUE(takeM4().isEmpty());

    EXPECT_TRUE(application->methM4LEDpulseOn(0, 1000, 255, 7));
    const QStringList messages = takeM4();
    ASSERT_EQ(messages.size(), 1);
    // mask, LE16 period, LE16 0, max, 0, curve 7.
    EXPECT_EQ(messages[0], QStringLiteral("35@4 01e8030000ff00000410306080a0d0ffd0a08060301000"));
    EXPECT_TRUE(capture.contains(QStringLiteral("[M4Led]: Start pulsing on LED  0  with  1000 ms and Setting  7")));
}

TEST_F(Leds, BrightnessCapsTheLevelRoundsHalvesUpAndAddressesAllBeyondSeven)
{
    struct Case
    {
        uint led, level;
        QString message;
    };
    const Case cases[] = {
        {9, 150, "54@4 ffff"}, {0, 50, "54@4 0180"}, {3, 1, "54@4 0803"}, {7, 0, "54@4 8000"}, {8, 100, "54@4 ffff"},
    };
    for (const Case& c : cases) {
        application->methM4LEDsetBrightness(c.led, c.level);
        EXPECT_EQ(takeM4(), QStringList{c.message}) << c.led << " " << c.level;
    }
    LogCapture capture;
    application->methM4LEDsetBrightness(2, 50);
    EXPECT_TRUE(capture.contains(QStringLiteral("[M4Led]: setBrightness: LEDS A9 24% -> M4 128")))
        << capture.dump().toStdString();
}

TEST_F(Leds, TemperatureRoundsHalvesUpwardAndReadBackTakesTheIndexItself)
{
    struct Case
    {
        double temp;
        QString message;
    };
    // 1250, 1030, 980 (-2.5 rounds to -2), 970.
    const Case cases[] = {{25.0, "27@4 e204"}, {2.5, "27@4 0604"}, {-2.5, "27@4 d403"}, {-2.6, "27@4 ca03"}};
    for (const Case& c : cases) {
        application->methM4LEDsetTemp(c.temp);
        EXPECT_EQ(takeM4(), QStringList{c.message}) << c.temp;
    }
    application->methM4LEDgetBrightness(12);
    application->methM4Animation(0x105);
    application->methM4AnimationStop();
    EXPECT_EQ(takeM4(), (QStringList{"56@4 0c", "71@4 05", "73@4 00"}));
}

TEST_F(Leds, SyncMultiLedsBuildsOneMaskAndStopsBeforeAnythingForWideValues)
{
    struct Case
    {
        int mode;
        QString list;
        uint red, green, blue, a1, a2, a3;
        QStringList messages;
    };
    const Case cases[] = {
        {1, "[0,2,x]", 10, 20, 30, 0, 0, 0, {"29@4 050a141e", "33@4 0502000000"}},
        {0, "[7]", 0, 0, 0, 0, 0, 0, {"29@4 80000000", "33@4 8001000000"}},
        // Index 8 gives a mask of 256: nothing at all.
        {1, "[0,8]", 1, 1, 1, 0, 0, 0, {}},
        {1, "[1]", 256, 0, 0, 0, 0, 0, {}},
        // Indexes of 32 and beyond set no bit, not even their low byte's (256 is no LED 0).
        {1, "[33,1]", 0, 0, 0, 0, 0, 0, {"29@4 02000000", "33@4 0202000000"}},
        {1, "[256,1]", 0, 0, 0, 0, 0, 0, {"29@4 02000000", "33@4 0202000000"}},
        {1, "[-255,0]", 0, 0, 0, 0, 0, 0, {"29@4 01000000", "33@4 0102000000"}},
        {2, "[1]", 0, 0, 0, 500, 25600, 259, {"29@4 02000000", "33@4 0202000000", "33@4 0203050003"}},
        {3, "[1]", 0, 0, 0, 70000, 100, 2, {"29@4 02000000", "33@4 0202000000"}},
        {3, "[0]", 0, 0, 0, 1000, 255, 7,
         {"29@4 01000000", "33@4 0102000000", "35@4 01e8030000ff00000410306080a0d0ffd0a08060301000"}},
        {9, "[0]", 0, 0, 0, 0, 0, 0, {"29@4 01000000"}},
    };
    for (const Case& c : cases) {
        application->methM4SyncMultiLEDs(c.mode, c.list, c.red, c.green, c.blue, c.a1, c.a2, c.a3);
        EXPECT_EQ(takeM4(), c.messages) << c.mode << " " << c.list.toStdString();
    }
    LogCapture capture;
    application->methM4SyncMultiLEDs(3, QStringLiteral("[1]"), 0, 0, 0, 70000, 100, 2);
    EXPECT_TRUE(capture.contains(QStringLiteral("methM4LEDspulseOn input value out of range period")))
        << capture.dump().toStdString();
}

TEST_F(Leds, SyncMultiLedsQuotesTheListInItsModeLines)
{
    struct Case
    {
        int mode;
        uint a1, a2, a3;
        QString line;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "[M4Led]: turnOff LEDs with idx \"[0,2]\""},
        {1, 0, 0, 0, "[M4Led]: turnOn LEDs with idx \"[0,2]\""},
        {2, 500, 1500, 3, "[M4Led]: blink LEDs with idx:  \"[0,2]\"  onTime  500  offTime  1500  times  3"},
        {3, 1000, 200, 2, "[M4Led]: pulse LEDs with idx:  \"[0,2]\"  period  1000  max  200  curve  2"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        application->methM4SyncMultiLEDs(c.mode, QStringLiteral("[0,2]"), 1, 2, 3, c.a1, c.a2, c.a3);
        EXPECT_TRUE(capture.contains(c.line)) << capture.dump().toStdString();
        // The colour line shows the list as it came.
        EXPECT_TRUE(capture.contains(QStringLiteral("[M4Led]: setColor: LEDs [0,2], red 1(0x01), green 2(0x02), blue 3(0x03)")))
            << capture.dump().toStdString();
    }
    takeM4();
}

TEST_F(Leds, EachMessageTakesTheNextSequenceNumber)
{
    application->methM4LEDblinkOn(1, 500, 250, 3);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].seqNr, sent[0].seqNr % 255 + 1);
    EXPECT_EQ(sent[0].source, 1);
    EXPECT_EQ(sent[0].retSeqNr, 0);
}
