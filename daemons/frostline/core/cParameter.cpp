#include "core/cParameter.h"

#include <cmath>
#include <limits>

cParameter::cParameter(Source deratingFactor, Source thresholdTemperature, Source samplingInterval)
    : m_deratingFactor(std::move(deratingFactor))
    , m_thresholdTemperature(std::move(thresholdTemperature))
    , m_samplingInterval(std::move(samplingInterval))
{
}

double cParameter::getDeratingFactor()
{
    return m_deratingFactor();
}

double cParameter::getThresholdTemperature()
{
    return m_thresholdTemperature();
}

unsigned int cParameter::getSamplingInterval()
{
    // Any double a bus client writes must convert defined: NaN and negatives give 0, values
    // beyond the unsigned range its maximum.
    const double seconds = m_samplingInterval();
    if (!(seconds > 0.0))
        return 0;
    if (seconds >= double(std::numeric_limits<unsigned int>::max()))
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(seconds);
}
