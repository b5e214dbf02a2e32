#pragma once
// One charging profile evaluated at one moment: whether its first schedule gives a limit then,
// with how many phases, and when the answer may change next.

#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>

struct ScheduleEvaluation
{
    QDateTime evaluationTime;
    QDateTime referenceStart; // start of Absolute and Relative schedules without their own
    double limit = -1.0;      // A; -1 no limit
    int numberPhases = 3;
    QDateTime nextCheck;
};

class CChargeSchedule
{
public:
    // The profile must have a schedule; the evaluation may write its default duration.
    explicit CChargeSchedule(libsmartcharge::ChargingProfile& profile);

    bool evaluate(ScheduleEvaluation& record);
    // Why the last evaluation gave no limit, null when it gave one or has no reason to tell.
    const char* reason() const { return m_reason; }

private:
    bool computeBaseTime(const QDateTime& evaluationTime);
    bool findPeriod(ScheduleEvaluation& record, qint64 elapsed, double& limit, int& phases) const;

    libsmartcharge::ChargingSchedule& m_schedule;
    libsmartcharge::ChargingProfileKindEnum m_kind;
    libsmartcharge::RecurrencyKindEnum m_recurrency;
    QDateTime m_validFrom;
    QDateTime m_validTo;
    QDateTime m_startSchedule;
    QDateTime m_baseTime;
    const char* m_reason = nullptr;
};
