#include "buslink/ThreadEnd.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

namespace buslink {
namespace {

// Runs the work in the thread as its last call, which then quits the loop; a loop already told
// to quit takes no more calls, so then the work runs here once the thread has ended. Its own
// courier carries the call, as an object deleted in a call of its own is touched after it.
void lastWorkThenEnd(QThread& thread, const std::function<void()>& work)
{
    QThread* home = QThread::currentThread();
    std::atomic<bool> claimed{false};
    QObject courier;
    if (thread.isRunning() && home != &thread) {
        courier.moveToThread(&thread);
        QMetaObject::invokeMethod(&courier, [&] {
            if (!claimed.exchange(true))
                work();
            courier.moveToThread(home);
            thread.quit();
        }, Qt::QueuedConnection);
    } else {
        thread.quit();
    }
    thread.wait();
    if (!claimed.exchange(true))
        work();
}

} // namespace

void endThread(QThread& thread, std::initializer_list<QObject*> residents)
{
    QThread* home = QThread::currentThread();
    lastWorkThenEnd(thread, [&] {
        for (QObject* resident : residents) {
            if (!resident || resident->thread() != &thread)
                continue;
            QCoreApplication::removePostedEvents(resident);
            // One by one: a child's destructor may take a sibling with it.
            while (!resident->children().isEmpty())
                delete resident->children().constLast();
            if (QThread::currentThread() == &thread)
                resident->moveToThread(home);
        }
    });
}

void endThreadDeleting(QThread& thread, std::initializer_list<QObject*> owned)
{
    std::vector<QObject*> inThread;
    std::vector<QObject*> elsewhere;
    for (QObject* object : owned) {
        if (object)
            (object->thread() == &thread ? inThread : elsewhere).push_back(object);
    }
    lastWorkThenEnd(thread, [&] { qDeleteAll(inThread); });
    qDeleteAll(elsewhere);
}

} // namespace buslink
