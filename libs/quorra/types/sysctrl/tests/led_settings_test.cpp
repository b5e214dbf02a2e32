/*
 * Checks the LED event texts and the JSON reading and writing of the LED settings. The colour,
 * blink and pulse settings are tested alone first, then as parts of the custom setting, where the
 * parts present in the JSON decide which modes are accepted. A refused custom setting may still
 * have changed the record, so the tests check the fields as well as the result.
 */
#include "types/sysctrl/LedSettings.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace sysCtrl::led::data;

namespace {

TEST(QuorraSysCtrlLedEvents, AllFiftyTexts)
{
    // The position in the list is the number of the event. "SWUpdateProgress" stands at 21 and
    // again at 42, so a text does not always lead back to one event.
    const char* const texts[] = {
        "ChargingAvailable", "ChargingConnecting", "ChargingAwaitingAuthorization", "ChargingRunning",
        "ChargingComplete", "ChargingPause", "ChargingError", "RFIDNeeded", "RFIDChecking", "RFIDCheckOk",
        "RFIDCheckNok", "NetworkConnected", "NetworkConnecting", "NetworkDisconnected", "CloudConnected",
        "CloudDisconnected", "SafeState", "ErrorState", "GeneralError", "DiagnosticActive", "FactoryResetOngoing",
        "SWUpdateProgress", "SWUpdateAvailable", "DefaultStateFault", "FatalStateFault", "CriticalStateFault",
        "RFIDNotNeeded", "OcppConfiguredButDisconnected", "ConfigurationRequired", "IssueWithChargerSevere",
        "IssueWithChargerNormal", "IssueWithHome", "IssueWithCar", "RFIDRequired", "RFIDInvalid", "RFIDModuleFailure",
        "DisableIssueWithChargerSevere", "DisableIssueWithHome", "DisableIssueWithCar", "DisableRFID", "EvseStateFault",
        "FactoryResetFinished", "SWUpdateProgress", "ChargingRunningNoOCPP", "DisCharging", "OCPPServiceStarted",
        "OcppNotConfigured", "OCPPServiceStopped", "StandByModeActive", "Invalid"};
    static_assert(sizeof(texts) / sizeof(texts[0]) == 50);
    for (int value = 0; value < 50; ++value)
        EXPECT_STREQ(ToString(static_cast<LedEvents>(value)), texts[value]) << value;
    EXPECT_STREQ(ToString(RFIDNeeded), "RFIDNeeded");
    EXPECT_STREQ(ToString(static_cast<LedEvents>(26)), "RFIDNotNeeded");
    // 50 is the first number after the last event. Numbers without an event give an empty text and
    // not a null pointer.
    for (int value : {50, -1, 1000})
        EXPECT_STREQ(ToString(static_cast<LedEvents>(value)), "") << value;
}

TEST(QuorraSysCtrlLedSettings, SimpleSettingsNeedAllThreeNumbers)
{
    CLedColorSetting color;
    color.Red = 1;
    color.Green = 2;
    color.Blue = 3;
    EXPECT_FALSE(color.Deserialize(QJsonObject{{"Red", 255}, {"Green", 0}}));
    EXPECT_FALSE(color.Deserialize(QJsonObject{{"Red", 255}, {"Green", 0}, {"Blue", "0"}}));
    // Both failed reads brought a valid Red of 255, yet 1, 2 and 3 are still there: the three keys
    // are checked before the first one is stored.
    EXPECT_EQ(QJsonObject(color), (QJsonObject{{"Red", 1}, {"Green", 2}, {"Blue", 3}}));
    // Only the JSON type is checked, not the range, so -4 is taken as it is. 2.5 is a number too
    // and passes, but it is not whole and becomes 0.
    EXPECT_TRUE(color.Deserialize(QJsonObject{{"Red", 255}, {"Green", -4}, {"Blue", 2.5}}));
    EXPECT_EQ(QJsonObject(color), (QJsonObject{{"Red", 255}, {"Green", -4}, {"Blue", 0}}));

    CLedBlinkSetting blink;
    EXPECT_TRUE(blink.Deserialize(QJsonObject{{"onTime", 500}, {"offTime", 250}, {"BlinkCount", 3}}));
    EXPECT_EQ(QJsonObject(blink), (QJsonObject{{"onTime", 500}, {"offTime", 250}, {"BlinkCount", 3}}));
    EXPECT_FALSE(blink.Deserialize(QJsonObject{{"onTime", 1}, {"offTime", 1}}));
    EXPECT_EQ(blink.onTime, 500);

    CLedPulseSetting pulse;
    EXPECT_TRUE(pulse.Deserialize(QJsonObject{{"Period", 2000}, {"Max", 80}, {"Curve", 1}}));
    EXPECT_EQ(QJsonObject(pulse), (QJsonObject{{"Period", 2000}, {"Max", 80}, {"Curve", 1}}));
    // A boolean does not count as a number, so the read fails and the period of 2000 stays.
    EXPECT_FALSE(pulse.Deserialize(QJsonObject{{"Period", true}, {"Max", 1}, {"Curve", 1}}));
    EXPECT_EQ(pulse.Period, 2000);
}

// The table test below looks for the BlinkCount of 5 and the Max of 90 to see that these parts
// were taken.
const QJsonObject kBlink{{"onTime", 100}, {"offTime", 200}, {"BlinkCount", 5}};
const QJsonObject kPulse{{"Period", 1000}, {"Max", 90}, {"Curve", 2}};

// One custom setting to read: its mode, the optional parts it carries and whether the reader
// accepts the two together.
struct CustomCase
{
    const char* name;
    int mode;
    bool blink;
    bool pulse;
    const char* ledArr; // nullptr: no "LedArr"
    bool result;
};

class QuorraSysCtrlLedCustomSetting : public ::testing::TestWithParam<CustomCase>
{
};

// One part decides which modes fit. An LED list comes first: with mode 3 it fails even though a
// pulse is there too. Next comes the pulse, which needs mode 3 even beside a blink part, and then
// the blink part, which needs mode 2. With none of them, modes 0 and 4 pass while 2, 3 and 7 fail.
TEST_P(QuorraSysCtrlLedCustomSetting, ModeMustFitTheParts)
{
    const CustomCase& c = GetParam();
    QJsonObject json{{"Led", 2}, {"Mode", c.mode}, {"Color", QJsonObject{{"Red", 9}, {"Green", 8}, {"Blue", 7}}}};
    if (c.blink)
        json.insert("BlinkSetting", kBlink);
    if (c.pulse)
        json.insert("PulseSetting", kPulse);
    if (c.ledArr)
        json.insert("LedArr", QJsonDocument::fromJson(c.ledArr).array());

    CLedCustomSetting setting;
    setting.LedArr = QStringLiteral("old");
    EXPECT_EQ(setting.Deserialize(json), c.result);
    // Every part given is taken whatever the result.
    EXPECT_EQ(setting.Led, 2);
    // The mode is stored even when it does not fit, so after a false result the record can hold a
    // mode that contradicts its parts.
    EXPECT_EQ(setting.Mode, c.mode);
    EXPECT_EQ(setting.Color.Blue, 7);
    EXPECT_EQ(setting.BlinkSetting.BlinkCount, c.blink ? 5 : 0);
    EXPECT_EQ(setting.PulseSetting.Max, c.pulse ? 90 : 0);
    // The list is kept as compact JSON text, so [1,2] comes back without spaces. Without the key
    // the old text stays.
    EXPECT_EQ(setting.LedArr, c.ledArr ? QString::fromLatin1(c.ledArr) : QStringLiteral("old"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraSysCtrlLedCustomSetting,
    ::testing::Values(CustomCase{"BlinkWithMode2", 2, true, false, nullptr, true},
                      CustomCase{"BlinkWithMode1", 1, true, false, nullptr, false},
                      CustomCase{"NothingWithMode4", 4, false, false, nullptr, true},
                      CustomCase{"NothingWithMode0", 0, false, false, nullptr, true},
                      CustomCase{"NothingWithMode2", 2, false, false, nullptr, false},
                      CustomCase{"NothingWithMode3", 3, false, false, nullptr, false},
                      CustomCase{"NothingWithMode7", 7, false, false, nullptr, false},
                      CustomCase{"PulseWithMode3", 3, false, true, nullptr, true},
                      CustomCase{"PulseWithMode4", 4, false, true, nullptr, false},
                      CustomCase{"BlinkAndPulseWithMode3", 3, true, true, nullptr, true},
                      CustomCase{"BlinkAndPulseWithMode2", 2, true, true, nullptr, false},
                      CustomCase{"EmptyLedListWithMode7", 7, false, false, "[]", true},
                      CustomCase{"LedListWithMode5", 5, false, false, "[1,2]", true},
                      CustomCase{"LedListWithMode8", 8, false, false, "[1,2]", true},
                      CustomCase{"LedListWithMode9", 9, false, false, "[1,2]", false},
                      CustomCase{"LedListAndPulseWithMode3", 3, false, true, "[1,2]", false}),
    [](const ::testing::TestParamInfo<CustomCase>& info) { return std::string(info.param.name); });

// Led, Mode and Color must be there with the right type, or nothing is taken. The content of the
// colour object is a separate matter and does not decide the result.
TEST(QuorraSysCtrlLedCustomSettingRead, MandatoryKeysAndTheColourResult)
{
    CLedCustomSetting setting;
    setting.Led = 4;
    EXPECT_FALSE(setting.Deserialize(QJsonObject{{"Led", 1}, {"Mode", 4}}));
    EXPECT_FALSE(setting.Deserialize(QJsonObject{{"Led", "1"}, {"Mode", 4}, {"Color", QJsonObject()}}));
    EXPECT_FALSE(setting.Deserialize(QJsonObject{{"Led", 1}, {"Mode", 4}, {"Color", QJsonArray()}}));
    // Two of the failed reads had a valid Led of 1, but the old 4 is untouched.
    EXPECT_EQ(setting.Led, 4);

    // An incomplete colour does not count against the result and keeps the old colour.
    setting.Color.Green = 44;
    EXPECT_TRUE(setting.Deserialize(QJsonObject{{"Led", 1}, {"Mode", 4}, {"Color", QJsonObject{{"Red", 1}, {"Blue", 3}}}}));
    EXPECT_EQ(setting.Color.Green, 44);
    // Red was given as 1 but is not taken alone; the colour changes with its three numbers
    // together or not at all.
    EXPECT_EQ(setting.Color.Red, 0);

    // Optional parts that are not objects or arrays count as absent.
    EXPECT_TRUE(setting.Deserialize(QJsonObject{{"Led", 1}, {"Mode", 4}, {"Color", QJsonObject()},
                                                {"BlinkSetting", 5}, {"PulseSetting", "x"}, {"LedArr", "[1]"}}));
}

TEST(QuorraSysCtrlLedCustomSettingRead, WrittenFormLeavesOutTheReadOnlyParts)
{
    CLedCustomSetting setting;
    setting.Led = 3;
    setting.Mode = 3;
    setting.Color.Red = 10;
    setting.BlinkSetting.onTime = 300;
    setting.PulseSetting.Curve = 1;
    setting.AnimationNu = 6;
    setting.LedIdx = 2;
    setting.LedArr = QStringLiteral("[1]");
    const QJsonObject json = setting;
    // QJsonObject returns its keys sorted, so the expected list is alphabetical.
    EXPECT_EQ(json.keys(), (QStringList{"BlinkSetting", "Color", "Led", "Mode", "PulseSetting"}));
    EXPECT_EQ(json.value("BlinkSetting").toObject(), QJsonObject(setting.BlinkSetting));

    CLedCustomSetting back;
    back.AnimationNu = 9;
    back.LedIdx = 9;
    back.LedArr = QStringLiteral("[7]");
    // The writer always writes blink and pulse, so the pulse rule decides.
    EXPECT_TRUE(back.Deserialize(json));
    // The JSON has neither of these two keys, and still the read sets both from 9 to 0. The list
    // text behaves differently and survives a missing key.
    EXPECT_EQ(back.AnimationNu, 0);
    EXPECT_EQ(back.LedIdx, 0);
    EXPECT_EQ(back.LedArr, QStringLiteral("[7]"));
    EXPECT_EQ(QJsonObject(back), json);
    // The written form carries a pulse part even if nobody set one, so a record with mode 2 is
    // refused when it is read back, as in the case BlinkAndPulseWithMode2.
    setting.Mode = 2;
    EXPECT_FALSE(back.Deserialize(setting));
}

TEST(QuorraSysCtrlLedPriorityInfo, StoresItsArgumentsInOrder)
{
    // The two numbers differ, so swapped arguments would show. 4000000000 is above 2147483647, the
    // largest signed 32-bit value, and must come through unchanged.
    const CLedPriorityInfo info(RFIDNotNeeded, true, 7u, 4000000000u);
    EXPECT_EQ(info.event, RFIDNotNeeded);
    EXPECT_TRUE(info.flag);
    EXPECT_EQ(info.first, 7u);
    EXPECT_EQ(info.second, 4000000000u);
}

} // namespace
