#pragma once
// Timers the test fires by hand, installed as the process-wide timer factory before the
// first store is built.

#include "core/readers/TimerFactory.h"

#include <QPointer>

#include <atomic>
#include <vector>

class ManualTimer : public libCommon::ITimer
{
    Q_OBJECT
public:
    using ITimer::ITimer;
    bool isActive() const override { return m_active; }
    int remainingTime() const override { return m_active ? m_interval : -1; }
    int interval() const override { return m_interval; }
    void setInterval(int ms) override { m_interval = ms; }
    bool isSingleShot() const override { return m_single; }
    void setSingleShot(bool singleShot) override { m_single = singleShot; }
    void start() override { m_active = true; ++starts; }
    void stop() override { m_active = false; }
    void fire()
    {
        if (m_single)
            m_active = false;
        emit timeout();
    }
    int starts = 0;

private:
    // Asked from the test's thread while the timer's own thread starts and stops it.
    std::atomic<bool> m_active{false};
    bool m_single = false;
    int m_interval = 0;
};

class ManualTimerFactory : public V2G::TimerFactory
{
public:
    libCommon::ITimer* create(const QString& objectName, QObject* parent) override
    {
        auto* timer = new ManualTimer(parent);
        timer->setObjectName(objectName);
        timers.push_back(timer);
        return timer;
    }
    ManualTimer* last() const { return timers.empty() ? nullptr : timers.back().data(); }
    // The newest living timer of that name.
    ManualTimer* named(const QString& objectName) const
    {
        for (auto it = timers.rbegin(); it != timers.rend(); ++it)
            if (*it && (*it)->objectName() == objectName)
                return it->data();
        return nullptr;
    }
    std::vector<QPointer<ManualTimer>> timers;

    static ManualTimerFactory& installed()
    {
        static ManualTimerFactory* factory = [] {
            auto* f = new ManualTimerFactory;
            V2G::TimerFactory::instance(f);
            return f;
        }();
        return *factory;
    }
};
