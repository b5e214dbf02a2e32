// The dispatcher on its own: requests one at a time, retries and drop, answers at once,
// alive supervision, handshake and tick watch. Short timer periods, one real 4000 ms run.

#include "core/cMessageHandler.h"
#include "core/ciCanHeartbeat.h"
#include "core/ciM4State.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace {

using stationtest::LogCapture;
using stationtest::waitFor;

class Dispatcher : public ::testing::Test
{
protected:
    explicit Dispatcher(cMessageHandler::Timing timing = {30, 40})
        : handler(state, timing), sent(&handler, &cMessageHandler::sendMessageToM4),
          forwarded(&handler, &cMessageHandler::receiveNewMessageFromM4),
          dtc(&handler, &cMessageHandler::sigSetDTC), heartbeats(&handler, &cMessageHandler::triggerHeartbeat)
    {
    }

    CTTYMessage sentAt(int i) const { return sent.at(i).at(0).value<CTTYMessage>(); }
    QList<int> sentTypes() const
    {
        QList<int> types;
        for (const auto& args : sent)
            types << args.at(0).value<CTTYMessage>().msgType;
        return types;
    }
    void receive(int type, const QByteArray& payload = {}, int retSeq = 0)
    {
        handler.onNewIncomingMessage(CTTYMessage(type, 2, 1, 200, payload, retSeq));
    }
    void request(int type, int seq, const QByteArray& payload = {})
    {
        handler.onSendingMessageToM4(CTTYMessage(type, 1, 5, seq, payload));
    }
    // Handshake and software version: alive supervision running, alive counter 1.
    void startAlive()
    {
        handler.onTtyInitDone();
        cM4SwVersionConf version;
        version.init(1, 2, 3, 4, 5, 0);
        receive(SW_VERSION_CONF, version.toByteArray());
    }

    ciM4State state;
    cMessageHandler handler;
    QSignalSpy sent;
    QSignalSpy forwarded;
    QSignalSpy dtc;
    QSignalSpy heartbeats;
};

TEST_F(Dispatcher, RequestsGoOutOneByOne)
{
    request(MEM_READ_REQ, 11, hex("0800"));
    request(MEM_WRITE_REQ, 12, hex("1700AA"));
    request(DEBUG_LEVEL_REQ, 13, hex("0102"));
    ASSERT_EQ(sentTypes(), QList<int>{MEM_READ_REQ});
    EXPECT_EQ(handler.pendingCount(), 3);

    // A confirmation of another type leaves the head in place but is forwarded.
    receive(MEM_WRITE_CONF, hex("170000"), 11);
    EXPECT_EQ(sent.count(), 1);
    EXPECT_EQ(forwarded.count(), 1);

    // The head's type + 1 clears it whatever retSeqNr says.
    receive(MEM_READ_CONF, hex("08000001"), 99);
    ASSERT_EQ(sentTypes(), (QList<int>{MEM_READ_REQ, MEM_WRITE_REQ}));
    EXPECT_EQ(sentAt(1).seqNr, 12);
    receive(MEM_WRITE_CONF, hex("170000"), 12);
    receive(DEBUG_LEVEL_CONF, hex("010200"), 13);
    EXPECT_EQ(sentTypes(), (QList<int>{MEM_READ_REQ, MEM_WRITE_REQ, DEBUG_LEVEL_REQ}));
    EXPECT_EQ(handler.pendingCount(), 0);
    EXPECT_EQ(forwarded.count(), 4);
}

TEST_F(Dispatcher, AnswersGoAtOnceOtherTypesAreRefused)
{
    request(MEM_READ_REQ, 1, hex("0800"));
    LogCapture log;
    handler.onSendingMessageToM4(CTTYMessage(DTC_RESP, 1, 2, 2, hex("0040")));
    EXPECT_EQ(sentTypes(), (QList<int>{MEM_READ_REQ, DTC_RESP}));
    EXPECT_EQ(handler.pendingCount(), 1);

    handler.onSendingMessageToM4(CTTYMessage(SYS_TICK_CONF, 1, 2, 3));
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 0);
    handler.onSendingMessageToM4(CTTYMessage(TOUCH_BUTTON_IND, 1, 2, 4));
    EXPECT_TRUE(log.contains("isValidRequest unknown type 70"));
    EXPECT_TRUE(log.contains("isValidResponse unknown type 70"));
    // Tracked LED identifier requests.
    handler.onSendingMessageToM4(CTTYMessage(LED_RGB_RD_REQ, 1, 4, 5, hex("01")));
    EXPECT_EQ(sent.count(), 2);
    EXPECT_EQ(handler.pendingCount(), 2);
}

TEST_F(Dispatcher, PayloadsOverOneHundredTwentyBytesAreRefused)
{
    LogCapture log;
    request(MEM_WRITE_REQ, 1, QByteArray(121, 'p'));
    handler.onSendingMessageToM4(CTTYMessage(ICAN_TP_READ_ID_RESP, 1, 2, 2, QByteArray(200, 'q')));
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(handler.pendingCount(), 0);
    EXPECT_EQ(log.count("message refused"), 2);
    EXPECT_FALSE(log.dump().contains("ppppp"));

    request(MEM_WRITE_REQ, 3, QByteArray(120, 'p'));
    EXPECT_EQ(sent.count(), 1);
}

TEST_F(Dispatcher, UnansweredRequestIsSentTenTimesThenDropped)
{
    LogCapture log;
    request(LED_TEMP_REQ, 21, hex("1234"));
    request(RESET_REQ, 22);
    ASSERT_TRUE(waitFor([&] { return dtc.count() == 1; }, 5000)) << log.dump().toStdString();
    ASSERT_TRUE(waitFor([&] { return sent.count() == 11; }, 1000));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sentAt(i).msgType, LED_TEMP_REQ);
        EXPECT_EQ(sentAt(i).seqNr, 21);
    }
    EXPECT_EQ(sentAt(10).msgType, RESET_REQ);
    for (int retry = 1; retry <= 10; ++retry)
        EXPECT_EQ(log.count(QStringLiteral("Pending Request timeout: MSGTYP_TYP 27 - retry  %1 - seqNo  21 - Dst  5").arg(retry)), 1)
            << retry;
    EXPECT_EQ(log.count("no answer received, remove request from pending list"), 1);
    EXPECT_EQ(dtc.at(0).at(0).toInt(), 0xD1210A);
    EXPECT_TRUE(dtc.at(0).at(1).toBool());
    EXPECT_EQ(dtc.at(0).at(2).toString(), "no answer from M4");

    // The counter starts again for the next head.
    receive(RESET_CONF, hex("0000"));
    EXPECT_EQ(handler.retryCount(), 0u);
    EXPECT_EQ(handler.pendingCount(), 0);
}

TEST_F(Dispatcher, SecretItemsStayOutOfTheRetryWarning)
{
    LogCapture log;
    request(MEM_WRITE_REQ, 31, QByteArray::fromHex("2B00") + "PUK-98765");
    ASSERT_TRUE(waitFor([&] { return log.contains("- retry  1"); }, 2000));
    EXPECT_TRUE(log.contains("item 43 length 11"));
    EXPECT_FALSE(log.dump().contains("98765"));
}

TEST_F(Dispatcher, HandshakeAndAliveSupervision)
{
    handler.onTtyInitDone();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sentAt(0).msgType, CORES_HANDSHAKE_REQ);
    EXPECT_EQ(sentAt(0).payload, hex("01"));
    EXPECT_EQ(handler.handshakeStatus(), CORES_HANDSHAKE_TTY_READY);

    cM4SwVersionConf version;
    version.init(1, 2, 3, 4, 5, 0);
    receive(SW_VERSION_CONF, version.toByteArray());
    ASSERT_EQ(sentTypes(), (QList<int>{CORES_HANDSHAKE_REQ, CORES_HANDSHAKE_REQ, ALIVE_REQ}));
    EXPECT_EQ(sentAt(1).payload, hex("02"));
    EXPECT_EQ(sentAt(2).payload, hex("0100"));
    EXPECT_EQ(sentAt(2).destination, M4_DST_CORE);
    EXPECT_EQ(handler.pendingCount(), 0); // alive requests bypass the queue
    EXPECT_EQ(heartbeats.count(), 1);
    EXPECT_TRUE(handler.aliveSupervisionRunning());

    // A second confirmation while supervision runs changes nothing.
    receive(SW_VERSION_CONF, version.toByteArray());
    EXPECT_EQ(sent.count(), 3);
    EXPECT_EQ(heartbeats.count(), 1);

    // The alive timer keeps sending with a growing counter.
    ASSERT_TRUE(waitFor([&] { return sent.count() >= 5; }, 2000));
    EXPECT_EQ(sentAt(4).msgType, ALIVE_REQ);
    EXPECT_EQ(sentAt(4).payload, hex("0300"));

    handler.onTtyError();
    EXPECT_FALSE(handler.aliveSupervisionRunning());
    EXPECT_EQ(state.getCoreState(), 4);
}

TEST_F(Dispatcher, FailedSoftwareVersionStartsNothing)
{
    LogCapture log;
    cM4SwVersionConf version;
    version.init(1, 2, 3, 4, 5, 0xE2);
    receive(SW_VERSION_CONF, version.toByteArray());
    receive(SW_VERSION_CONF, hex("0102"));
    EXPECT_EQ(sent.count(), 0);
    EXPECT_FALSE(handler.aliveSupervisionRunning());
    EXPECT_TRUE(log.contains("M4 SW_VERSION_CONF failed. 1.2 status E2"));
    EXPECT_TRUE(log.contains("Could not deserialize M4 SW_VERSION_CONF"));
}

TEST_F(Dispatcher, AliveConfirmationsJudgedByValue)
{
    startAlive(); // counter 1
    handler.onApplicationInitializedAllCanSignals(false);
    const int triggers = heartbeats.count();

    // A wrong value before all signals are initialised is no error.
    receive(ALIVE_CONF, hex("050000"));
    EXPECT_EQ(state.getCoreState(), 0);
    EXPECT_EQ(heartbeats.count(), triggers + 1);

    struct Case
    {
        const char* name;
        QByteArray payload;
        bool allSignals;
        bool aliveError;
    };
    const quint16 value = handler.aliveCounter();
    const QByteArray right = QByteArray(1, char(value & 0xFF)) + char(value >> 8) + '\0';
    const Case cases[] = {
        {"undecodable", hex("0100"), false, true},
        {"right value", right, false, false},
        {"bad status", QByteArray(right).replace(2, 1, "\x01"), false, true},
        {"right value again", right, true, false},
        {"wrong value, all signals", hex("FFFF00"), true, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        handler.onApplicationInitializedAllCanSignals(c.allSignals);
        receive(ALIVE_CONF, c.payload, 7);
        EXPECT_EQ(state.getCoreState() == 4, c.aliveError) << c.name << " " << log.dump().toStdString();
    }
}

// A right alive answer is the dispatcher's sign of life towards the watchdog keep-alive.
TEST_F(Dispatcher, RightAliveAnswerFeedsTheWatchdog)
{
    qint64 now = 0;
    QStringList sentStates;
    ciCanHeartbeat heartbeat(nullptr, [&] { return now; }, [&](const char* s) { sentStates << s; });
    QObject::connect(&handler, &cMessageHandler::triggerHeartbeat, &heartbeat,
                     qOverload<e_iCanHeartbeatThreadId>(&ciCanHeartbeat::onThreadTriggered), Qt::QueuedConnection);
    heartbeat.registerThread(HEARTBEAT_MESSAGE_HANDLER);
    startAlive();
    now = 30000;
    heartbeat.checkWatchdog();
    EXPECT_TRUE(sentStates.isEmpty()); // silent since 0

    receive(ALIVE_CONF, hex("010000"));
    QCoreApplication::processEvents(); // the queued trigger
    heartbeat.checkWatchdog();
    EXPECT_EQ(sentStates, QStringList{"WATCHDOG=1"});
}

TEST_F(Dispatcher, AliveCounterSkipsZero)
{
    for (int i = 0; i < 65535; ++i)
        handler.setM4Heartbeat();
    EXPECT_EQ(handler.aliveCounter(), 65535);
    handler.setM4Heartbeat();
    EXPECT_EQ(handler.aliveCounter(), 1);
    EXPECT_EQ(sentAt(sent.count() - 1).payload, hex("0100"));
}

TEST_F(Dispatcher, StuckTicksAreAHardFailure)
{
    receive(SYS_TICK_CONF, hex("E803000000"));
    EXPECT_EQ(state.getSysTicks(), 1000u);
    EXPECT_NE(state.getCoreState(), 5);
    receive(SYS_TICK_CONF, hex("E803000000"));
    EXPECT_EQ(state.getCoreState(), 5);
    receive(SYS_TICK_CONF, hex("D007000000"));
    EXPECT_EQ(state.getSysTicks(), 2000u);
    EXPECT_NE(state.getCoreState(), 5);
}

TEST_F(Dispatcher, EveryReceivedMessageIsForwarded)
{
    LogCapture log;
    for (int type : {int(SYS_TICK_CONF), int(ALIVE_CONF), int(SW_VERSION_CONF), int(CORES_HANDSHAKE_CONF), int(MSG_TEXT), int(TOUCH_BUTTON_IND), 200})
        receive(type, hex("0102"));
    ASSERT_EQ(forwarded.count(), 7);
    EXPECT_EQ(forwarded.at(3).at(0).value<CTTYMessage>().msgType, CORES_HANDSHAKE_CONF);
    EXPECT_TRUE(log.contains("Could not deserialize debug level request :  \"\\x01\\x02\""));
    EXPECT_EQ(log.count("Received message type"), 7);
}

class RealTiming : public Dispatcher
{
protected:
    RealTiming() : Dispatcher(cMessageHandler::Timing{}) {}
};

TEST_F(RealTiming, ResendsAfterFourSeconds)
{
    QElapsedTimer clock;
    clock.start();
    request(TASK_STATS_REQ, 5, hex("01"));
    ASSERT_TRUE(waitFor([&] { return sent.count() == 2; }, 6000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 3950);
    EXPECT_LT(elapsed, 5500);
    EXPECT_EQ(sentAt(1).seqNr, 5);
    EXPECT_EQ(handler.retryCount(), 1u);
}

} // namespace
