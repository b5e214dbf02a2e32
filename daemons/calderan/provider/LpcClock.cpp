/*
 * Implements the clock with std::chrono::steady_clock, so changes of the system time do not shift
 * deadlines, and with CommonTimer.
 */
#include "provider/LpcClock.h"

#include "libCommon/CommonTimer.h"

#include <chrono>

qint64 CSteadyLpcClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<libCommon::ITimer> CSteadyLpcClock::makeTimer()
{
    return std::make_unique<libCommon::CommonTimer>();
}
