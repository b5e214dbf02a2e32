#pragma once
// The profiles the daemon makes for itself: the grid-regulation ramp in 10 % steps of the
// hardware limit, one minute each, and a one-period profile of the user's HMI current.

#include "smartcharge/SmartChargingTypes.h"

class iDatabase;

namespace libCommon {
class ITimeProvider;
}

class LocalProfileGenerator
{
public:
    LocalProfileGenerator(const libCommon::ITimeProvider& clock, iDatabase& database);

    libsmartcharge::ChargingProfile generateRampProfile(int startStepIndex) const;
    libsmartcharge::ChargingProfile generateCurrentLimitProfile(int current) const;

private:
    libsmartcharge::ChargingProfile localProfile() const;

    const libCommon::ITimeProvider& m_clock;
    iDatabase& m_database;
};
