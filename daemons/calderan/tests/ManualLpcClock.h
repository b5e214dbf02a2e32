#pragma once
// A clock for the HEMS manager's timing tests: time moves only when the test advances it, and
// the timers made from it fire then, in the test's thread.

#include "provider/LpcClock.h"

#include "libCommon/ITimer.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace calderantest {

class ManualTimer : public libCommon::ITimer
{
public:
    explicit ManualTimer(const qint64& now) : m_now(now) {}
    bool isActive() const override { return m_active; }
    int remainingTime() const override { return m_active ? int(m_due - m_now) : -1; }
    int interval() const override { return m_interval; }
    void setInterval(int ms) override { m_interval = ms; }
    bool isSingleShot() const override { return m_single; }
    void setSingleShot(bool single) override { m_single = single; }
    void start() override
    {
        m_active = true;
        m_due = m_now + m_interval;
    }
    void stop() override { m_active = false; }
    // Fires while due at the current time.
    void poll()
    {
        while (m_active && m_due <= m_now) {
            if (m_single)
                m_active = false;
            else
                m_due += qMax(1, m_interval);
            emit timeout();
        }
    }

private:
    const qint64& m_now;
    bool m_active = false, m_single = false;
    int m_interval = 0;
    qint64 m_due = 0;
};

class ManualClock : public ILpcClock
{
public:
    qint64 nowMs() const override { return m_now; }
    std::unique_ptr<libCommon::ITimer> makeTimer() override
    {
        auto timer = std::make_unique<ManualTimer>(m_now);
        m_timers.push_back(timer.get());
        QObject::connect(timer.get(), &QObject::destroyed, [this, t = timer.get()] {
            m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), t), m_timers.end());
        });
        return timer;
    }
    // Steps in small hops so periodic timers fire at their own times.
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        while (m_now < end) {
            m_now = qMin(end, m_now + 100);
            for (ManualTimer* t : std::vector<ManualTimer*>(m_timers))
                t->poll();
        }
    }

private:
    qint64 m_now = 1000000;
    std::vector<ManualTimer*> m_timers;
};

} // namespace calderantest
