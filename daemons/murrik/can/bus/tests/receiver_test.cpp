// The raw receiver on the user-space bus: kernel filters for the power board's messages,
// the change filter, dropped ISO-TP requests, and set-up failures at each step.

#include "RecordingSink.h"

#include "bus/CanReceiver.h"
#include "bus/ciCanDatabase.h"

#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstring>

#include <cerrno>
#include <string>

using namespace stationtest;

namespace {

// Also notes which thread made the last call. The name is written outside the mutex, so it may
// only be read once the receiver's thread has ended.
class ThreadNameSink : public RecordingSink
{
public:
    void onReceivediCanMessage(ICAN_SIGNAME_TYP signal, QByteArray& value) override
    {
        threadName = QThread::currentThread()->objectName();
        RecordingSink::onReceivediCanMessage(signal, value);
    }
    QString threadName;
};

// The tester socket plays the other side of the bus. The database is built once for the suite,
// before any receiver thread can read it.
class CanReceiverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ciCanDatabase::instance().build(); }
    void SetUp() override
    {
        ASSERT_TRUE(bus.started());
        tester = openRawSocket();
        ASSERT_GE(tester, 0);
    }
    void TearDown() override { stationcan::close(tester); }
    // A failed assertion here only leaves this helper; the calling test runs on.
    void send(canid_t id, const std::vector<uint8_t>& data)
    {
        const can_frame frame = makeFrame(id, data);
        ASSERT_EQ(stationcan::write(tester, &frame, sizeof(frame)), ssize_t(sizeof(frame)));
    }

    ScratchRoot root;
    CanBus bus{root};
    LogCapture log;
    int tester = -1;
};

TEST_F(CanReceiverTest, ForwardsChangedSignalsOfFilteredFramesOnItsThread)
{
    ThreadNameSink sink;
    QThread thread;
    thread.setObjectName(QStringLiteral("CanReceiverThread"));
    // Created without a parent, since Qt cannot move an object that has one. It is deleted when
    // the thread finishes, so the pointer must not be used after thread.wait().
    auto* receiver = new CanReceiver(&sink);
    receiver->moveToThread(&thread);
    // The receiver already lives in the new thread, so this connection runs initialize() there and
    // not on the test thread.
    QObject::connect(&thread, &QThread::started, receiver, &CanReceiver::initialize);
    QObject::connect(&thread, &QThread::finished, receiver, &QObject::deleteLater);
    thread.start();
    // The log line marks the end of the set-up; the filter count and the socket list are only
    // meaningful after it.
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("svc"), QStringLiteral("[CanReceiver]: Can Receiver is running")); }, 5000));
    EXPECT_EQ(receiver->filterCount(), 28);
    std::string sockets;
    ASSERT_TRUE(bus.control("sockets", &sockets));
    // Filters are listed as hex id and mask, and 7FF compares all 11 id bits. The leading space in
    // the two checks below keeps a longer id such as 173 or 1F0 from matching.
    EXPECT_NE(sockets.find("170/7FF"), std::string::npos) << sockets;
    EXPECT_NE(sockets.find(" 73/7FF"), std::string::npos) << sockets;
    EXPECT_EQ(sockets.find(" F0/7FF"), std::string::npos) << sockets;

    // Sent ahead of the valid frame, so anything forwarded from these two would be in the recorded
    // list and break the exact comparison at the end.
    send(0x250, {0x02, 0x22, 0xF1, 0x90});  // ISO-TP request: dropped
    send(0x0F0, {0x07});                    // own heartbeat: filtered out
    send(0x170, {0x10, 0x20, 0x7F});
    ASSERT_TRUE(waitFor([&] { return sink.size() >= 3; }, 5000));
    // The repeat forwards nothing and the next frame changes only byte 2, so the two frames
    // together add one call, for signal 48.
    send(0x170, {0x10, 0x20, 0x7F});
    send(0x170, {0x10, 0x20, 0x05});
    ASSERT_TRUE(waitFor([&] { return sink.size() >= 4; }, 5000));
    thread.quit();
    thread.wait();
    EXPECT_EQ(sink.take(), (Forwarded{{46, bytes({0x10})}, {47, bytes({0x20})}, {48, bytes({0x7F})},
                                      {48, bytes({0x05})}}));
    EXPECT_EQ(sink.threadName, QStringLiteral("CanReceiverThread"));
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CanReceiver]: Socket has been closed")); }, 2000));
}

TEST_F(CanReceiverTest, ShortFrameIsLoggedAndItsPaddingNeverBecomesValues)
{
    RecordingSink sink;
    CanReceiver receiver(&sink);
    receiver.initialize();
    ASSERT_TRUE(receiver.isOpen());
    // A two-byte value arrives low byte first: 0x34, 0x12 is 0x1234.
    send(0x151, {0x34, 0x12});
    ASSERT_TRUE(waitFor([&] { return sink.size() >= 1; }, 5000));
    send(0x109, {0x01});  // OTP with DLC 1: only the byte-0 bits are values
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CanReceiver]: Short frame ID 109")); }, 5000));
    const Forwarded got = sink.take();
    // One value from the first frame and seven from byte 0 of the short one, the last being signal
    // 118. Decoding the padding would add the signals of the later bytes.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got.front(), (std::pair<quint32, QByteArray>{140, bytes({0x34, 0x12})}));
    EXPECT_EQ(got.back().first, 118u);
}

TEST_F(CanReceiverTest, FailedSetUpLogsItsStepClosesAndDecodesNothing)
{
    // One set-up step made to fail with the given errno, and the line and level the receiver must
    // log for it.
    struct Case
    {
        const char* step;
        int error;
        const char* line;
        QtMsgType level;
    };
    for (const Case& c : {Case{"socket", EMFILE, "[CanReceiver]: ERROR: Socket error", QtCriticalMsg},
                          Case{"index", ENODEV, "[CanReceiver]: ERROR: IOCTL Error", QtCriticalMsg},
                          Case{"bind", EADDRINUSE, "[CanReceiver]: ERROR: Bind Error", QtWarningMsg},
                          Case{"setsockopt", ENOPROTOOPT, "[CanReceiver]: Error while filtering the PWR_B messages",
                               QtWarningMsg}}) {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(bus.control(std::string("fail ") + c.step + " " + std::to_string(c.error)));
        RecordingSink sink;
        CanReceiver receiver(&sink);
        receiver.initialize();
        // Lifted before the checks, so the injected error cannot reach the next case.
        ASSERT_TRUE(bus.control("fail clear"));
        EXPECT_FALSE(receiver.isOpen());
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), c.level, QString::fromLatin1(c.line)));
        EXPECT_TRUE(log.contains(QString::fromLatin1(std::strerror(c.error))));
        std::string sockets;
        ASSERT_TRUE(bus.control("sockets", &sockets));
        // Only the tester's socket is left on the bus.
        EXPECT_EQ(std::count(sockets.begin(), sockets.end(), '\n'), 1) << sockets;
        // A frame the receiver would normally decode; the event loop then gets a chance to deliver
        // it if any reader were left.
        send(0x170, {1, 2, 3});
        QCoreApplication::processEvents();
        EXPECT_EQ(sink.size(), 0u);
        // Empties the log, so that a line from this case cannot satisfy the next one.
        log.take();
    }
}

} // namespace
