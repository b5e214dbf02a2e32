#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace stationtest {

bool waitFor(const std::function<bool()>& predicate, int timeoutMs)
{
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

} // namespace stationtest
