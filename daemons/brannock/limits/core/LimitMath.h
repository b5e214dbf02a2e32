#pragma once
// The phases in order, the voltage of power conversions, and conversions of doubles that
// come from other daemons: NaN is no value, and an integer never wraps around.

#include "core/limits/CurrentLimit.h"

#include <cmath>
#include <limits>
#include <optional>

class iDatabase;

namespace V2G {

// The phases in use, else the phase terminals, else three.
int phasesInUse(const iDatabase& database);

inline constexpr PhaseLimit::Phase kPhases[] = {PhaseLimit::Phase::L1, PhaseLimit::Phase::L2, PhaseLimit::Phase::L3};
// Power and current are converted at this voltage per phase.
inline constexpr double kVoltage = 230.0;

inline std::optional<double> present(const std::optional<double>& value)
{
    return value && !std::isnan(*value) ? value : std::nullopt;
}

inline double finiteOr(double value, double fallback)
{
    return std::isnan(value) ? fallback : value;
}

// Drops the fraction and clamps to the int range; NaN gives the fallback.
inline int saturatingInt(double value, int fallback)
{
    if (std::isnan(value))
        return fallback;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace V2G
