// Start-up of the CAN side against the user-space bus: can0 switched by the test, checks
// every few milliseconds instead of 500.

#include "RecordingSink.h"

#include "bus/CanReceiver.h"
#include "bus/CanSender.h"
#include "bus/cCanInterfaceChecker.h"
#include "bus/cCanManager.h"
#include "bus/ciCanDatabase.h"

#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstring>

using namespace stationtest;

namespace {

// A producer on its own thread, as the application and heartbeat are.
class Producer : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // A field emitted with isMessageReadyToSend false waits in its message; the field emitted with
    // true lets the whole message go out.
    void sigSendingToICAN(ICAN_SIGNAME_TYP SignalName, quint64 SignalValue, bool isMessageReadyToSend);
};

// Stands in for the ISO-TP handler: records the thread its set-up ran on.
class UdsProbe : public QObject
{
    Q_OBJECT
public:
    QThread::Priority priority = QThread::InheritPriority;
    // Empty until the slot has run, which is what the first test polls for before it compares the
    // name.
    QString thread;
public Q_SLOTS:
    // The checker cannot know this local type, so it can reach the slot only by name. After a
    // rename, thread would stay empty and the wait in the first test would run out.
    void InitializeSocketUDS()
    {
        thread = QThread::currentThread()->objectName();
        priority = QThread::currentThread()->priority();
    }
};

class CanStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A queued connection can carry only types registered with Qt's meta-type system, and the
        // producer's signal names this one.
        qRegisterMetaType<ICAN_SIGNAME_TYP>("ICAN_SIGNAME_TYP");
        ASSERT_TRUE(bus.started());
        // The message images belong to the process-wide table, so bytes set by an earlier test
        // would show up in this one's frames. Row 0 has no image, hence the start at 1.
        for (int i = 1; i <= kIcanMessageCount; ++i)
            std::memset(ciCanMessageTable[i].data, 0, 8);
        tester = openRawSocket();
        ASSERT_GE(tester, 0);
    }
    void TearDown() override { stationcan::close(tester); }
    // Reads and drops frames until one with the wanted id arrives, so frames of other ids are gone
    // for later calls. On a timeout out holds whatever was read last; check the result before
    // using it.
    bool sawFrame(canid_t id, can_frame* out, int timeoutMs)
    {
        can_frame frame{};
        const bool ok = waitFor([&] {
            return readRecord(tester, &frame, sizeof(frame), 20) == ssize_t(sizeof(frame)) && frame.can_id == id;
        }, timeoutMs);
        if (out)
            *out = frame;
        return ok;
    }

    // The bus is built from root, so root must be declared first. Destruction runs in reverse and
    // keeps root alive until the bus is gone.
    ScratchRoot root;
    CanBus bus{root};
    LogCapture log;
    int tester = -1;
};

TEST_F(CanStartupTest, StartsEverythingOnceCan0ComesUpAndSendsWhatWaited)
{
    // Down before the checker exists, so that its very first check already fails.
    ASSERT_TRUE(bus.control("down can0"));
    RecordingSink sink;
    UdsProbe uds;
    auto* manager = new cCanManager;
    Producer producer;
    {
        // With 10 ms between checks, the 121 failures that end the checking take over a second,
        // which leaves time to see three of them and still bring can0 up.
        cCanInterfaceChecker checker(&sink, &uds, manager, nullptr, 10);
        QObject::connect(&producer, &Producer::sigSendingToICAN, manager, &cCanManager::onSendingMessageToICAN);
        EXPECT_TRUE(log.contains(QStringLiteral("iCan Database is initalized, with COM 14 , PWR 28")));
        // Identity set while can0 is down: waits, then leaves as one frame.
        const quint64 fields[] = {3, 'V', 16, '1', '2', '3', '4'};
        // Signals 27 to 33 make up message 5, id 0x200. Only the seventh emit carries the ready
        // flag, so the seven values must leave as one frame.
        for (int k = 0; k < 7; ++k)
            Q_EMIT producer.sigSendingToICAN(ICAN_SIGNAME_TYP(27 + k), fields[k], k == 6);
        // Signal 15 is the first one of message 3, whose id 0x230 is awaited further down.
        Q_EMIT producer.sigSendingToICAN(ICAN_SIGNAME_TYP(15), 2, true);
        ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[cCanInterfaceChecker]: can0 Interface is DOWN")) >= 3; }, 5000));
        EXPECT_FALSE(log.contains(QStringLiteral("[CanSender]: Cannot send")));
        std::string jobs;
        ASSERT_TRUE(bus.control("jobs", &jobs));
        // No job may be set up on the bus while can0 is still down.
        EXPECT_TRUE(jobs.empty());
        ASSERT_TRUE(bus.control("up can0"));
        ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cCanInterfaceChecker]: can0 Interface is up, Stopping the timer")); }, 5000));
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), QStringLiteral("Normal Initialization.")));
        EXPECT_EQ(log.count(QStringLiteral("[cCanInterfaceChecker]: can0 Interface is UP")), 1);
        EXPECT_FALSE(checker.isChecking());
        can_frame ident{};
        ASSERT_TRUE(sawFrame(0x200, &ident, 5000));
        // The third field is 16 bits wide: 16 fills byte 2 with 0x10 and byte 3 with 0, and the
        // text starts at byte 4.
        const quint8 want[8] = {3, 'V', 16, 0, '1', '2', '3', '4'};
        EXPECT_EQ(std::memcmp(ident.data, want, 8), 0);
        can_frame hmi{};
        // If a 0x230 frame was dropped while 0x200 was awaited, another follows, as this message
        // has a 100 ms cycle.
        ASSERT_TRUE(sawFrame(0x230, &hmi, 5000));
        EXPECT_EQ(hmi.data[0], 2);
        // Senders initialised in message-index order.
        const QStringList lines = log.lines();
        int previous = -1;
        for (const char* name : {"[ Factory_Reset ]", "[ HeartBeat ]", "[ HMI_SUPPORT ]", "[ Err_02_Passive ]"}) {
            // A name that is not found leaves at on -1, which fails the comparison even for the
            // first name, since previous starts at -1 too.
            int at = -1;
            for (int i = 0; i < lines.size() && at < 0; ++i)
                if (lines[i].startsWith(QStringLiteral("[CanSender]: Initialize ")) && lines[i].contains(QLatin1String(name)))
                    at = i;
            EXPECT_GT(at, previous) << name;
            previous = at;
        }
        // The power board's frames reach the application on the receiver's thread.
        ASSERT_TRUE(waitFor([&] { return checker.receiver() && checker.receiver()->isOpen(); }, 5000));
        // Written only after the receiver reports open, as a socket does not get frames sent
        // before it was bound. The three bytes hold signals 46 to 48, and a first frame forwards
        // all of them.
        const can_frame cp = makeFrame(0x170, {1, 2, 3});
        ASSERT_EQ(stationcan::write(tester, &cp, sizeof(cp)), ssize_t(sizeof(cp)));
        ASSERT_TRUE(waitFor([&] { return sink.size() >= 3; }, 5000));
        ASSERT_TRUE(waitFor([&] { return !uds.thread.isEmpty(); }, 5000));
        EXPECT_EQ(uds.thread, QStringLiteral("CanUdsThread"));
        EXPECT_EQ(checker.udsThread()->priority(), QThread::TimeCriticalPriority);
    }
    // The checker was handed this pointer, so the manager is deleted only after the checker's
    // scope has closed.
    delete manager;
}

TEST_F(CanStartupTest, GivesUpAfterThe121stFailedCheckAndSendsNothing)
{
    ASSERT_TRUE(bus.control("down can0"));
    RecordingSink sink;
    auto* manager = new cCanManager;
    Producer producer;
    {
        cCanInterfaceChecker checker(&sink, nullptr, manager, nullptr, 1);
        QObject::connect(&producer, &Producer::sigSendingToICAN, manager, &cCanManager::onSendingMessageToICAN);
        // Neighbouring values of k % 3 differ, so each emit is a change and asks for an image of
        // its own in the sender's queue.
        for (int k = 0; k < 1000; ++k)
            Q_EMIT producer.sigSendingToICAN(ICAN_SIGNAME_TYP(1), quint64(k % 3), true);
        ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("svc"), QStringLiteral("[cCanInterfaceChecker]: Timed-out Report A DTC")); }, 10000));
        // The count is exact: checking that went on after the 121st failure would push it higher.
        EXPECT_EQ(log.count(QStringLiteral("[cCanInterfaceChecker]: can0 Interface is DOWN")), 121);
        EXPECT_FALSE(checker.isChecking());
        // With can0 up again, a sender or timer that was still active could now put a frame on the
        // bus.
        ASSERT_TRUE(bus.control("up can0"));
        can_frame any{};
        EXPECT_EQ(readRecord(tester, &any, sizeof(any), 300), -2);
        EXPECT_FALSE(checker.receiverThread()->isRunning());
        auto* factoryReset = ciCanDatabase::instance().sender(1);
        ASSERT_NE(factoryReset, nullptr);
        // Memory stays flat: the waiting on-change images are bounded.
        int waiting = -1;
        // The size is read on the sender's own thread. A blocking queued call deadlocks if the
        // caller is on that thread, so this relies on the sender living elsewhere with its event
        // loop running.
        QMetaObject::invokeMethod(factoryReset, [&] { waiting = factoryReset->queueSize(); }, Qt::BlockingQueuedConnection);
        EXPECT_EQ(waiting, CanSender::kDefaultQueueLimit);
    }
    delete manager;
}

// python-can on the socketcand endpoint as an independent node watching cycles, ids, DLCs
// and the heartbeat counter, which a timer advances as the daemon's heartbeat does.
TEST_F(CanStartupTest, PythonCanNodeSeesCyclesAndTheHeartbeatCounter)
{
    RecordingSink sink;
    auto* manager = new cCanManager;
    Producer producer;
    {
        cCanInterfaceChecker checker(&sink, nullptr, manager, nullptr, 10);
        QObject::connect(&producer, &Producer::sigSendingToICAN, manager, &cCanManager::onSendingMessageToICAN);
        quint64 counter = 0;
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            Q_EMIT producer.sigSendingToICAN(ICAN_SIGNAME_TYP(2), counter, true);
            // Counts 0 to 7 and then starts again at 0.
            counter = (counter + 1) % 8;
        });
        heartbeat.start(1000);
        QProcess python;
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {qEnvironmentVariable("MURRIK_CAN_MONITOR"), QString::number(bus.socketcandPort())});
        // Polled because waitForFinished would hold up this thread's event loop and with it the
        // heartbeat timer.
        ASSERT_TRUE(waitFor([&] { return python.state() == QProcess::NotRunning; }, 20000));
        const QString output = QString::fromUtf8(python.readAll());
        EXPECT_EQ(python.exitCode(), 0) << output.toStdString();
        // The exit code alone is not enough, since a program that never started can read as 0 too;
        // the word must have been printed.
        EXPECT_TRUE(output.contains(QStringLiteral("counters"))) << output.toStdString();
    }
    delete manager;
}

} // namespace

#include "startup_test.moc"
