/*
 * Decides whether a charging profile's first schedule gives a limit at a given moment, and when
 * that answer may change. evaluate() checks validity and start, then computeBaseTime() finds the
 * start of the current run and findPeriod() the period in force. The outcome goes into the
 * caller's record; without a limit, the limit and phases there stay as they were, while nextCheck
 * is still written. Limits in watts are turned into amperes at the end.
 */
#include "limits/core/CChargeSchedule.h"

#include "limits/core/LimitMath.h"

#include <QDebug>

#include <cmath>

using namespace libsmartcharge;

namespace {

constexpr qint64 kDay = 86400;
constexpr qint64 kWeek = 604800;

} // namespace

// The start is copied, so a reference start put in by evaluate() ends with this object. The
// schedule is a reference into the profile, which must outlive this object.
CChargeSchedule::CChargeSchedule(ChargingProfile& profile)
    : m_schedule(profile.chargingSchedule.front()),
      m_kind(profile.chargingProfileKind),
      m_recurrency(profile.recurrencyKind),
      m_validFrom(profile.validFrom),
      m_validTo(profile.validTo),
      m_startSchedule(profile.chargingSchedule.front().startSchedule)
{
}

bool CChargeSchedule::computeBaseTime(const QDateTime& evaluationTime)
{
    switch (m_kind) {
    case ChargingProfileKindEnum::Recurring: {
        if (!m_startSchedule.isValid())
            return false;
        m_baseTime = m_startSchedule.toUTC();
        // At 178200 s after a daily start, two days and 1.5 hours, 178200 / 86400 = 2 whole days
        // are added, so the base lies 5400 s back. A start in the future gives negative secs and
        // stays the base.
        const qint64 secs = m_baseTime.secsTo(evaluationTime);
        if (m_recurrency == RecurrencyKindEnum::Daily) {
            if (secs > kDay - 1)
                m_baseTime = m_baseTime.addDays(secs / kDay);
            if (!m_schedule.duration)
                m_schedule.duration = int(kDay);
            return true;
        }
        if (m_recurrency == RecurrencyKindEnum::Weekly) {
            // Integer division comes first: 15 days are 1296000 s, 1296000 / 604800 = 2, and times
            // 7 the base moves by 14 days.
            if (secs > kWeek - 1)
                m_baseTime = m_baseTime.addDays(secs / kWeek * 7);
            if (!m_schedule.duration)
                m_schedule.duration = int(kWeek);
            return true;
        }
        qWarning().noquote() << "[CChargeSchedule] Invalid recurring schedule";
        return false;
    }
    case ChargingProfileKindEnum::Absolute:
    case ChargingProfileKindEnum::Relative:
        if (!m_startSchedule.isValid())
            return false;
        m_baseTime = m_startSchedule.toUTC();
        return true;
    }
    qWarning().noquote() << "[CChargeSchedule] Invalid Profile Kind";
    return false;
}

// Expects the periods in ascending order of startPeriod. With starts 0, 3600 and 7200 and 4000 s
// elapsed, the third is the first still ahead: it sets the next check and the second applies.
// Before the first period, or with none, there is no limit.
bool CChargeSchedule::findPeriod(ScheduleEvaluation& record, qint64 elapsed, double& limit, int& phases) const
{
    const auto& periods = m_schedule.chargingSchedulePeriod;
    const ChargingSchedulePeriod* applying = nullptr;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const qint64 start = periods[i].startPeriod;
        if (elapsed < start) {
            // A validTo before the next period ends the profile first.
            const QDateTime periodStart = m_baseTime.addSecs(start);
            if (!record.nextCheck.isValid() || periodStart < record.nextCheck)
                record.nextCheck = periodStart;
            applying = i == 0 ? nullptr : &periods[i - 1];
            break;
        }
        applying = &periods[i];
    }
    if (!applying)
        return false;
    limit = applying->limit;
    phases = applying->numberPhases.value_or(3);
    return true;
}

bool CChargeSchedule::evaluate(ScheduleEvaluation& record)
{
    // Evaluated for every held profile at every decision: the stack logs the decision, so
    // nothing here logs but a broken profile.
    m_reason = nullptr;
    record.nextCheck = m_validTo;
    const QDateTime& now = record.evaluationTime;
    const bool startless = m_kind == ChargingProfileKindEnum::Absolute || m_kind == ChargingProfileKindEnum::Relative;
    // Without a start of its own or a reference start there is no moment at which a limit could
    // begin by itself, so the next check is cleared.
    if (startless && !m_startSchedule.isValid()) {
        if (record.referenceStart.isValid())
            m_startSchedule = record.referenceStart;
        else
            record.nextCheck = QDateTime();
    }

    bool found = false;
    double limit = -1.0;
    int phases = 3;
    if (m_validFrom.isValid() && now < m_validFrom) {
        m_reason = "profile is not valid yet";
        record.nextCheck = m_validFrom;
    } else if (m_validTo.isValid() && !(now < m_validTo)) {
        m_reason = "profile has expired";
        record.nextCheck = QDateTime();
    } else if (m_kind == ChargingProfileKindEnum::Absolute && m_startSchedule.isValid() && now < m_startSchedule) {
        m_reason = "schedule did not start yet";
        record.nextCheck = m_startSchedule;
    } else {
        const bool based = computeBaseTime(now);
        if (based) {
            const qint64 elapsed = m_baseTime.msecsTo(now) / 1000;
            if (m_schedule.duration && elapsed >= *m_schedule.duration) {
                m_reason = "schedule duration ends before start charging";
                // A recurring schedule gives a limit again with its next run: a daily one from
                // 08:00 lasting 3600 s, asked at 10:00, is due at 08:00 the next day.
                if (m_kind == ChargingProfileKindEnum::Recurring && m_recurrency == RecurrencyKindEnum::Daily) {
                    record.nextCheck = m_baseTime.addDays(1);
                } else if (m_kind == ChargingProfileKindEnum::Recurring && m_recurrency == RecurrencyKindEnum::Weekly) {
                    record.nextCheck = m_baseTime.addDays(7);
                }
            } else {
                found = findPeriod(record, elapsed, limit, phases);
                // The limit ends with the duration even if the next period would start later: 3600
                // s against a period at 7200 s gives a check at 3600 s.
                if (found && m_schedule.duration) {
                    const QDateTime end = m_baseTime.addSecs(*m_schedule.duration);
                    if (!record.nextCheck.isValid() || record.nextCheck > end)
                        record.nextCheck = end;
                }
            }
        }
    }
    if (!found) {
        if (!m_reason)
            m_reason = "no limit found in this schedule";
        return false;
    }
    // Compared by magnitude and in the schedule's own unit, hence ahead of the conversion: a limit
    // of 4 with a minimum of 6 becomes 6.
    if (m_schedule.minChargingRate && std::fabs(*m_schedule.minChargingRate) > std::fabs(limit))
        limit = *m_schedule.minChargingRate;
    record.limit = limit;
    record.numberPhases = phases;
    if (m_schedule.chargingRateUnit == ChargingRateUnitEnum::W) {
        // A CSMS may send 0 phases: that is no number, not a division by zero.
        const int divisor = phases < 1 ? 3 : phases;
        record.limit = limit / (divisor * V2G::kVoltage);
    }
    return true;
}
