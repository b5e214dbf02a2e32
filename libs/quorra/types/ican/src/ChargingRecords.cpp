#include "types/ican/ChargingRecords.h"

#include "FieldTable.h"

#include <cmath>

namespace iCan::data {

using namespace fields;

namespace {
using SC = CICanStateCharging;
const auto kStateChargingFields = makeTable<SC>({
    intField("State_System", &SC::State_System),
    intField("Reason_CutOff", &SC::Reason_CutOff),
    intField("Reason_Derating", &SC::Reason_Derating),
    boolField("State_PE_Grid", &SC::State_PE_Grid),
    intField("Grid_Hz", &SC::Grid_Hz),
    intField("State_EVSE", &SC::State_EVSE),
    boolField("State_GroundMonitor", &SC::State_GroundMonitor),
    boolField("DetectStateCarCable", &SC::DetectStateCarCable),
    intField("PhaseDetected_L1", &SC::PhaseDetected_L1),
    intField("PhaseDetected_L2", &SC::PhaseDetected_L2),
    intField("PhaseDetected_L3", &SC::PhaseDetected_L3),
    intField("VehicleCableCurrent", &SC::VehicleCableCurrent),
    boolField("ChargeLock", &SC::ChargeLock),
    intField("ActualPhaseTerminals", &SC::ActualPhaseTerminals),
    boolField("PhaseSwitchingMode", &SC::PhaseSwitchingMode),
});

using CL = CICanCurrentLimit;
const auto kCurrentLimitFields = makeTable<CL>({
    intField("HWLimit", &CL::HWLimit),
    intField("CarCableLimit", &CL::CarCableLimit),
    intField("UserSettingLimit", &CL::UserSettingLimit),
    intField("SystemLimit", &CL::SystemLimit),
    doubleField("LimitL1", &CL::LimitL1),
    doubleField("LimitL2", &CL::LimitL2),
    doubleField("LimitL3", &CL::LimitL3),
});

using CC = CICanCable;
const auto kCarCableFields = makeTable<CC>({
    intField("CurrentLimitFP_CarCable", &CC::CurrentLimitFP_CarCable),
});
const auto kGridCableFields = makeTable<CC>({
    intField("CurrentSelection", &CC::CurrentSelection),
    intField("NetSelection", &CC::NetSelection),
    intField("NumPhaseTerminals", &CC::NumPhaseTerminals),
    intField("PPSDomain", &CC::PPSDomain),
});

const QLatin1String kCarCable("CarCable");
const QLatin1String kGridCable("GridCable");
const QLatin1String kL1("L1");
const QLatin1String kL2("L2");
const QLatin1String kL3("L3");

using EM = ElCurrenMeasurement;
const auto kMeasurementFields = makeTable<EM>({
    doubleField("Ampere", &EM::Ampere),
    doubleField("Power", &EM::Power),
    doubleField("Volts", &EM::Volts),
});

// Stores a number of the measurement, 0.0 when it lies outside [low, high]; false (field
// unchanged) when the value is no number.
bool storeBounded(const QCborValue& v, double low, double high, double& field)
{
    if (!kMeasurementFields.isNumber(v))
        return false;
    const double d = v.toDouble();
    field = (d >= low && d <= high) ? d : 0.0;
    return true;
}
} // namespace

CICanStateCharging::operator QJsonObject const() const
{
    return kStateChargingFields.object(*this);
}

bool CICanStateCharging::Deserialize(const QJsonObject& json)
{
    return kStateChargingFields.read(json, *this);
}

QString CICanStateCharging::ToString() const
{
    return indentedText(*this);
}

CICanCable::operator QJsonObject const() const
{
    QJsonObject o;
    o.insert(kCarCable, kCarCableFields.object(*this));
    o.insert(kGridCable, kGridCableFields.object(*this));
    return o;
}

bool CICanCable::Deserialize(const QJsonObject& json)
{
    // Read into a copy so that a failure in the second object leaves this record untouched.
    CICanCable next = *this;
    if (!kCarCableFields.read(json.value(kCarCable).toObject(), next)
        || !kGridCableFields.read(json.value(kGridCable).toObject(), next))
        return false;
    *this = next;
    return true;
}

QString CICanCable::ToString() const
{
    return indentedText(*this);
}

CICanCurrentLimit::operator QJsonObject const() const
{
    return kCurrentLimitFields.object(*this);
}

bool CICanCurrentLimit::Deserialize(const QJsonObject& json)
{
    return kCurrentLimitFields.read(json, *this);
}

bool CICanCurrentLimit::operator==(const CICanCurrentLimit& other) const
{
    constexpr double epsilon = 2.220446049250313e-16;
    return HWLimit == other.HWLimit && CarCableLimit == other.CarCableLimit
        && UserSettingLimit == other.UserSettingLimit && SystemLimit == other.SystemLimit
        && std::fabs(LimitL1 - other.LimitL1) < epsilon && std::fabs(LimitL2 - other.LimitL2) < epsilon
        && std::fabs(LimitL3 - other.LimitL3) < epsilon;
}

ElCurrenMeasurement::operator QJsonValue const() const
{
    return kMeasurementFields.object(*this);
}

bool ElCurrenMeasurement::FromJSON(const QJsonObject& json, ElCurrenMeasurement& out)
{
    // Each key on its own: whatever held a number is stored, even when another key fails.
    QCborValue values[3]; // Ampere, Power, Volts
    kMeasurementFields.collect(json, values);
    bool ok = storeBounded(values[0], 0, 30000, out.Ampere);
    ok = storeBounded(values[1], -15000000, 15000000, out.Power) && ok;
    ok = storeBounded(values[2], -HUGE_VAL, HUGE_VAL, out.Volts) && ok;
    return ok;
}

ElCurrenMeasurements::operator QJsonObject const() const
{
    QJsonObject o;
    o.insert(kL1, QJsonValue(L1));
    o.insert(kL2, QJsonValue(L2));
    o.insert(kL3, QJsonValue(L3));
    return o;
}

bool ElCurrenMeasurements::FromJSON(const QJsonObject& json, ElCurrenMeasurements& out)
{
    const auto l1 = json.constFind(kL1);
    const auto l2 = json.constFind(kL2);
    const auto l3 = json.constFind(kL3);
    if (l1 == json.constEnd() || l2 == json.constEnd() || l3 == json.constEnd())
        return false;
    // Every phase is read even after a failed one.
    bool ok = ElCurrenMeasurement::FromJSON(l1.value().toObject(), out.L1);
    ok = ElCurrenMeasurement::FromJSON(l2.value().toObject(), out.L2) && ok;
    ok = ElCurrenMeasurement::FromJSON(l3.value().toObject(), out.L3) && ok;
    return ok;
}

QString ElCurrenMeasurements::ToString() const
{
    return indentedText(*this);
}

} // namespace iCan::data
