#pragma once
// The measurement record has two writers: the co-processor reader owns the measured members,
// the SECC reader the offered ones. Each stores only its own group in one locked step, so a
// write of one never takes back what the other stored in between.

#include "core/HubRecords.h"

class IMeterValueGroups
{
public:
    virtual ~IMeterValueGroups() = default;
    // Currents, powers, voltages, frequency and time stamp from `measured`; the offered
    // members stay.
    virtual void SetMeasuredValues(const MeterValues& measured) = 0;
    // The three offered currents and the offered power; the rest stays.
    virtual void SetOfferedValues(double offeredCurrent, double offeredPower) = 0;
};
