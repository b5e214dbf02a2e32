#pragma once
// Records of the power board's configuration and health on the iCAN interface. They follow
// the rules written at the top of ChargingRecords.h (field name = JSON key, every field
// written, all-or-nothing reader with JSON type tests, whole numbers for int fields, indented
// ToString) except where a record says otherwise below.

#include <QJsonObject>
#include <QString>

namespace iCan::data {

// Grid under-voltage supervision: property propjIcanComGridParameter and the argument of
// methSetGridParameter. Text: {"underVoltageErrorTime":..,"underVoltageHealingTime":..,
// "underVoltageLimit":..}, all numbers.
class CICanComGridParameter
{
public:
    int underVoltageLimit = 0;
    int underVoltageErrorTime = 0;
    int underVoltageHealingTime = 0;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
    QString ToString() const;
};

// Grid frequency per phase in hertz: {"Freq_L1":50,"Freq_L2":50,"Freq_L3":50}.
// The reader tests presence only: any value that is not a whole number within the int range
// (a string, a boolean, a fraction) reads as 0.
class CICanPwrFrequency
{
public:
    int Freq_L1 = 0;
    int Freq_L2 = 0;
    int Freq_L3 = 0;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
    QString ToString() const;
};

// Power-board heartbeat: property propjIcanPwrHeartBeat. Text: {"ExtMetering":0..3,
// "HLC_Allowed":bool,"HeartBeat":int,"LockState":0..3,"SelftestState":0..2,
// "SleepRequest":bool,"SocketLockConfigStat":0..2,"State_Reprogramming":bool}.
// The reader gates on presence and types (false, nothing stored); then stores the heartbeat
// and the flags, and each enumerated value only when in its range: an out-of-range value is
// logged, keeps the old field and makes the result false.
class CICanPwrHeartbeat
{
public:
    bool HLC_Allowed = false;
    bool State_Reprogramming = false;
    bool SleepRequest = false;
    int HeartBeat = 0;
    int LockState = 0;            // 0 to 3
    int SocketLockConfigStat = 0; // 0 to 2
    int ExtMetering = 0;          // 0 to 3
    int SelftestState = 0;        // 0 to 2

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
    QString ToString() const;
};

// One-time-programmable parameters: property propjIcanOtpParameters, signal
// sigIcanOtpParameters. Text: {"GM":int,"addExtMetering":bool,"deviceType":int,
// "dipSwitch":bool,"externalLock":bool,"internalMetering":bool,"normRegion":int,
// "rotarySwitch":bool,"socketOutlet":bool}. socketOutletTemp never crosses the bus: not
// written, and a read leaves it as it was.
class CICanPwrOtpParam
{
public:
    int deviceType = 0;
    int normRegion = 0;
    int GM = 0;
    bool addExtMetering = false;
    bool dipSwitch = false;
    bool externalLock = false;
    bool internalMetering = false;
    bool rotarySwitch = false;
    bool socketOutlet = false;
    bool socketOutletTemp = false;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
    QString ToString() const;
};

// Temperatures of the power board: property propjIcanTempChanged, signal
// sigjIcanPwrTempChanged. Text: {"InputPathTemp":..,"InternalMCUTemp":..,"OutputPathTemp":..,
// "RelayPathTemp":..,"SocketOutletTemp":..}, all numbers. No text form.
class CICANTempChanged
{
public:
    double InternalMCUTemp = 0;
    double OutputPathTemp = 0;
    double InputPathTemp = 0;
    double RelayPathTemp = 0;
    double SocketOutletTemp = 0;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
};

} // namespace iCan::data
