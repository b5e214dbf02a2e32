/*
 * Decides whether a profile can still be used and trims it in place. m_profile refers to the
 * caller's record, so the changes land there; ChargingProfileSource::AddProfile depends on that
 * and writes its text only after this check. Only the first schedule is looked at or changed.
 */
#include "smartcharge/ScheduleValidator.h"

#include <QDebug>

#include <algorithm>

namespace libsmartcharge {

bool ScheduleValidator::ValidateChargingScheule(const QDateTime& now)
{
    if (m_profile.validTo.isValid() && m_profile.validTo < now.toUTC())
        return false;

    switch (m_profile.chargingProfileKind) {
    case ChargingProfileKindEnum::Relative:
        // Without a schedule there is nothing to use it by.
        if (m_profile.chargingSchedule.empty())
            return false;
        // An invalid date is how a missing start is held, and to_json then leaves the key out.
        m_profile.chargingSchedule.front().startSchedule = QDateTime();
        return true;
    case ChargingProfileKindEnum::Recurring: {
        if (m_profile.chargingSchedule.empty())
            return false;
        ChargingSchedule& schedule = m_profile.chargingSchedule.front();
        // Repetitions are counted from the start, so a recurring schedule without one cannot be
        // placed in time.
        if (!schedule.startSchedule.isValid()) {
            qInfo("[CheckScheduleValidity] Recurring profile must have a valid startSchedule");
            return false;
        }
        std::uint32_t recurrence = 0;
        if (m_profile.recurrencyKind == RecurrencyKindEnum::Daily)
            recurrence = kDailyRecurrence;
        else if (m_profile.recurrencyKind == RecurrencyKindEnum::Weekly)
            recurrence = kWeeklyRecurrence;
        else {
            qInfo("[CheckScheduleValidity] Invalid Profile Kind");
            return false;
        }
        // Compared unsigned: a negative duration counts as longer than one recurrence.
        if (schedule.duration && static_cast<std::uint32_t>(*schedule.duration) > recurrence)
            schedule.duration = static_cast<std::int32_t>(recurrence);
        auto& periods = schedule.chargingSchedulePeriod;
        // Removal keeps the remaining periods in their order.
        periods.erase(std::remove_if(periods.begin(), periods.end(),
                                     [&](const ChargingSchedulePeriod& p) {
                                         return p.startPeriod > static_cast<std::int32_t>(recurrence);
                                     }),
                      periods.end());
        return true;
    }
    // An absolute profile passes unchanged once its validTo has been tested.
    default:
        return true;
    }
}

} // namespace libsmartcharge
