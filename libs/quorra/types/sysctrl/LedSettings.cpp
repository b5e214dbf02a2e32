#include "types/sysctrl/LedSettings.h"

#include "types/JsonChecks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sysCtrl {
namespace led {
namespace data {

using quorra::json::hasTypes;

namespace {
struct LedEventText
{
    LedEvents event;
    const char* text;
};

const LedEventText kLedEventTexts[] = {
    {ChargingAvailable, "ChargingAvailable"},
    {ChargingConnecting, "ChargingConnecting"},
    {ChargingAwaitingAuthorization, "ChargingAwaitingAuthorization"},
    {ChargingRunning, "ChargingRunning"},
    {ChargingComplete, "ChargingComplete"},
    {ChargingPause, "ChargingPause"},
    {ChargingError, "ChargingError"},
    {RFIDNeeded, "RFIDNeeded"},
    {RFIDChecking, "RFIDChecking"},
    {RFIDCheckOk, "RFIDCheckOk"},
    {RFIDCheckNok, "RFIDCheckNok"},
    {NetworkConnected, "NetworkConnected"},
    {NetworkConnecting, "NetworkConnecting"},
    {NetworkDisconnected, "NetworkDisconnected"},
    {CloudConnected, "CloudConnected"},
    {CloudDisconnected, "CloudDisconnected"},
    {SafeState, "SafeState"},
    {ErrorState, "ErrorState"},
    {GeneralError, "GeneralError"},
    {DiagnosticActive, "DiagnosticActive"},
    {FactoryResetOngoing, "FactoryResetOngoing"},
    {SWUpdateProgress, "SWUpdateProgress"},
    {SWUpdateAvailable, "SWUpdateAvailable"},
    {DefaultStateFault, "DefaultStateFault"},
    {FatalStateFault, "FatalStateFault"},
    {CriticalStateFault, "CriticalStateFault"},
    {RFIDNotNeeded, "RFIDNotNeeded"},
    {OcppConfiguredButDisconnected, "OcppConfiguredButDisconnected"},
    {ConfigurationRequired, "ConfigurationRequired"},
    {IssueWithChargerSevere, "IssueWithChargerSevere"},
    {IssueWithChargerNormal, "IssueWithChargerNormal"},
    {IssueWithHome, "IssueWithHome"},
    {IssueWithCar, "IssueWithCar"},
    {RFIDRequired, "RFIDRequired"},
    {RFIDInvalid, "RFIDInvalid"},
    {RFIDModuleFailure, "RFIDModuleFailure"},
    {DisableIssueWithChargerSevere, "DisableIssueWithChargerSevere"},
    {DisableIssueWithHome, "DisableIssueWithHome"},
    {DisableIssueWithCar, "DisableIssueWithCar"},
    {DisableRFID, "DisableRFID"},
    {EvseStateFault, "EvseStateFault"},
    {FactoryResetFinished, "FactoryResetFinished"},
    {SWUpdateProgressRepeat, "SWUpdateProgress"},
    {ChargingRunningNoOCPP, "ChargingRunningNoOCPP"},
    {DisCharging, "DisCharging"},
    {OCPPServiceStarted, "OCPPServiceStarted"},
    {OcppNotConfigured, "OcppNotConfigured"},
    {OCPPServiceStopped, "OCPPServiceStopped"},
    {StandByModeActive, "StandByModeActive"},
    {Invalid, "Invalid"},
};

// The three integers of a colour, blink or pulse setting: all present as numbers, or nothing.
bool readThreeInts(const QJsonObject& json, const char* const (&keys)[3], int* const (&fields)[3])
{
    if (!hasTypes(json, {{keys[0], QJsonValue::Double}, {keys[1], QJsonValue::Double}, {keys[2], QJsonValue::Double}}))
        return false;
    for (int i = 0; i < 3; ++i)
        *fields[i] = json.value(QLatin1String(keys[i])).toInt(0);
    return true;
}

bool isPlainMode(int mode)
{
    return mode == 0 || mode == 1 || mode == 4 || mode == 5 || mode == 6;
}

bool isLedListMode(int mode)
{
    return mode >= 5 && mode <= 8;
}
} // namespace

const char* ToString(LedEvents event)
{
    for (const LedEventText& entry : kLedEventTexts) {
        if (entry.event == event)
            return entry.text;
    }
    return "";
}

CLedColorSetting::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("Red"), Red}, {QLatin1String("Green"), Green}, {QLatin1String("Blue"), Blue}};
}

bool CLedColorSetting::Deserialize(const QJsonObject& json)
{
    return readThreeInts(json, {"Red", "Green", "Blue"}, {&Red, &Green, &Blue});
}

CLedBlinkSetting::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("onTime"), onTime},
                       {QLatin1String("offTime"), offTime},
                       {QLatin1String("BlinkCount"), BlinkCount}};
}

bool CLedBlinkSetting::Deserialize(const QJsonObject& json)
{
    return readThreeInts(json, {"onTime", "offTime", "BlinkCount"}, {&onTime, &offTime, &BlinkCount});
}

CLedPulseSetting::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("Period"), Period}, {QLatin1String("Max"), Max}, {QLatin1String("Curve"), Curve}};
}

bool CLedPulseSetting::Deserialize(const QJsonObject& json)
{
    return readThreeInts(json, {"Period", "Max", "Curve"}, {&Period, &Max, &Curve});
}

CLedCustomSetting::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("Led"), Led},
                       {QLatin1String("Mode"), Mode},
                       {QLatin1String("Color"), QJsonObject(Color)},
                       {QLatin1String("BlinkSetting"), QJsonObject(BlinkSetting)},
                       {QLatin1String("PulseSetting"), QJsonObject(PulseSetting)}};
}

bool CLedCustomSetting::Deserialize(const QJsonObject& json)
{
    if (!hasTypes(json, {{"Led", QJsonValue::Double}, {"Mode", QJsonValue::Double}, {"Color", QJsonValue::Object}}))
        return false;

    Led = json.value(QLatin1String("Led")).toInt(0);
    Mode = json.value(QLatin1String("Mode")).toInt(0);
    AnimationNu = json.value(QLatin1String("AnimationNu")).toInt(0);
    LedIdx = json.value(QLatin1String("LedIdx")).toInt(0);
    // The colour's own result does not count: an incomplete colour keeps the old one.
    Color.Deserialize(json.value(QLatin1String("Color")).toObject());

    // Which parts a mode needs: later parts decide over earlier ones.
    bool result;
    const QJsonValue blink = json.value(QLatin1String("BlinkSetting"));
    if (blink.isObject())
        result = BlinkSetting.Deserialize(blink.toObject()) && Mode == 2;
    else
        result = isPlainMode(Mode);

    const QJsonValue pulse = json.value(QLatin1String("PulseSetting"));
    if (pulse.isObject())
        result = PulseSetting.Deserialize(pulse.toObject()) && Mode == 3;

    const QJsonValue ledList = json.value(QLatin1String("LedArr"));
    if (ledList.isArray()) {
        LedArr = QString::fromUtf8(QJsonDocument(ledList.toArray()).toJson(QJsonDocument::Compact));
        result = !LedArr.isEmpty() && isLedListMode(Mode);
    }
    return result;
}

} // namespace data
} // namespace led
} // namespace sysCtrl
