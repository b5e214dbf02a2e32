/*
 * Divides the day into slots of a fixed interval, counted from midnight, and forgets the last slot
 * when the interval changes.
 */
#include "sendal/ClockAlignment.h"

#include "libCommon/ITimeProvider.h"

#include <cstdlib>

namespace utils {

namespace {
constexpr unsigned int kLargestInterval = 86399;
}

CClockAlignment::CClockAlignment(libCommon::ITimeProvider& timeProvider, unsigned int intervalSeconds)
    : m_timeProvider(timeProvider), m_interval(intervalSeconds)
{
}

void CClockAlignment::ResetInterval(unsigned int intervalSeconds)
{
    if (intervalSeconds > kLargestInterval) {
        // An interval longer than a day's last second counts as 0; the remembered slot is dropped
        // only if that is a change.
        if (m_interval != 0)
            m_lastTimeslotIndex = kNoTimeslot;
        m_interval = 0;
    } else if (intervalSeconds != m_interval) {
        m_lastTimeslotIndex = kNoTimeslot;
        m_interval = intervalSeconds;
    }
}

int CClockAlignment::CalcClockAlignedTimeSlotIndex(unsigned int intervalSeconds, const QDateTime& time)
{
    if (intervalSeconds == 0 || intervalSeconds > kLargestInterval)
        return 0;
    // Midnight of the time's own date, read as UTC.
    const QDateTime dayStart(time.date(), QTime(0, 0), Qt::UTC);
    const qint64 seconds = std::llabs(time.secsTo(dayStart));
    // At 01:00 with an interval of 900, 3600 / 900 gives slot 4; an interval of 0 has returned
    // before the division.
    return static_cast<int>(seconds / static_cast<qint64>(intervalSeconds));
}

int CClockAlignment::GetCurrentTimeslotIndex() const
{
    return CalcClockAlignedTimeSlotIndex(m_interval, m_timeProvider.getCurrentTime());
}

} // namespace utils
