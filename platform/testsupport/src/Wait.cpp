/*
 * Waits for a condition, either by polling with short sleeps or by sleeping in the event loop.
 * Both test the condition once more at the timeout, so a late success still counts.
 */
#include "stationtest/Wait.h"
#include "stationtest/Scale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdlib>

namespace stationtest {

int scaled(int timeoutMs)
{
    // Read once for the process. With "3", 5000 ms become 15000; unset, zero, negative or
    // non-numeric text gives 1.
    static const int factor = [] {
        const char* text = std::getenv("STATION_TIMEOUT_SCALE");
        const int value = text ? std::atoi(text) : 1;
        return value > 0 ? value : 1;
    }();
    return timeoutMs * factor;
}

bool waitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (predicate())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return predicate();
        // Other threads only sleep and leave the application's events to its own thread.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

bool waitForEvents(const std::function<bool()>& predicate, int timeoutMs)
{
    // Owned by the application, so that it ends before the event dispatcher does.
    static QPointer<QTimer> guard;
    if (!guard) {
        // The event loop below blocks until something happens; this tick wakes it about every 100
        // ms, without which an idle loop could sleep past the timeout.
        guard = new QTimer(QCoreApplication::instance());
        guard->start(100);
    }
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() >= timeoutMs)
            return predicate();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace stationtest
