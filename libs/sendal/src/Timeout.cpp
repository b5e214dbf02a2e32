/*
 * Models a deadline as a point on the monotonic clock, so setting the wall clock neither shortens
 * nor extends it. The overloads without a timespec read that clock once and forward to the
 * overload taking an explicit now, where the arithmetic is done. Remaining time is computed afresh
 * on each query and bottoms out at zero. The arithmetic relies on tv_nsec staying below one
 * second, in its input and in its results.
 */
#include "sendal/Timeout.h"

#include <time.h>

namespace utils {

namespace {

constexpr long kNanosPerSecond = 1000000000L;
constexpr long kNanosPerMilli = 1000000L;

timespec monotonicNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Adds whole seconds and the rest separately, then carries: 1500 ms after {10 s, 700000000 ns}
// gives {11 s, 1200000000 ns}, normalised to {12 s, 200000000 ns}.
timespec later(timespec t, unsigned int milliseconds)
{
    t.tv_sec += static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * kNanosPerMilli;
    while (t.tv_nsec >= kNanosPerSecond) {
        t.tv_sec += 1;
        t.tv_nsec -= kNanosPerSecond;
    }
    return t;
}

} // namespace

Timeout Timeout::Now()
{
    return Timeout(monotonicNow());
}

Timeout Timeout::Create(int milliseconds)
{
    return Create(milliseconds, monotonicNow());
}

Timeout Timeout::Create(unsigned int milliseconds)
{
    return Create(milliseconds, monotonicNow());
}

Timeout Timeout::CreateFromSeconds(unsigned int seconds, unsigned int extraSeconds)
{
    return CreateFromSeconds(seconds, extraSeconds, monotonicNow());
}

// A negative value yields a deadline in the past, which counts as expired at once.
Timeout Timeout::Create(int milliseconds, const timespec& now)
{
    if (milliseconds >= 0)
        return Timeout(later(now, static_cast<unsigned int>(milliseconds)));
    // Magnitude without overflow for INT_MIN.
    const unsigned int magnitude = 0u - static_cast<unsigned int>(milliseconds);
    const time_t wholeSeconds = static_cast<time_t>(magnitude / 1000);
    const long fraction = static_cast<long>(magnitude % 1000) * kNanosPerMilli;
    timespec t = now;
    // Going back further than the clock reaches must not make tv_sec negative, so the seconds stop
    // at zero.
    if (t.tv_sec < wholeSeconds) {
        t.tv_sec = 0;
        t.tv_nsec = t.tv_nsec >= fraction ? t.tv_nsec - fraction : 0;
        return Timeout(t);
    }
    t.tv_sec -= wholeSeconds;
    if (t.tv_nsec >= fraction) {
        t.tv_nsec -= fraction;
    } else if (t.tv_sec == 0) {
        t.tv_nsec = 0;
    } else {
        // Borrows one second: 1500 ms before {10 s, 200000000 ns} is {8 s, 700000000 ns}.
        t.tv_sec -= 1;
        t.tv_nsec = t.tv_nsec + kNanosPerSecond - fraction;
    }
    return Timeout(t);
}

Timeout Timeout::Create(unsigned int milliseconds, const timespec& now)
{
    return Timeout(later(now, milliseconds));
}

Timeout Timeout::CreateFromSeconds(unsigned int seconds, unsigned int extraSeconds, const timespec& now)
{
    timespec t = now;
    // Both operands are widened before the addition, so with a 64-bit time_t the sum cannot wrap
    // as unsigned int would.
    t.tv_sec += static_cast<time_t>(seconds) + static_cast<time_t>(extraSeconds);
    return Timeout(t);
}

int Timeout::compare(const timespec& other) const
{
    if (m_time.tv_sec != other.tv_sec)
        return m_time.tv_sec < other.tv_sec ? -1 : 1;
    if (m_time.tv_nsec != other.tv_nsec)
        return m_time.tv_nsec < other.tv_nsec ? -1 : 1;
    return 0;
}

std::int64_t Timeout::TimespecToMilliseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / kNanosPerMilli;
}

std::int64_t Timeout::millisecondsLeft() const
{
    return millisecondsLeft(monotonicNow());
}

// Both times are cut to whole milliseconds before subtracting, so 0 can come back while up to
// 999999 ns remain and hasExpired() is still false.
std::int64_t Timeout::millisecondsLeft(const timespec& now) const
{
    const std::int64_t left = TimespecToMilliseconds(m_time) - TimespecToMilliseconds(now);
    return left > 0 ? left : 0;
}

void Timeout::getTimeLeft(timespec& left) const
{
    getTimeLeft(left, monotonicNow());
}

// The result is cleared first, so early returns mean no time left; left and now must therefore be
// different objects.
void Timeout::getTimeLeft(timespec& left, const timespec& now) const
{
    left.tv_sec = 0;
    left.tv_nsec = 0;
    if (m_time.tv_sec < now.tv_sec)
        return;
    if (m_time.tv_sec == now.tv_sec) {
        if (m_time.tv_nsec > now.tv_nsec)
            left.tv_nsec = m_time.tv_nsec - now.tv_nsec;
        return;
    }
    if (m_time.tv_nsec >= now.tv_nsec) {
        left.tv_sec = m_time.tv_sec - now.tv_sec;
        left.tv_nsec = m_time.tv_nsec - now.tv_nsec;
    } else {
        // Borrow again: from {10 s, 700000000 ns} to {12 s, 200000000 ns} leaves {1 s, 500000000
        // ns}.
        left.tv_sec = m_time.tv_sec - now.tv_sec - 1;
        left.tv_nsec = m_time.tv_nsec + kNanosPerSecond - now.tv_nsec;
    }
}

bool Timeout::hasExpired() const
{
    // Reaching the exact deadline already counts as expired.
    return compare(monotonicNow()) <= 0;
}

} // namespace utils
