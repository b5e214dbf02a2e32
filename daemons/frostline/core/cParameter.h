#pragma once
// One group's derating parameters as the actors read them: three sources on the store.

#include <functional>

class iParameter
{
public:
    virtual ~iParameter() = default;
    // Per-cent reduction per degree above the threshold.
    virtual double getDeratingFactor() = 0;
    virtual double getThresholdTemperature() = 0;
    // Whole seconds; a fraction is dropped and a negative value gives 0.
    virtual unsigned int getSamplingInterval() = 0;
};

class cParameter : public iParameter
{
public:
    using Source = std::function<double()>;

    cParameter(Source deratingFactor, Source thresholdTemperature, Source samplingInterval);

    double getDeratingFactor() override;
    double getThresholdTemperature() override;
    unsigned int getSamplingInterval() override;

private:
    Source m_deratingFactor;
    Source m_thresholdTemperature;
    Source m_samplingInterval;
};
