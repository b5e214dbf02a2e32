#pragma once
// The custom meter value: the active power per phase of the ongoing transaction, sent to the
// CSMS as the vendor DataTransfer "CustomMeterValue". Its record is the meter-value helpers'
// numeric power samples; its text is compact JSON with every object's keys in order.

#include "metering/MeterValueHelpers.h"

#include <QJsonObject>
#include <QString>

using CustomMeterValue = metering::PowerSamples;
using CustomSampledValue = metering::PowerSample;

// {"sampledValue":[{"measurand":..,"phase":..,"unit":..,"value":..}],"timestamp":".."}; a field
// of -1 is left out, an index outside its table is written as "".
QJsonObject CustomMeterValueJson(const CustomMeterValue& value);
QString CustomMeterValueText(const CustomMeterValue& value);
