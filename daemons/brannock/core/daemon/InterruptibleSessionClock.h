#pragma once
// The session clock of the running daemon: the attempt's long waits (30 s after a socket
// failure, the polls for the modem, the wait for a vehicle) end at once when the daemon stops,
// so the V2G thread can be joined.

#include "v2g/session/SessionClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>

namespace V2G {

class InterruptibleSessionClock : public ISessionClock
{
public:
    InterruptibleSessionClock() { m_start.start(); }

    void sleepMs(int ms) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_stopped)
            m_wake.wait(&m_mutex, static_cast<unsigned long>(ms < 0 ? 0 : ms));
    }
    void processEvents() override { QCoreApplication::processEvents(); }
    qint64 nowMs() const override { return m_start.elapsed(); }
    void waitForEvents(int ms) override { m_events.wait(stopped() ? 0 : ms); }
    void wake() override { m_events.wake(); }

    void stop()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stopped = true;
            m_wake.wakeAll();
        }
        m_events.wake();
    }

private:
    bool stopped()
    {
        QMutexLocker lock(&m_mutex);
        return m_stopped;
    }

    QElapsedTimer m_start;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stopped = false;
    EventWait m_events;
};

} // namespace V2G
