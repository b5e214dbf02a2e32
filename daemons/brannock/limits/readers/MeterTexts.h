#pragma once
// The energy-meter service's texts as the metering needs them: the total energy of an energy
// text and the state of the first meter. No bus here, so they can be fuzzed.

#include <QString>

#include <optional>

namespace V2G {

// The sample of the first phase-0 (total) entry; -1 for an empty, unreadable or invalid text
// or one without a total.
double energyFromMeterJson(const QString& json);
// The "state" of the first object element as a meter-state number; none when the text gives
// no state.
std::optional<int> meterStateFromJson(const QString& json);

} // namespace V2G
