#pragma once
// The clock of the LPC state machine: a monotonic time in ms and the timers it runs on. Tests
// hand in a clock they step by hand.

#include "libCommon/ITimer.h"

#include <QtGlobal>

#include <memory>

class ILpcClock
{
public:
    virtual ~ILpcClock() = default;
    virtual qint64 nowMs() const = 0;
    virtual std::unique_ptr<libCommon::ITimer> makeTimer() = 0;
};

// Steady time and Qt timers.
class CSteadyLpcClock : public ILpcClock
{
public:
    qint64 nowMs() const override;
    std::unique_ptr<libCommon::ITimer> makeTimer() override;
};

// An elapsed timer on that clock: invalid until started.
class CLpcElapsed
{
public:
    explicit CLpcElapsed(const ILpcClock& clock) : m_clock(clock) {}
    void start() { m_start = m_clock.nowMs(); }
    void invalidate() { m_start = -1; }
    bool isValid() const { return m_start >= 0; }
    qint64 elapsed() const { return isValid() ? m_clock.nowMs() - m_start : 0; }

private:
    const ILpcClock& m_clock;
    qint64 m_start = -1;
};
