#pragma once
// Records of the charging road that the co-processor daemon publishes on its iCAN interface,
// each as one JSON object in a string property or signal argument.
//
// Rules every record of iCan::data follows (also those of PowerBoardRecords.h):
// - the field name is the JSON key, case included; a writer puts every field, always;
// - int fields travel as integral JSON numbers, double fields as numbers, bool as true/false;
// - Deserialize is all-or-nothing: every key present with its JSON type (number or boolean),
//   else false and the record is unchanged; unknown keys are ignored; an int field whose
//   number is not a whole number within the int range reads as 0 (the read still succeeds);
// - ToString is the indented JSON document with sorted keys. There is no text reader:
//   parse the text, check it is an object, pass the object.
// Daemons that compose these texts without the record must use exactly these keys and forms.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace iCan::data {

// Charging state of the power board: property propjIcanStateCharging, signal
// sigjIcanStateCharging. Text (flat object, fifteen keys):
//   {"ActualPhaseTerminals":3,"ChargeLock":false,"DetectStateCarCable":true,"Grid_Hz":50,
//    "PhaseDetected_L1":1,"PhaseDetected_L2":1,"PhaseDetected_L3":1,"PhaseSwitchingMode":false,
//    "Reason_CutOff":0,"Reason_Derating":0,"State_EVSE":2,"State_GroundMonitor":true,
//    "State_PE_Grid":true,"State_System":4,"VehicleCableCurrent":32}
class CICanStateCharging
{
public:
    int State_System = 0;
    int Reason_CutOff = 0;
    int Reason_Derating = 0;
    bool State_PE_Grid = false;
    int Grid_Hz = 0;
    int State_EVSE = 0;
    bool State_GroundMonitor = false;
    bool DetectStateCarCable = false;
    int PhaseDetected_L1 = 0; // 0 = not detected
    int PhaseDetected_L2 = 0;
    int PhaseDetected_L3 = 0;
    int VehicleCableCurrent = 0;
    bool ChargeLock = false;
    int ActualPhaseTerminals = 0;
    bool PhaseSwitchingMode = false;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
    QString ToString() const;
};

// Cable data: property propjIcanCable. Text (nested, all numbers):
//   {"CarCable":{"CurrentLimitFP_CarCable":20},
//    "GridCable":{"CurrentSelection":16,"NetSelection":7,"NumPhaseTerminals":3,"PPSDomain":0}}
// CurrentSelection and NetSelection carry the values of ICanEnums.h; the reader takes any
// number unchanged.
class CICanCable
{
public:
    int CurrentLimitFP_CarCable = 0; // in "CarCable"
    int CurrentSelection = 0;        // in "GridCable", amperes
    int NetSelection = 0;            // in "GridCable", PhaseTypeSelected
    int NumPhaseTerminals = 0;       // in "GridCable"
    int PPSDomain = 0;               // in "GridCable"

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
    QString ToString() const;
};

// Current limits in amperes: property propjIcanCurrentLimit, signal
// sigjIcanCurrentLimitChanged. Text (flat object):
//   {"CarCableLimit":20,"HWLimit":32,"LimitL1":16,"LimitL2":16,"LimitL3":16,
//    "SystemLimit":16,"UserSettingLimit":16}
class CICanCurrentLimit
{
public:
    int HWLimit = 0;
    int CarCableLimit = 0;
    int UserSettingLimit = 0;
    int SystemLimit = 0;
    double LimitL1 = 0;
    double LimitL2 = 0;
    double LimitL3 = 0;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
    // Integers equal and each phase limit closer than the machine epsilon (used to tell a
    // change of the published limit).
    bool operator==(const CICanCurrentLimit& other) const;
    bool operator!=(const CICanCurrentLimit& other) const { return !(*this == other); }
};

// Measurement of one phase: {"Ampere":16.1,"Power":3700,"Volts":230.2}. The co-processor
// daemon adds "Frequency" to the object of "L1"; readers here ignore it.
class ElCurrenMeasurement
{
public:
    double Ampere = 0; // 0 to 30000, else read as 0
    double Power = 0;  // -15000000 to 15000000, else read as 0
    double Volts = 0;

    operator QJsonValue const() const;
    // Per key, not all-or-nothing: each key holding a number is stored (an out-of-range
    // current or power as 0.0); true only when all three held numbers.
    static bool FromJSON(const QJsonObject& json, ElCurrenMeasurement& out);
};

// Measurements of the three phases: property propjIcanEnergy, signal sigjIcanCurrentChanged.
// Text: {"L1":{"Ampere":..,"Frequency":50,"Power":..,"Volts":..},"L2":{...},"L3":{...}}
class ElCurrenMeasurements
{
public:
    ElCurrenMeasurement L1;
    ElCurrenMeasurement L2;
    ElCurrenMeasurement L3;

    operator QJsonObject const() const;
    // False without a change when a phase key is missing; otherwise reads every phase (a
    // failed phase keeps what it stored) and is true only when all three read.
    static bool FromJSON(const QJsonObject& json, ElCurrenMeasurements& out);
    QString ToString() const;
};

} // namespace iCan::data
