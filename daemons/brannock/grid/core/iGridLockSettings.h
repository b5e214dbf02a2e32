#pragma once
// The start-up check values the grid lock reads from the grid-code settings.

#include <cstdint>

namespace V2G {
namespace GridSettings {

class iGridLockSettings
{
public:
    virtual ~iGridLockSettings() = default;
    virtual double getLowerFrequencyStartupCheck() const = 0;
    virtual double getUpperFrequencyStartupCheck() const = 0;
    // Percent of 230 V.
    virtual double getLowerVoltageStartupCheck() const = 0;
    virtual double getUpperVoltageStartupCheck() const = 0;
    // Seconds.
    virtual int32_t getObservationTimeStartupCheck() const = 0;
    virtual bool isStartupFunctionForAllServicesEnabled() const = 0;
    virtual bool isBrandSpecificStartupModeEnabled() const = 0;
};

} // namespace GridSettings
} // namespace V2G
