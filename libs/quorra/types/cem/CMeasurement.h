#pragma once
// Measurements of the external consumption meter at the grid connection point, as the
// energy manager publishes them.

#include <QString>

class QJsonObject;

namespace CEM {
struct CEnergyMeterMeasurement;
}

namespace CEM::SharedData::ExternalConsumptionMeter {

class CMeasurement
{
public:
    static const char* const ENERGY_IMPORTED_KEY;
    static const char* const ENERGY_EXPORTED_KEY;
    static const char* const FREQUENCY_KEY;
    static const char* const L1_KEY;
    static const char* const L2_KEY;
    static const char* const L3_KEY;
    static const char* const VOLTAGE_KEY;
    static const char* const CURRENT_KEY;
    static const char* const POWER_KEY;

    struct Phase
    {
        double voltageInVolts = 0.0;
        double powerInWatts = 0.0;
        double currentInAmperes = 0.0;
    };

    double energyImportedInKilowattHours = 0.0;
    double energyExportedInKilowattHours = 0.0;
    double frequencyInHertz = 0.0;
    Phase L1;
    Phase L2;
    Phase L3;

    QJsonObject SerializeToJsonObject() const;
    QString SerializeToString() const;
    // 0 read, 1 a key is missing (a failing phase keeps the totals and earlier phases read).
    int DeserializeFromJsonObject(const QJsonObject& json);
    // As above, and 3 when the text is not a JSON object.
    int DeserializeFromString(const QString& text);
    void DeserializeFromStruct(CEM::CEnergyMeterMeasurement measurement);
    // Reads one phase named by one of L1_KEY, L2_KEY, L3_KEY; 0, 1 or 2 (unknown phase key).
    int deserializePhase(const QJsonObject& phase, const char* phaseKey);
};

} // namespace CEM::SharedData::ExternalConsumptionMeter
