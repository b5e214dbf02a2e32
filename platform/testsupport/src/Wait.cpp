#include "stationtest/Wait.h"
#include "stationtest/TimeoutScale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace stationtest {

int timeoutScale()
{
    static const int scale = [] {
        bool ok = false;
        const int fromEnvironment = qEnvironmentVariableIntValue("STATION_TIMEOUT_SCALE", &ok);
        return ok && fromEnvironment >= 1 ? fromEnvironment : STATION_TIMEOUT_SCALE;
    }();
    return scale;
}

int scaled(int timeoutMs)
{
    return int(std::min<qint64>(qint64(timeoutMs) * timeoutScale(), std::numeric_limits<int>::max()));
}

bool waitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    timeoutMs = scaled(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (predicate())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return predicate();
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
        guard = new QTimer(QCoreApplication::instance());
        guard->start(100);
    }
    timeoutMs = scaled(timeoutMs);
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
