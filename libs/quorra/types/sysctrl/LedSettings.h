#pragma once
// The LED event codes sent to the system controller's LED controller, and its JSON records
// of an LED setting (colour, blink, pulse and the complete setting of one LED command).

#include <QString>

class QJsonObject;

namespace sysCtrl {
namespace led {
namespace data {

// The values are the numbers on the bus.
enum LedEvents : int {
    ChargingAvailable = 0,
    ChargingConnecting = 1,
    ChargingAwaitingAuthorization = 2,
    ChargingRunning = 3,
    ChargingComplete = 4,
    ChargingPause = 5,
    ChargingError = 6,
    RFIDNeeded = 7,
    RFIDChecking = 8,
    RFIDCheckOk = 9,
    RFIDCheckNok = 10,
    NetworkConnected = 11,
    NetworkConnecting = 12,
    NetworkDisconnected = 13,
    CloudConnected = 14,
    CloudDisconnected = 15,
    SafeState = 16,
    ErrorState = 17,
    GeneralError = 18,
    DiagnosticActive = 19,
    FactoryResetOngoing = 20,
    SWUpdateProgress = 21,
    SWUpdateAvailable = 22,
    DefaultStateFault = 23,
    FatalStateFault = 24,
    CriticalStateFault = 25,
    RFIDNotNeeded = 26,
    OcppConfiguredButDisconnected = 27,
    ConfigurationRequired = 28,
    IssueWithChargerSevere = 29,
    IssueWithChargerNormal = 30,
    IssueWithHome = 31,
    IssueWithCar = 32,
    RFIDRequired = 33,
    RFIDInvalid = 34,
    RFIDModuleFailure = 35,
    DisableIssueWithChargerSevere = 36,
    DisableIssueWithHome = 37,
    DisableIssueWithCar = 38,
    DisableRFID = 39,
    EvseStateFault = 40,
    FactoryResetFinished = 41,
    SWUpdateProgressRepeat = 42, // same text as SWUpdateProgress
    ChargingRunningNoOCPP = 43,
    DisCharging = 44,
    OCPPServiceStarted = 45,
    OcppNotConfigured = 46,
    OCPPServiceStopped = 47,
    StandByModeActive = 48,
    Invalid = 49
};

// The event's text; "" for a value outside the table.
const char* ToString(LedEvents event);

class CLedColorSetting
{
public:
    int Red = 0;
    int Green = 0;
    int Blue = 0;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
};

class CLedBlinkSetting
{
public:
    int onTime = 0;
    int offTime = 0;
    int BlinkCount = 0;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
};

class CLedPulseSetting
{
public:
    int Period = 0;
    int Max = 0;
    int Curve = 0;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
};

class CLedCustomSetting
{
public:
    int Led = 0;
    int Mode = 0;
    CLedColorSetting Color;
    CLedBlinkSetting BlinkSetting;
    CLedPulseSetting PulseSetting;
    int AnimationNu = 0; // read only, never written
    int LedIdx = 0; // read only, never written
    QString LedArr; // compact JSON text of the LED array; read only, never written

    operator QJsonObject const() const;
    // Takes every part it finds; false when the mode does not fit the parts given.
    bool Deserialize(const QJsonObject& json);
};

class CLedPriorityInfo
{
public:
    CLedPriorityInfo(LedEvents event, bool flag, unsigned int first, unsigned int second)
        : event(event), flag(flag), first(first), second(second)
    {
    }

    LedEvents event;
    bool flag;
    quint32 first;
    quint32 second;
};

} // namespace data
} // namespace led
} // namespace sysCtrl
