#pragma once
// The one clock of a session attempt: its waits, its sleeps and the event passes between them.
// Tests install a manual clock that advances time instead of sleeping.

#include <QtGlobal>

namespace V2G {

class ISessionClock
{
public:
    virtual ~ISessionClock() = default;
    virtual void sleepMs(int ms) = 0;
    // One pass of the calling thread's event dispatcher, so queued slots run during a wait.
    virtual void processEvents() = 0;
    virtual qint64 nowMs() const = 0;
};

class SystemSessionClock : public ISessionClock
{
public:
    SystemSessionClock();
    void sleepMs(int ms) override;
    void processEvents() override;
    qint64 nowMs() const override;

private:
    qint64 m_start;
};

} // namespace V2G
