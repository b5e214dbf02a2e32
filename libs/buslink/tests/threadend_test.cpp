// The end of a worker thread: where its objects go, what they dropped on their way out, and a
// loop told to quit before, which takes no more calls.

#include "buslink/ThreadEnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Tells which thread destroyed it; on its way out it may drop a helper by deleteLater, as the
// readers drop their proxies.
class Marked : public QObject
{
public:
    explicit Marked(std::atomic<QThread*>& destroyedIn, QObject* parent = nullptr)
        : QObject(parent), m_destroyedIn(destroyedIn)
    {
    }
    ~Marked() override
    {
        m_destroyedIn = QThread::currentThread();
        if (dropped)
            dropped->deleteLater();
    }
    QObject* dropped = nullptr;

private:
    std::atomic<QThread*>& m_destroyedIn;
};

class Dropped : public QObject
{
public:
    explicit Dropped(std::atomic<bool>& gone) : m_gone(gone) {}
    ~Dropped() override { m_gone = true; }

private:
    std::atomic<bool>& m_gone;
};

// Runs the call in the object's thread and waits for it.
template <typename Call> void inThreadOf(QObject* object, Call call)
{
    QMetaObject::invokeMethod(object, call, Qt::BlockingQueuedConnection);
}

TEST(ThreadEnd, ChildrenGoInTheThreadAndTheResidentComesHome)
{
    QThread thread;
    thread.start();
    QObject resident;
    resident.moveToThread(&thread);
    std::atomic<QThread*> childDestroyedIn{nullptr};
    inThreadOf(&resident, [&] { new Marked(childDestroyedIn, &resident); });

    buslink::endThread(thread, {&resident});
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(childDestroyedIn.load(), &thread);
    EXPECT_TRUE(resident.children().isEmpty());
    EXPECT_EQ(resident.thread(), QThread::currentThread());
}

TEST(ThreadEnd, OwnedObjectsGoInTheThreadWithWhatTheyDropOnTheirWayOut)
{
    QThread thread;
    thread.start();
    std::atomic<QThread*> destroyedIn{nullptr};
    std::atomic<bool> droppedGone{false};
    auto* owned = new Marked(destroyedIn);
    owned->moveToThread(&thread);
    inThreadOf(owned, [&] { owned->dropped = new Dropped(droppedGone); });
    std::atomic<QThread*> elsewhereDestroyedIn{nullptr};
    auto* elsewhere = new Marked(elsewhereDestroyedIn);

    buslink::endThreadDeleting(thread, {owned, elsewhere, nullptr});
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(destroyedIn.load(), &thread);
    EXPECT_TRUE(droppedGone);
    EXPECT_EQ(elsewhereDestroyedIn.load(), QThread::currentThread());
}

TEST(ThreadEnd, ALoopToldToQuitBeforeEndsWithoutTakingTheCall)
{
    QThread thread;
    thread.start();
    std::atomic<QThread*> destroyedIn{nullptr};
    auto* owned = new Marked(destroyedIn);
    owned->moveToThread(&thread);
    // The thread is busy when it is told to quit; it never takes another call.
    QSemaphore busy;
    QSemaphore release;
    QMetaObject::invokeMethod(owned, [&] {
        busy.release();
        release.acquire();
    }, Qt::QueuedConnection);
    busy.acquire();
    thread.quit();
    release.release();

    QElapsedTimer clock;
    clock.start();
    buslink::endThreadDeleting(thread, {owned});
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(destroyedIn.load(), QThread::currentThread());
}

TEST(ThreadEnd, AThreadNeverStartedLeavesEverythingToTheCaller)
{
    QThread thread;
    std::atomic<QThread*> destroyedIn{nullptr};
    auto* owned = new Marked(destroyedIn);
    owned->moveToThread(&thread);
    buslink::endThreadDeleting(thread, {owned});
    EXPECT_EQ(destroyedIn.load(), QThread::currentThread());
}

} // namespace
