// Housekeeping: the alive signal, task statistics, debug level, sleep readiness, the touch
// button and the small relays.

#include "AppFixture.h"

#include "core/cSequenceNumber.h"

namespace {

using icantest::Application;
using stationtest::LogCapture;
using stationtest::waitFor;

TEST_F(Application, ThreadReportsAliveEveryPeriod)
{
    int alive = 0;
    QObject::connect(application.get(), &ciCanApplication::triggerHeartbeat, [&alive](e_iCanHeartbeatThreadId id) {
        if (id == HEARTBEAT_ICAN_APPLICATION)
            ++alive;
    });
    auto timings = fast();
    timings.heartbeatMs = 20;
    application->setTimings(timings);
    EXPECT_TRUE(waitFor([&alive] { return alive >= 3; }, 2000));
}

TEST_F(Application, TaskStatisticsAreAskedForElevenTasksInARow)
{
    // Close to the wrap so that it is crossed.
    while (cSequenceNumber::next() != 250)
        ;
    application->getM4PerformanceDataCyclic();
    ASSERT_EQ(sent.size(), ciCanApplication::kTaskCount);
    for (int i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].msgType, TASK_STATS_REQ);
        EXPECT_EQ(sent[i].destination, 2);
        EXPECT_EQ(sent[i].retSeqNr, 0);
        EXPECT_EQ(sent[i].payload, QByteArray(1, char(i + 1)));
        if (i > 0) {
            EXPECT_EQ(sent[i].seqNr, sent[i - 1].seqNr % 255 + 1);
        }
    }
    EXPECT_EQ(sent.first().seqNr, 251);
    EXPECT_EQ(sent.last().seqNr, 6);
}

TEST_F(Application, DebugLevelIsBoundedBySignedLimits)
{
    const struct
    {
        int level;
        int channel;
        bool accepted;
        QByteArray payload;
    } cases[] = {{9, 5, true, "0905"}, {10, 0, false, {}}, {0, 6, false, {}}, {-1, 0, true, "ff00"}, {4, -3, true, "04fd"}};
    for (const auto& c : cases) {
        sent.clear();
        EXPECT_EQ(application->methM4setDebugLevel(c.level, c.channel), c.accepted) << c.level << "," << c.channel;
        if (!c.accepted) {
            EXPECT_TRUE(sent.isEmpty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].msgType, DEBUG_LEVEL_REQ);
        EXPECT_EQ(sent[0].payload.toHex(), c.payload);
    }
}

TEST_F(Application, SmallMethodsAnswerAsFixed)
{
    EXPECT_TRUE(application->methSleepIndication());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].msgType, RESET_REQ);
    EXPECT_EQ(sent[0].destination, 2);
    EXPECT_TRUE(sent[0].payload.isEmpty());
    sent.clear();
    EXPECT_TRUE(application->methVerifyEthIpReceived());
    EXPECT_FALSE(application->methM4MsgICanTpWriteReq(0x22, 0xF190, QStringLiteral("/tmp/x")));
    EXPECT_TRUE(sent.isEmpty());

    // A message of the diagnostic queue leaves from the application unchanged.
    const CTTYMessage queued(ICAN_TP_READ_ID_RESP, 1, 2, 77, QByteArray::fromHex("0102"), 5);
    application->onSendMessageToM4(queued);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].seqNr, 77);
    EXPECT_EQ(sent[0].retSeqNr, 5);
    EXPECT_EQ(sent[0].payload, queued.payload);

    LogCapture log;
    int stops = 0;
    QObject::connect(application.get(), &ciCanApplication::sigStopPendingResponse, [&stops] { ++stops; });
    application->stopPendingResponseTimer();
    application->onTTYerror();
    EXPECT_EQ(stops, 1);
    // One line pair for one stop, however the UDS side keeps its own count.
    EXPECT_EQ(log.count("stop pending response timer"), 1) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("void ciCanApplication::onTTYerror()"));
}

TEST_F(Application, SleepWaitsForPendingEepromWrites)
{
    int acks = 0;
    QObject::connect(application.get(), &ciCanApplication::sigAckknowledgeSleep, [&acks] { ++acks; });
    EXPECT_TRUE(application->isReady2Sleep()) << "ready from construction on";
    application->onSleepIndicated();
    EXPECT_EQ(acks, 1);

    application->setReady2SleepPending();
    application->addPendingEepRequest(CTTYMessage(MEM_WRITE_REQ, 1, 5, 7, QByteArray::fromHex("2f0041")));
    EXPECT_EQ(application->pendingEepRequestCount(), 1);
    application->setReady2Sleep();
    // It retries while the write is pending and acknowledges nothing.
    waitFor([] { return false; }, 60);
    EXPECT_EQ(acks, 1);

    // The co-processor's confirmation of that write releases it: acknowledged once.
    cMemWriteConf conf;
    conf.init(47, 0);
    notify(MEM_WRITE_CONF, conf.toByteArray(), 8, 7);
    EXPECT_EQ(application->pendingEepRequestCount(), 0);
    EXPECT_TRUE(waitFor([&acks] { return acks == 2; }, 1000));
    application->setReady2Sleep();
    waitFor([] { return false; }, 30);
    EXPECT_EQ(acks, 2) << "only on the transition with the pending flag";

    // Pending writes are sent again as stored.
    sent.clear();
    application->addPendingEepRequest(CTTYMessage(MEM_WRITE_REQ, 1, 5, 9, QByteArray::fromHex("2f0042")));
    application->addPendingEepRequest(CTTYMessage(MEM_WRITE_REQ, 1, 5, 3, QByteArray::fromHex("2f0043")));
    application->sendPendingEepRequests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].seqNr, 3);
    EXPECT_EQ(sent[1].seqNr, 9);
    EXPECT_EQ(application->pendingEepRequestCount(), 2);
}

TEST_F(Application, LongTouchRestartsAndASecondTouchCancels)
{
    QList<uint> buttons;
    QObject::connect(application.get(), &ciCanApplication::sigIcanButton, [&buttons](uint v) { buttons << v; });
    LogCapture log;
    notify(TOUCH_BUTTON_IND, QByteArray::fromHex("01"));
    EXPECT_EQ(application->touchButtonState(), 1);
    notify(TOUCH_BUTTON_IND, QByteArray::fromHex("00"));
    EXPECT_EQ(application->touchButtonState(), 0);
    EXPECT_FALSE(waitFor([&buttons] { return !buttons.isEmpty(); }, 250));
    EXPECT_TRUE(log.contains("Touch Button State is  1"));

    notify(TOUCH_BUTTON_IND, QByteArray::fromHex("01"));
    EXPECT_TRUE(waitFor([&buttons] { return !buttons.isEmpty(); }, 2000));
    EXPECT_EQ(buttons, QList<uint>({1}));
    EXPECT_EQ(application->touchButtonState(), 0);
    EXPECT_TRUE(log.contains("Touch button still pressed, trigger restart"));
    EXPECT_TRUE(log.contains("Received Touch button event"));
}

} // namespace
