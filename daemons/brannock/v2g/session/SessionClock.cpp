#include "v2g/session/SessionClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>

namespace V2G {

void EventWait::wait(int ms)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    {
        QMutexLocker lock(&m_mutex);
        const bool woken = m_woken;
        m_woken = false;
        if (woken || !dispatcher || ms <= 0) {
            lock.unlock();
            QCoreApplication::processEvents();
            return;
        }
        m_waiting = dispatcher;
    }
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(ms);
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    {
        QMutexLocker lock(&m_mutex);
        m_waiting = nullptr;
        m_woken = false;
    }
    // A dispatcher woken by a posted event may return before it has delivered it.
    QCoreApplication::sendPostedEvents();
}

void EventWait::wake()
{
    QMutexLocker lock(&m_mutex);
    m_woken = true;
    if (m_waiting)
        m_waiting->wakeUp();
}

SystemSessionClock::SystemSessionClock() : m_start(QDateTime::currentMSecsSinceEpoch()) {}

void SystemSessionClock::sleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

void SystemSessionClock::processEvents()
{
    QCoreApplication::processEvents();
}

qint64 SystemSessionClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() - m_start;
}

} // namespace V2G
