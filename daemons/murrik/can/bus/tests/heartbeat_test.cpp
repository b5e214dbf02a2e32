// The power board's heartbeat from the simulator on the user-space bus, through the receiver
// and the relay, to the supervision on its own thread; cycles and periods shortened.

#include "MonitorKeys.h"
#include "PowerBoard.h"

#include "bus/CanReceiver.h"
#include "bus/cCanHeartbeatRelay.h"
#include "bus/cCanMonitor.h"
#include "bus/ciCanDatabase.h"

#include "stationtest/CanBus.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

using namespace stationtest;

namespace {

constexpr int kDivisor = 50;      // heartbeat every 20 ms
// About seven heartbeats of 20 ms fit in here, so a single late one does not count as missing.
constexpr int kPeriodMs = 150;    // missing period
const QString kFirst = QStringLiteral("PWR_B heartbeat signal is received for the first time");
const QString kStuck = QStringLiteral("PWR_B heartbeat signal is stuck or incorrect! last heartbeat value: ");

// The parameter is the simulator's fault mode. The receiver and the supervision each run on their
// own thread, while the test thread only steers the board and reads the log.
class HeartbeatPathTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started());
        ciCanDatabase::instance().build();
        // The 60 s wait for the first value keeps a slow start from being reported; only the short
        // period matters here.
        monitor = new cCanMonitor(keys, kKeys, nullptr, 60000, kPeriodMs);
        monitor->moveToThread(&thread);
        thread.setObjectName(QStringLiteral("iCanMonitor"));
        thread.start();
        // Queued, so it runs on the monitor's thread; Qt timers can only be started from the
        // thread their object lives in.
        QMetaObject::invokeMethod(monitor, "oniCanInitialized", Qt::QueuedConnection);
        QString error;
        ASSERT_TRUE(board.start(QStringLiteral("can0"), &error)) << error.toStdString();
        // The receiver reads on its own thread, as in the daemon.
        receiver.moveToThread(&receiverThread);
        receiverThread.start();
        // Blocking, so that initialize() has finished on the receiver's thread before isOpen() is
        // read here.
        QMetaObject::invokeMethod(&receiver, [this] { receiver.initialize(); }, Qt::BlockingQueuedConnection);
        ASSERT_TRUE(receiver.isOpen());
    }
    void TearDown() override
    {
        if (monitor)
            QMetaObject::invokeMethod(monitor, "deleteLater", Qt::QueuedConnection);
        // An object can only be moved away by the thread it lives in, so the receiver hands itself
        // back before that thread stops, and is then destroyed here as a member. The running check
        // matters: a blocking call to a thread that never started would wait forever.
        if (receiverThread.isRunning())
            QMetaObject::invokeMethod(&receiver, [this] { receiver.moveToThread(QCoreApplication::instance()->thread()); },
                                  Qt::BlockingQueuedConnection);
        receiverThread.quit();
        receiverThread.wait();
        thread.quit();
        thread.wait();
    }

    TestKeys keys;
    LogCapture log;
    ScratchRoot root;
    CanBus bus{root};
    QThread thread;
    QThread receiverThread;
    cCanMonitor* monitor = nullptr;
    // The relay is called on the receiver's thread; the queued call carries the value over to the
    // monitor's thread.
    cCanHeartbeatRelay relay{[this](int value) {
        QMetaObject::invokeMethod(monitor, "onHandleHeartBeatValue", Qt::QueuedConnection, Q_ARG(int, value));
    }};
    CanReceiver receiver{&relay};
    powerboard::PowerBoard board{nullptr, kDivisor};
};

TEST_P(HeartbeatPathTest, QuietWhileCountingReportedInTheModeRecoveredWhenCountingAgain)
{
    ASSERT_TRUE(waitFor([&] { return log.contains(kFirst); }, 5000));
    // The predicate stays false, which makes this a plain wait of 450 ms.
    waitFor([] { return false; }, 3 * kPeriodMs);
    // The first-value line contains the word itself, so a count of 1 means that no error line was
    // logged.
    EXPECT_EQ(log.count(QStringLiteral("heartbeat")), 1) << log.lines().join('\n').toStdString();
    const QString mode = QString::fromLatin1(GetParam());
    ASSERT_TRUE(board.SetHeartbeat(mode));
    // Silent and stuck: ten missing periods; skip: the eleventh wrong value.
    ASSERT_TRUE(waitFor([&] { return log.contains(kStuck); }, 10 * kPeriodMs + 3000))
        << log.lines().join('\n').toStdString();
    // A stuck counter repeats the same frame, which the change filter drops, so the monitor sees
    // silence just as in the silent mode. Skipped counts do arrive and go to the error counter
    // instead.
    if (mode == QLatin1String("skip"))
        EXPECT_TRUE(log.contains(QStringLiteral("WR_heartbeat Error detected, Increment the error counter: 10")));
    else
        EXPECT_TRUE(log.contains(QStringLiteral("PWR_B heartbeat signal is stuck or incorrect for: 10 seconds")));
    ASSERT_TRUE(board.SetHeartbeat(QStringLiteral("normal")));
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("PWR_heartbeat signal is correct")); }, 3000));
}

INSTANTIATE_TEST_SUITE_P(Modes, HeartbeatPathTest, ::testing::Values("silent", "stuck", "skip"));

} // namespace
