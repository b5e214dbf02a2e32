#pragma once
// Which energy meter the station has, as the OCPP daemons' stores and meter facade name it.

#include <QMetaType>

enum class MeterAvailability : int {
    NoMeter = 0,
    SimpleMeter = 1,
    OcmfMeter = 2,
};

// "No Meter", "Simple Meter (MDI)", "OCMF Meter (Eichrecht)", else "<Unknown Meter Availability>".
const char* MeterAvailabilityText(MeterAvailability availability);

Q_DECLARE_METATYPE(MeterAvailability)
