/*
 * Converts the temperature record to and from a JSON object. One table pairs a key with the member
 * it fills, and the writer and both passes of the reader loop over it, so the two directions share
 * their keys. The integer reduction does not fit the table of doubles and is handled beside it.
 */
#include "types/frostline/CThermoTemperatures.h"

#include "types/JsonChecks.h"

#include <QJsonObject>

namespace FrostLine {
namespace Data {

namespace {
struct TemperatureField
{
    const char* key;
    double CThermoTemperatures::*field;
};

const TemperatureField kTemperatureFields[] = {
    {"ComCPU", &CThermoTemperatures::ComCPU},
    {"PwrMCU", &CThermoTemperatures::PwrMCU},
    {"DevTempSensor", &CThermoTemperatures::DevTempSensor},
    {"DevHumiSensor", &CThermoTemperatures::DevHumiSensor},
    {"HmiBoardTemp", &CThermoTemperatures::HmiBoardTemp},
    {"InputPath", &CThermoTemperatures::InputPath},
    {"OutputPath", &CThermoTemperatures::OutputPath},
    {"Relais", &CThermoTemperatures::Relais},
    {"EMMC", &CThermoTemperatures::EMMC},
    {"EnergyMeter", &CThermoTemperatures::EnergyMeter},
    {"LTE", &CThermoTemperatures::LTE},
};
const QLatin1String kReductionKey("ReductionPercentage");
} // namespace

CThermoTemperatures::operator QJsonObject const() const
{
    QJsonObject json;
    for (const TemperatureField& entry : kTemperatureFields)
        json.insert(QLatin1String(entry.key), this->*entry.field);
    json.insert(kReductionKey, ReductionPercentage);
    return json;
}

bool CThermoTemperatures::Deserialize(const QJsonObject& json)
{
    // This pass only checks. A missing key yields an Undefined value, which is not a double
    // either, so it fails the same test.
    for (const TemperatureField& entry : kTemperatureFields) {
        if (!json.value(QLatin1String(entry.key)).isDouble())
            return false;
    }
    if (!json.value(kReductionKey).isDouble())
        return false;
    // Assignment starts only after the last check, so a false return leaves the record untouched.
    for (const TemperatureField& entry : kTemperatureFields)
        this->*entry.field = json.value(QLatin1String(entry.key)).toDouble(0.0);
    // Truncation toward zero, held to the int range so that no number is undefined to convert.
    ReductionPercentage = quorra::json::truncateClamped<int>(json.value(kReductionKey).toDouble(0.0));
    return true;
}

} // namespace Data
} // namespace FrostLine
