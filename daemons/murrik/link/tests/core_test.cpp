// Core state, sequence numbers, pending requests and the heartbeat / watchdog keep-alive.

#include "core/cPendingRequest.h"
#include "core/cSequenceNumber.h"
#include "core/ciCanHeartbeat.h"
#include "core/ciM4State.h"

#include "stationtest/LogCapture.h"
#include "stationtest/NotifyReader.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using stationtest::LogCapture;

TEST(M4State, PrecedenceAndLogs)
{
    ciM4State state;
    EXPECT_EQ(state.getCoreState(), 0);
    LogCapture log;
    state.setInitDone();
    EXPECT_EQ(state.getCoreState(), 2);
    EXPECT_TRUE(log.contains("svc", QtInfoMsg, "void ciM4State::updateState() M4 state:  2")) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("svc", QtInfoMsg, "void ciM4State::updateState() M4 changed from  0 to  2"));

    state.setIpcError(true);
    EXPECT_EQ(state.getCoreState(), 4);
    state.setICanError(true);
    EXPECT_EQ(state.getCoreState(), 4);
    EXPECT_TRUE(log.contains("svc", QtWarningMsg, "M4 is in state IPC Lost"));
    state.setIpcError(false);
    EXPECT_EQ(state.getCoreState(), 3);
    EXPECT_TRUE(log.contains("svc", QtWarningMsg, "M4 is in state iCAN Error"));
    state.setHardFailure(true);
    EXPECT_EQ(state.getCoreState(), 5);
    EXPECT_TRUE(log.contains("svc", QtWarningMsg, "M4 is in hard failure."));
    state.setAliveError(true);
    EXPECT_EQ(state.getCoreState(), 5);
    state.setHardFailure(false);
    EXPECT_EQ(state.getCoreState(), 4);

    // Same value again: no update, no line.
    log.clear();
    state.setAliveError(true);
    EXPECT_EQ(log.size(), 0);
    // setInitDone writes the state line on every call.
    state.setAliveError(false);
    state.setICanError(false);
    log.clear();
    state.setInitDone();
    state.setInitDone();
    EXPECT_EQ(log.count("M4 state:  2"), 2);
    EXPECT_EQ(log.count("M4 changed from"), 0);
}

TEST(M4State, StartUpNotDoneIsOne)
{
    ciM4State state;
    state.setAliveError(true);
    state.setAliveError(false);
    EXPECT_EQ(state.getCoreState(), 1);
    state.setSysTicks(77);
    EXPECT_EQ(state.getSysTicks(), 77u);
    EXPECT_EQ(state.getCoreState(), 1);
}

TEST(SequenceNumber, RunsOneTo255AcrossThreads)
{
    // Bring the counter to a known place: the number after 255 is 1.
    while (cSequenceNumber::next() != 255) {
    }
    EXPECT_EQ(cSequenceNumber::next(), 1);
    EXPECT_EQ(cSequenceNumber::next(), 2);

    std::vector<int> seen[4];
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back([&s] {
            for (int i = 0; i < 255; ++i)
                s.push_back(cSequenceNumber::next());
        });
    for (auto& t : threads)
        t.join();
    std::multiset<int> all;
    for (auto& s : seen)
        all.insert(s.begin(), s.end());
    EXPECT_EQ(all.count(0), 0u);
    // 4 x 255 numbers over 255 values: each value exactly four times.
    for (int v = 1; v <= 255; ++v)
        EXPECT_EQ(all.count(v), 4u) << v;
}

TEST(PendingRequest, TimesOutOnce)
{
    cPendingRequest request(CTTYMessage(19, 1, 5, 42, QByteArray::fromHex("0800")), 20);
    QSignalSpy spy(&request, &cPendingRequest::timeoutOccured);
    EXPECT_EQ(request.seqNr(), 42u);
    ASSERT_TRUE(stationtest::waitFor([&] { return spy.count() == 1; }, 2000));
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 42u);
    QThread::msleep(60); // a repeating timer would have fired again meanwhile
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
}

TEST(CanHeartbeat, CounterRunsZeroToSeven)
{
    ciCanHeartbeat heartbeat(nullptr, [] { return qint64(0); }, [](const char*) {});
    QSignalSpy spy(&heartbeat, &ciCanHeartbeat::sigSendingToICAN);
    for (int i = 0; i < 10; ++i)
        heartbeat.sendCanHeartbeat();
    ASSERT_EQ(spy.count(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(spy.at(i).at(0).toUInt(), 2u);
        EXPECT_EQ(spy.at(i).at(1).toULongLong(), quint64(i % 8));
        EXPECT_TRUE(spy.at(i).at(2).toBool());
    }
}

TEST(CanHeartbeat, KeepAliveOnlyWhileEveryThreadTriggers)
{
    qint64 now = 0;
    QStringList sent;
    ciCanHeartbeat heartbeat(nullptr, [&] { return now; }, [&](const char* s) { sent << QString::fromLatin1(s); });
    for (int id : {0, 1, 2})
        heartbeat.registerThread(id);
    heartbeat.registerThread(4); // ignored
    EXPECT_EQ(heartbeat.deadline(), 24000);

    // Within the start grace nobody is missing, even silent for 20 s.
    now = 20000;
    heartbeat.checkWatchdog();
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(heartbeat.deadline(), 30000);

    // After the grace, a thread silent for more than 10 s withholds the keep-alive.
    now = 25000;
    heartbeat.onThreadTriggered(0);
    heartbeat.onThreadTriggered(1);
    LogCapture log;
    heartbeat.checkWatchdog();
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(log.contains("Watchdog not triggered thread id 2 missing: time 0 , _hbtimeout 30000"));
    EXPECT_EQ(heartbeat.deadline(), 35000);

    heartbeat.onThreadTriggered(2);
    heartbeat.onThreadTriggered(3); // not registered: stays out
    now = 30000;
    heartbeat.checkWatchdog();
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last(), "WATCHDOG=1");

    // Exactly 10 s is not yet missing; one millisecond more is.
    now = 35000;
    heartbeat.checkWatchdog();
    EXPECT_EQ(sent.size(), 3);
    now = 35001;
    heartbeat.checkWatchdog();
    EXPECT_EQ(sent.size(), 3);
}

// The real sd_notify path into a test-owned NOTIFY_SOCKET: read once by socat and once by
// the test's own reader.
TEST(CanHeartbeat, WatchdogReachesNotifySocket)
{
    auto& st = stationtest::stationWithoutBus();
    const QString socatSocket = st.root.file("/run/notify-socat");
    const QString socatOut = st.root.file("/tmp/socat.out");
    const pid_t socat = stationtest::spawn(
        {"socat", "-u", QStringLiteral("UNIX-RECVFROM:%1,fork").arg(socatSocket).toStdString(), "STDOUT"},
        socatOut.toStdString());
    ASSERT_GT(socat, 0);
    ASSERT_TRUE(stationtest::waitFor([&] { return QFile::exists(socatSocket); }, 5000));

    const QByteArray previous = qgetenv("NOTIFY_SOCKET");
    qputenv("NOTIFY_SOCKET", socatSocket.toLocal8Bit());
    {
        ciCanHeartbeat heartbeat;
        heartbeat.registerThread(0);
        heartbeat.checkWatchdog();
    }
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            QFile f(socatOut);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("WATCHDOG=1");
        },
        5000));
    stationtest::stop(socat, SIGTERM, 3000);

    stationtest::NotifyReader reader(st.root.file("/run/notify-own"));
    ASSERT_TRUE(reader.isOpen());
    qputenv("NOTIFY_SOCKET", reader.socketPath().toLocal8Bit());
    {
        ciCanHeartbeat heartbeat;
        heartbeat.checkWatchdog();
    }
    EXPECT_TRUE(reader.waitForMessage("WATCHDOG=1", 3000));
    if (previous.isNull())
        qunsetenv("NOTIFY_SOCKET");
    else
        qputenv("NOTIFY_SOCKET", previous);
}

} // namespace
