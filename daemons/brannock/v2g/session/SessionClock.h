#pragma once
// The one clock of a session attempt: its waits, its sleeps and the event passes between them.
// Tests install a manual clock that advances time instead of sleeping.

#include <QMutex>
#include <QtGlobal>

class QAbstractEventDispatcher;

namespace V2G {

class ISessionClock
{
public:
    virtual ~ISessionClock() = default;
    virtual void sleepMs(int ms) = 0;
    // One pass of the calling thread's event dispatcher, so queued slots run during a wait.
    virtual void processEvents() = 0;
    virtual qint64 nowMs() const = 0;
    // Serves the calling thread's events until one came, wake() was called or at most `ms` passed.
    // A clock that cannot wait on events sleeps and then passes the events once.
    virtual void waitForEvents(int ms)
    {
        sleepMs(ms);
        processEvents();
    }
    // From any thread: what a waiter looks at has changed; ends the running or the next wait.
    virtual void wake() {}
};

// The calling thread blocked in its own event dispatcher, woken by its events, by a bound and
// by wake() from other threads.
class EventWait
{
public:
    void wait(int ms);
    void wake();

private:
    QMutex m_mutex;
    QAbstractEventDispatcher* m_waiting = nullptr;
    bool m_woken = false;
};

class SystemSessionClock : public ISessionClock
{
public:
    SystemSessionClock();
    void sleepMs(int ms) override;
    void processEvents() override;
    qint64 nowMs() const override;
    void waitForEvents(int ms) override { m_events.wait(ms); }
    void wake() override { m_events.wake(); }

private:
    qint64 m_start;
    EventWait m_events;
};

} // namespace V2G
