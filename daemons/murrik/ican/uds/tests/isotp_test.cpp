// The ISO-TP path on the user-space CAN bus: the socket and its reader on "CanUdsThread", the
// UDS application on this thread, and scapy's UDS tester as the independent peer (segmentation
// and flow control end to end). The co-processor's confirmations are handed in by the test.

#include "UdsRig.h"
#include "uds/cSocketCan.h"
#include "uds/cUdsHandler.h"

#include "frames/MessageTypes.h"

#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"
#include "UdsTester.h"

#include <gtest/gtest.h>


#include <memory>

using namespace stationtest;

namespace {

class UdsIsoTp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started());
        rig = std::make_unique<UdsRig>(pendingMs());
        ASSERT_TRUE(rig->start());
    }
    void TearDown() override { rig.reset(); }

    // The daemon's interval: no re-run comes between the steps of a test.
    virtual int pendingMs() const { return 1000; }
    ScratchRoot root;
    CanBus bus{root};
    LogCapture log;
    std::unique_ptr<UdsRig> rig;
};

TEST_F(UdsIsoTp, TesterReadsAndWritesAnEepromIdentifierInSegmentedFrames)
{
    UdsTester tester;
    if (!tester.start(bus.socketcandPort()))
        GTEST_SKIP() << "python3-scapy or python3-can missing (scripts/deps.sh installs them)";
    const QByteArray host = QByteArray("wallbox-") + QByteArray(92, 'h');
    tester.send(QByteArray::fromHex("221184"));
    ASSERT_TRUE(tester.waitAnswers(1));
    EXPECT_EQ(tester.answers().at(0), QStringLiteral("7f2278"));
    ASSERT_TRUE(rig->waitSent(1));
    EXPECT_EQ(rig->sent().at(0).msgType, int(MEM_READ_REQ));
    EXPECT_EQ(rig->sent().at(0).payload, QByteArray::fromHex("2f00"));
    rig->eeprom->setMemMapValue(EEP_DEV_SYS_HOST_NAME, host);
    rig->app->onMemReadConf(EEP_DEV_SYS_HOST_NAME);
    // 103 bytes: a first frame and consecutive frames paced by the tester's flow control.
    ASSERT_TRUE(tester.waitAnswers(2));
    EXPECT_EQ(tester.answers().at(1), QString::fromLatin1("621184" + host.toHex()));

    const QByteArray name = QByteArray("renamed-") + QByteArray(90, 'n');
    tester.send(QByteArray::fromHex("2e1184") + name);
    ASSERT_TRUE(tester.waitAnswers(3));
    EXPECT_EQ(tester.answers().at(2), QStringLiteral("7f2e78"));
    ASSERT_TRUE(rig->waitSent(2));
    EXPECT_EQ(rig->sent().at(1).msgType, int(MEM_WRITE_REQ));
    EXPECT_EQ(rig->sent().at(1).payload, QByteArray::fromHex("2f00") + name);
    rig->app->onMemWriteConf();
    rig->app->onMemReadConf(EEP_DEV_SYS_HOST_NAME);
    ASSERT_TRUE(tester.waitAnswers(4));
    EXPECT_EQ(tester.answers().at(3), QStringLiteral("6e1184"));

    // One at a time, so that each answer is told from the next.
    tester.send(QByteArray::fromHex("221234"));
    ASSERT_TRUE(tester.waitAnswers(5));
    tester.send(QByteArray::fromHex("1003"));
    ASSERT_TRUE(tester.waitAnswers(6)) << tester.answers().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(tester.answers().mid(4), (QStringList{QStringLiteral("7f2213"), QStringLiteral("7f1013")}));
}

// A short interval, so the thirty re-runs take a fraction of a second.
class UdsIsoTpShortPending : public UdsIsoTp
{
protected:
    int pendingMs() const override { return 20; }
};

TEST_F(UdsIsoTpShortPending, SilentCoProcessorIsAnswered0x25AndALaterRequestIsDropped)
{
    UdsTester tester;
    if (!tester.start(bus.socketcandPort()))
        GTEST_SKIP() << "python3-scapy or python3-can missing";
    tester.send(QByteArray::fromHex("221184"));
    ASSERT_TRUE(tester.waitAnswers(1));
    tester.send(QByteArray::fromHex("221100"));
    ASSERT_TRUE(tester.waitAnswers(32, 10000)) << tester.answers().join(QLatin1Char(' ')).toStdString();
    const QStringList answers = tester.answers();
    EXPECT_EQ(answers.count(QStringLiteral("7f2278")), 31);
    EXPECT_EQ(answers.last(), QStringLiteral("7f2225"));
    // The second request arrived and was dropped: every co-processor request was for the first one's item.
    EXPECT_TRUE(log.contains(QStringLiteral("22 11 00")));
    for (const CTTYMessage& m : rig->sent())
        EXPECT_EQ(m.payload, QByteArray::fromHex("2f00"));
    EXPECT_TRUE(waitFor([this] { return rig->app->isReady(); }, 1000));
    EXPECT_FALSE(rig->app->isPendingTimerActive());
}

TEST_F(UdsIsoTp, SecretIdentifierNeverReachesTheLog)
{
    UdsTester tester;
    if (!tester.start(bus.socketcandPort()))
        GTEST_SKIP() << "python3-scapy or python3-can missing";
    rig->eeprom->setMemMapValue(EEP_DEV_SYS_PUK, "PUK4711");
    log.clear();
    tester.send(QByteArray::fromHex("221180"));
    ASSERT_TRUE(tester.waitAnswers(1));
    rig->app->onMemReadConf(EEP_DEV_SYS_PUK);
    ASSERT_TRUE(tester.waitAnswers(2));
    EXPECT_EQ(tester.answers().at(1), QString::fromLatin1("621180" + QByteArray("PUK4711").toHex()));
    const QString all = log.lines().join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("4711")));
    EXPECT_FALSE(all.contains(QStringLiteral("50554b"), Qt::CaseInsensitive));
    EXPECT_FALSE(all.contains(QStringLiteral("50 55 4b"), Qt::CaseInsensitive));
    EXPECT_TRUE(log.contains(QStringLiteral("identifier 0x1180")));
}

TEST_F(UdsIsoTp, BrokenTransferGivesNoCallAndNoAnswer)
{
    const int raw = openRawSocket({can_filter{0x251, CAN_SFF_MASK}});
    ASSERT_GE(raw, 0);
    // A first frame of a 20-byte request, then silence: the socket reports the time-out.
    const can_frame first = makeFrame(0x250, {0x10, 0x14, 0x2E, 0x11, 0x84, 0x41, 0x42, 0x43});
    ASSERT_EQ(stationcan::write(raw, &first, sizeof(first)), ssize_t(sizeof(first)));
    EXPECT_TRUE(waitFor([this] { return log.contains(QStringLiteral("[UDSHandling] Failed To Receive Data From CAN Socket.")); },
                        4000));
    EXPECT_TRUE(rig->sent().empty());
    EXPECT_TRUE(rig->app->isReady());
    // The flow control is the only frame this side sent.
    can_frame frame{};
    int others = 0;
    while (readRecord(raw, &frame, sizeof(frame), 50) > 0)
        others += frame.data[0] >> 4 == 3 ? 0 : 1;
    EXPECT_EQ(others, 0);
    stationcan::close(raw);
}

struct FailCase
{
    const char* step;
    const char* log;
};

class UdsSocketOpen : public ::testing::TestWithParam<FailCase>
{
protected:
    ScratchRoot root;
    CanBus bus{root};
    LogCapture log;
};

TEST_P(UdsSocketOpen, OpenOnlyWhenEveryStepSucceededAndOpenedAgainOnceCan0IsUp)
{
    ASSERT_TRUE(bus.control(std::string("fail ") + GetParam().step + " 19"));
    cSocketCan socket;
    EXPECT_FALSE(socket.isOpen());
    // The critical service line names the step and nothing else.
    EXPECT_TRUE(log.lines(QtCriticalMsg, QStringLiteral("svc"))
                    .contains(QStringLiteral("cSocketCan::cSocketCan() ") + QLatin1String(GetParam().log)))
        << qPrintable(log.dump());
    EXPECT_TRUE(socket.readFromCAN().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtWarningMsg, QStringLiteral("Not initialized - run init() first")));
    // A write on the closed socket warns in the default category.
    const char answer[] = {0x7F, 0x22, 0x22};
    socket.writeToCAN(answer, sizeof answer);
    EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("default"))
                  .count(QStringLiteral("[CSocketCAN]  Not initialized - run init() first")),
              1)
        << qPrintable(log.dump());
    cUdsHandler handler(nullptr, &socket);
    handler.InitializeSocketUDS();
    EXPECT_FALSE(handler.isListening());
    ASSERT_TRUE(bus.control("fail clear"));
    handler.InitializeSocketUDS();
    EXPECT_TRUE(socket.isOpen());
    EXPECT_TRUE(handler.isListening());
}

INSTANTIATE_TEST_SUITE_P(Steps, UdsSocketOpen,
                         ::testing::Values(FailCase{"socket", "Could not create Socket"},
                                           FailCase{"setsockopt", "Could not set ISO TP Option CAN_ISOTP_RECV_FC"},
                                           FailCase{"index", "Could not bind to socket"},
                                           FailCase{"bind", "Could not bind to socket"}),
                         [](const auto& info) { return std::string(info.param.step); });

} // namespace
