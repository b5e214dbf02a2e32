#pragma once
// The texts the daemon reads from its peers: the co-processor's temperatures, the energy
// meter's temperature array and the system controller's light details. Free of the bus, so
// the readers and the fuzzer share them.

#include <QString>

namespace iCan::data {
class CICANTempChanged;
}

namespace peertexts {

enum class ICanTemperatures { NotAnObject, Incomplete, Read };

// The power board's five temperatures, all present as numbers, or why not.
ICanTemperatures readICanTemperatures(const QString& json, iCan::data::CICANTempChanged& temperatures);
// Only a broken sensor reports outside this open range.
bool plausibleICanTemperature(double temperature);

// The first element's "sample"; 0.0 when the text holds no array, the array is empty or the
// sample is no number.
double energyMeterTemperature(const QString& json);

// "LevelLux" of the details object: -1.0 with the warning when the text holds no object,
// -1.0 without "LevelLux", 0.0 when it is no number.
double lightLevel(const QString& details);

} // namespace peertexts
