#pragma once
// The sampled values of the daemon's meter values: the fiscal meter's signed energy, the
// energy registers, and the configured measurands from the co-processor's latest readings,
// each with its measurand, phase, unit, location and decimal text.

#include "store/StoreTypes.h"

#include "messages/Types.h"
#include "sendal/DateTime.h"

#include <QByteArray>
#include <QList>

namespace metering {

// One numeric active-power sample.
struct PowerSample
{
    double value = 0;
    int measurand = -1;
    int phase = -1;
    int unit = -1;
};

struct PowerSamples
{
    ocpp::type::DateTime timestamp = ocpp::type::DateTime::Invalid();
    QList<PowerSample> samples;
};

// The decimal text of a sampled value: four decimals, trailing zeros and point removed.
QString DecimalText(double value);
// Sets the value's text; a SignedData format becomes Raw.
void setValue(ocpp::type::SampledValue& sampled, double value);

void setSignedEnergyValue(ocpp::type::MeterValue& meterValue, const QByteArray& signedData, int context,
                          const ocpp::type::DateTime& timestamp);
void appendEnergyActiveImportRegister(ocpp::type::MeterValue& meterValue, int context, double energyWh);
void appendEnergyActiveExportRegister(ocpp::type::MeterValue& meterValue, int context, double energyWh);
void appendMeasurandSampledValues(ocpp::type::MeterValue& meterValue, int context, int measurand,
                                  const IcanMeterValues& readings, const V2GStatus& vehicle);
void appendConfiguredMeasurandSampledValues(ocpp::type::MeterValue& meterValue, int context,
                                            const MeasurandPhases& configured, const IcanMeterValues& readings,
                                            const V2GStatus& vehicle);
void appendPowerSamples(PowerSamples& samples, int context, const MeasurandPhases& configured,
                        const IcanMeterValues& readings);

} // namespace metering
