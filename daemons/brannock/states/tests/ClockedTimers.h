#pragma once
// A manual clock for the store and the timer factory: timers know their deadline, report
// their true remaining time, and fire in deadline order, each in its own thread, when the
// test advances the clock. Install before the first timer or store is made.

#include "core/readers/TimerFactory.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <vector>

class ClockedTimer : public libCommon::ITimer
{
    Q_OBJECT
public:
    ClockedTimer(const std::atomic<qint64>& now, QObject* parent) : ITimer(parent), m_now(now) {}
    bool isActive() const override { return m_active; }
    int remainingTime() const override { return m_active ? int(std::max<qint64>(0, m_deadline - m_now)) : -1; }
    int interval() const override { return m_interval; }
    void setInterval(int ms) override { m_interval = ms; }
    bool isSingleShot() const override { return m_single; }
    void setSingleShot(bool singleShot) override { m_single = singleShot; }
    void start() override
    {
        m_deadline = m_now + m_interval;
        m_active = true;
    }
    void stop() override { m_active = false; }
    qint64 deadline() const { return m_deadline; }
    // Runs in the timer's thread.
    void fire()
    {
        if (!m_active)
            return;
        if (m_single)
            m_active = false;
        else
            m_deadline = m_deadline + m_interval;
        emit timeout();
    }

private:
    const std::atomic<qint64>& m_now;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_single{false};
    std::atomic<int> m_interval{0};
    std::atomic<qint64> m_deadline{0};
};

class ClockedTimerFactory : public V2G::TimerFactory
{
public:
    libCommon::ITimer* create(const QString& objectName, QObject* parent) override
    {
        auto* timer = new ClockedTimer(m_now, parent);
        timer->setObjectName(objectName);
        QMutexLocker lock(&m_mutex);
        m_timers.push_back(timer);
        return timer;
    }

    qint64 now() const { return m_now; }

    // Moves the clock on by ms, firing every timer that falls due on the way at its deadline.
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        while (ClockedTimer* next = nextDue(target)) {
            m_now = std::max<qint64>(m_now, next->deadline());
            if (next->thread() == QThread::currentThread())
                next->fire();
            else
                QMetaObject::invokeMethod(next, [next] { next->fire(); }, Qt::BlockingQueuedConnection);
        }
        m_now = target;
    }

    static ClockedTimerFactory& installed()
    {
        static ClockedTimerFactory* factory = [] {
            auto* f = new ClockedTimerFactory;
            if (V2G::TimerFactory::instance(f) != f)
                qFatal("another timer factory was installed first");
            return f;
        }();
        return *factory;
    }

private:
    ClockedTimer* nextDue(qint64 target)
    {
        QMutexLocker lock(&m_mutex);
        ClockedTimer* best = nullptr;
        for (const auto& timer : m_timers)
            if (timer && timer->isActive() && timer->deadline() <= target
                && (!best || timer->deadline() < best->deadline()))
                best = timer.data();
        return best;
    }

    std::atomic<qint64> m_now{1000000};
    QMutex m_mutex;
    std::vector<QPointer<ClockedTimer>> m_timers;
};
