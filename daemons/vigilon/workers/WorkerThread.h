#pragma once
// Ends a worker's thread with the worker back in the calling thread, so that the worker, its
// adaptor and its timers are destroyed where they live.

#include <QObject>
#include <QThread>

namespace vigilon {

inline void bringHome(QObject& worker, QThread& thread)
{
    QThread* home = QThread::currentThread();
    if (worker.thread() != home) {
        // A stopped thread runs again for the move, which only the worker's own thread may make.
        thread.start();
        QMetaObject::invokeMethod(
            &worker, [&worker, home] { worker.moveToThread(home); }, Qt::BlockingQueuedConnection);
    }
    thread.quit();
    thread.wait();
}

} // namespace vigilon
