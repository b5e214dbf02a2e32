/*
 * Builds absolute charging profiles in amperes that start at the current UTC time. Both public
 * methods take the same skeleton from localProfile() and add periods to its single schedule.
 * Nothing is stored here: the caller gets the profile by value, and the id is read from the
 * database anew for each one.
 */
#include "limits/core/LocalProfileGenerator.h"

#include "core/store/iDatabase.h"
#include "libCommon/ITimeProvider.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

using namespace libsmartcharge;

namespace {

constexpr int kStackLevel = 10;
constexpr int kStepSeconds = 60;

ChargingSchedulePeriod period(int start, double limit)
{
    ChargingSchedulePeriod p;
    p.startPeriod = start;
    p.limit = limit;
    p.numberPhases = 3;
    return p;
}

} // namespace

LocalProfileGenerator::LocalProfileGenerator(const libCommon::ITimeProvider& clock, iDatabase& database)
    : m_clock(clock), m_database(database)
{
}

// The id is one above the highest in the database, so it collides with no profile counted there.
// The schedule starts without periods; the callers add them.
ChargingProfile LocalProfileGenerator::localProfile() const
{
    ChargingProfile profile;
    profile.id = m_database.getHighestChargingProfileId() + 1;
    profile.chargingProfileKind = ChargingProfileKindEnum::Absolute;
    profile.chargingProfilePurpose = ChargingProfilePurposeEnum::ChargingStationExternalConstraints;
    profile.stackLevel = kStackLevel;
    ChargingSchedule schedule;
    schedule.id = 0;
    schedule.chargingRateUnit = ChargingRateUnitEnum::A;
    schedule.startSchedule = m_clock.getCurrentTime().toUTC();
    profile.chargingSchedule.push_back(schedule);
    return profile;
}

// Step i gives (i + 1) tenths of the hardware limit. At 32 A the step is 3.2 A and the last index
// 9; starting at index 4 gives 16 A first, then five more periods up to 32 A, 360 s in all.
ChargingProfile LocalProfileGenerator::generateRampProfile(int startStepIndex) const
{
    qInfo().noquote() << Q_FUNC_INFO << " startStepIndex =" << startStepIndex;
    ChargingProfile profile = localProfile();
    ChargingSchedule& schedule = profile.chargingSchedule.front();
    const double minimum = m_database.getSystemMinimalCurrentValue();
    const double maximum = m_database.getSysHwCurrLimit();
    // Written as a negation so that NaN takes this branch too.
    if (!(maximum > 0.0)) {
        // No hardware limit to step up to: one minute at the minimal current.
        qWarning().noquote() << "[LocalProfileGenerator] No hardware limit for a ramp:" << maximum;
        schedule.chargingSchedulePeriod.push_back(period(0, minimum));
        schedule.duration = kStepSeconds;
        return profile;
    }
    const double step = maximum * 0.1;
    const int total = static_cast<int>(std::ceil((maximum - step) / step));
    // An index out of range starts at the first or the last step, so at least one period results.
    const int first = std::clamp(startStepIndex, 0, total);
    qInfo().noquote() << "[LocalProfileGenerator] Using startStepIndex:" << first << " of total steps:" << total;
    int startPeriod = 0;
    for (int i = first; i <= total; ++i) {
        // The cap absorbs a last step that would pass the maximum. The raise to the minimum comes
        // later, so the log shows the value before it.
        const double value = std::min(std::fma(double(i), step, step), maximum);
        schedule.chargingSchedulePeriod.push_back(period(startPeriod, std::max(value, minimum)));
        qInfo().noquote() << "[LocalProfileGenerator] Ramp current limit:" << value << " (rebased startPeriod:"
                          << startPeriod << ")";
        startPeriod += kStepSeconds;
    }
    schedule.duration = kStepSeconds * static_cast<int>(schedule.chargingSchedulePeriod.size());
    qInfo().noquote() << "[LocalProfileGenerator] Ramp duration:" << *schedule.duration;
    return profile;
}

// Unlike the ramp, this sets no duration.
ChargingProfile LocalProfileGenerator::generateCurrentLimitProfile(int current) const
{
    ChargingProfile profile = localProfile();
    profile.chargingSchedule.front().chargingSchedulePeriod.push_back(period(0, current));
    return profile;
}
