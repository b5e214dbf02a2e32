#include "types/cem/CMeasurement.h"

#include "types/cem/CEnergyMeterMeasurement.h"
#include "types/cem/MeterJsonText.h"

#include <QDebug>
#include <QJsonObject>

#include <cstring>

namespace CEM::SharedData::ExternalConsumptionMeter {

using namespace detail;

const char* const CMeasurement::ENERGY_IMPORTED_KEY = "energyImportedInKilowattHours";
const char* const CMeasurement::ENERGY_EXPORTED_KEY = "energyExportedInKilowattHours";
const char* const CMeasurement::FREQUENCY_KEY = "frequencyInHertz";
const char* const CMeasurement::L1_KEY = "phase1";
const char* const CMeasurement::L2_KEY = "phase2";
const char* const CMeasurement::L3_KEY = "phase3";
const char* const CMeasurement::VOLTAGE_KEY = "voltageInVolts";
const char* const CMeasurement::CURRENT_KEY = "currentInAmperes";
const char* const CMeasurement::POWER_KEY = "powerInWatts";

namespace {
QJsonObject phaseObject(const CMeasurement::Phase& phase)
{
    return QJsonObject{{QLatin1String(CMeasurement::VOLTAGE_KEY), phase.voltageInVolts},
                       {QLatin1String(CMeasurement::CURRENT_KEY), phase.currentInAmperes},
                       {QLatin1String(CMeasurement::POWER_KEY), phase.powerInWatts}};
}
} // namespace

QJsonObject CMeasurement::SerializeToJsonObject() const
{
    return QJsonObject{{QLatin1String(ENERGY_IMPORTED_KEY), energyImportedInKilowattHours},
                       {QLatin1String(ENERGY_EXPORTED_KEY), energyExportedInKilowattHours},
                       {QLatin1String(FREQUENCY_KEY), frequencyInHertz},
                       {QLatin1String(L1_KEY), phaseObject(L1)},
                       {QLatin1String(L2_KEY), phaseObject(L2)},
                       {QLatin1String(L3_KEY), phaseObject(L3)}};
}

QString CMeasurement::SerializeToString() const
{
    return indentedText(SerializeToJsonObject());
}

int CMeasurement::DeserializeFromJsonObject(const QJsonObject& json)
{
    for (const char* key : {ENERGY_IMPORTED_KEY, ENERGY_EXPORTED_KEY, FREQUENCY_KEY, L1_KEY, L2_KEY, L3_KEY}) {
        if (!json.contains(QLatin1String(key))) {
            qWarning() << "[CCemExternalConsumptionMeterData] Json is invalid! Json key in CMeasurement is missing!";
            return ResultKeyMissing;
        }
    }
    energyImportedInKilowattHours = json.value(QLatin1String(ENERGY_IMPORTED_KEY)).toDouble();
    energyExportedInKilowattHours = json.value(QLatin1String(ENERGY_EXPORTED_KEY)).toDouble();
    frequencyInHertz = json.value(QLatin1String(FREQUENCY_KEY)).toDouble();
    for (const char* key : {L1_KEY, L2_KEY, L3_KEY}) {
        const int result = deserializePhase(json.value(QLatin1String(key)).toObject(), key);
        if (result != ResultOk)
            return result;
    }
    return ResultOk;
}

int CMeasurement::DeserializeFromString(const QString& text)
{
    QJsonObject json;
    if (!objectFromText(text, json))
        return ResultNoObject;
    return DeserializeFromJsonObject(json);
}

void CMeasurement::DeserializeFromStruct(CEM::CEnergyMeterMeasurement measurement)
{
    energyImportedInKilowattHours = measurement.energyImportedInKilowattHours;
    energyExportedInKilowattHours = measurement.energyExportedInKilowattHours;
    frequencyInHertz = measurement.frequencyInHertz;
    L1 = {measurement.voltageL1InVolts, measurement.powerL1InWatts, measurement.currentL1InAmperes};
    L2 = {measurement.voltageL2InVolts, measurement.powerL2InWatts, measurement.currentL2InAmperes};
    L3 = {measurement.voltageL3InVolts, measurement.powerL3InWatts, measurement.currentL3InAmperes};
}

int CMeasurement::deserializePhase(const QJsonObject& phase, const char* phaseKey)
{
    if (!phase.contains(QLatin1String(VOLTAGE_KEY)) || !phase.contains(QLatin1String(CURRENT_KEY))
        || !phase.contains(QLatin1String(POWER_KEY))) {
        qWarning() << "[CCemExternalConsumptionMeterData] Json key in " << phaseKey << " missing!";
        return ResultKeyMissing;
    }
    // Compared by text, so that a caller's own copy of a key text works as well.
    Phase* target = nullptr;
    if (phaseKey && std::strcmp(phaseKey, L1_KEY) == 0)
        target = &L1;
    else if (phaseKey && std::strcmp(phaseKey, L2_KEY) == 0)
        target = &L2;
    else if (phaseKey && std::strcmp(phaseKey, L3_KEY) == 0)
        target = &L3;
    else
        return ResultUnknownPhase;
    target->voltageInVolts = phase.value(QLatin1String(VOLTAGE_KEY)).toDouble();
    target->currentInAmperes = phase.value(QLatin1String(CURRENT_KEY)).toDouble();
    target->powerInWatts = phase.value(QLatin1String(POWER_KEY)).toDouble();
    return ResultOk;
}

} // namespace CEM::SharedData::ExternalConsumptionMeter
