#pragma once
// Numbers the slots of a day for a clock-aligned interval, so that callers act once per slot.

#include <QDateTime>

#include <cstdint>

namespace libCommon {
class ITimeProvider;
}

namespace utils {

class CClockAlignment
{
public:
    // No real slot index reaches this value.
    static constexpr int kNoTimeslot = 86401;

    CClockAlignment(libCommon::ITimeProvider& timeProvider, unsigned int intervalSeconds);

    // Above 86399 s there is no alignment (interval 0); any change forgets the last slot.
    void ResetInterval(unsigned int intervalSeconds);
    unsigned int interval() const { return m_interval; }

    static int CalcClockAlignedTimeSlotIndex(unsigned int intervalSeconds, const QDateTime& time);
    int GetCurrentTimeslotIndex() const;

private:
    libCommon::ITimeProvider& m_timeProvider;
    std::uint32_t m_interval;

public:
    // The slot the caller last acted on; kept by the caller.
    std::int32_t m_lastTimeslotIndex = kNoTimeslot;
};

} // namespace utils
