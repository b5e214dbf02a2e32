#pragma once

#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>

namespace libsmartcharge {

// Checks a profile before it is handed on, and normalises its first schedule: an expired
// profile is refused, a relative one loses its start, a recurring one must bring its start
// and is cut to one recurrence.
class ScheduleValidator
{
public:
    explicit ScheduleValidator(ChargingProfile& profile)
        : m_profile(profile)
    {
    }

    // True when the profile may be used; now is compared in UTC.
    bool ValidateChargingScheule(const QDateTime& now);

private:
    ChargingProfile& m_profile;
};

} // namespace libsmartcharge
