#pragma once
// An absolute deadline on the monotonic clock, shared by every wait of one operation.

#include <cstdint>
#include <ctime>

namespace utils {

class Timeout
{
public:
    // Time zero: a deadline long past.
    Timeout() : m_time{0, 0} {}
    Timeout(const timespec& time) : m_time(time) {}

    static Timeout Now();
    // Negative milliseconds give a time point in the past, floored at time zero.
    static Timeout Create(int milliseconds);
    static Timeout Create(unsigned int milliseconds);
    static Timeout CreateFromSeconds(unsigned int seconds, unsigned int extraSeconds);

    // The same arithmetic on a given clock reading, for callers that already hold one.
    static Timeout Create(int milliseconds, const timespec& now);
    static Timeout Create(unsigned int milliseconds, const timespec& now);
    static Timeout CreateFromSeconds(unsigned int seconds, unsigned int extraSeconds, const timespec& now);

    // -1, 0 or 1 as this time point is earlier than, equal to or later than the other.
    int compare(const timespec& other) const;
    static std::int64_t TimespecToMilliseconds(const timespec& time);
    std::int64_t millisecondsLeft() const;
    std::int64_t millisecondsLeft(const timespec& now) const;
    // Time until the deadline, {0, 0} once it passed; what ppoll takes.
    void getTimeLeft(timespec& left) const;
    void getTimeLeft(timespec& left, const timespec& now) const;
    // The deadline is reached: compare with now gives 0 or less.
    bool hasExpired() const;

    operator const timespec&() const { return m_time; }
    const timespec& time() const { return m_time; }

private:
    timespec m_time;
};

} // namespace utils
