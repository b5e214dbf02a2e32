// The link against the co-processor simulator: the tty and the dispatcher in their own
// threads, as in the daemon, the simulator behind pty pairs.

#include "core/cMessageHandler.h"
#include "core/cSequenceNumber.h"
#include "core/ciM4State.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"
#include "tty/CRPMsgTTY.h"

#include "DltReader.h"
#include "logwell/DLT_Logs.h"
#include "m4sim/M4SimClient.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLockFile>
#include <QThread>

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace {

using stationtest::LogCapture;
using stationtest::waitFor;

// The tty in "ttyThread", the dispatcher in "iCanMsgHandler"; the test plays the components.
class Link
{
public:
    // Everything is connected before the threads start, so that no early ready or error signal is
    // lost. The calls between tty, handler and test are queued because each lives in a different
    // thread.
    explicit Link(cMessageHandler::Timing timing)
    {
        tty = new CRPMsgTTY;
        handler = new cMessageHandler(state, timing);
        ttyThread.setObjectName("ttyThread");
        handlerThread.setObjectName("iCanMsgHandler");
        // An object with a parent cannot be moved to another thread, so both are created without
        // one and are deleted through the finished signals instead.
        tty->moveToThread(&ttyThread);
        handler->moveToThread(&handlerThread);
        // Started through the signal and not called directly, so that the ports are opened in the
        // thread that later serves them.
        QObject::connect(&ttyThread, &QThread::started, tty, &CRPMsgTTY::initialize);
        QObject::connect(&ttyThread, &QThread::finished, tty, &QObject::deleteLater);
        QObject::connect(&handlerThread, &QThread::finished, handler, &QObject::deleteLater);
        QObject::connect(tty, &CRPMsgTTY::recvNewMessage, handler, &cMessageHandler::onNewIncomingMessage);
        QObject::connect(tty, &CRPMsgTTY::sigTTYReady, handler, &cMessageHandler::onTtyInitDone);
        QObject::connect(tty, &CRPMsgTTY::sigTTYerror, handler, &cMessageHandler::onTtyError);
        QObject::connect(handler, &cMessageHandler::sendMessageToM4, tty, &CRPMsgTTY::writeData);
        // context lives in the test's thread, so this lambda and the three below run there, and
        // only while events are processed. That keeps received, dtcs and the counters in one
        // thread and lets them do without a lock.
        QObject::connect(handler, &cMessageHandler::receiveNewMessageFromM4, &context,
                         [this](CTTYMessage m) { received.append(m); });
        QObject::connect(tty, &CRPMsgTTY::sigTTYReady, &context, [this] { ready = true; });
        QObject::connect(tty, &CRPMsgTTY::sigTTYerror, &context, [this] { ++ttyErrors; });
        QObject::connect(tty, &CRPMsgTTY::sigSetDTC, &context,
                         [this](int32_t code, bool active, QString text, bool pwr) {
                             // The code is written in hex and the flags as 0 or 1, for example
                             // "d1210a 1 Could not open TTY Interface to M4 0".
                             dtcs << QStringLiteral("%1 %2 %3 %4").arg(code, 0, 16).arg(active).arg(text).arg(pwr);
                         });
        handlerThread.start();
        ttyThread.start();
    }
    ~Link()
    {
        // Both threads are told to quit and then waited for. The deleteLater() connected to
        // finished takes effect as each thread ends, so tty and handler are gone before the
        // members, among them the state the handler works on, are destroyed.
        ttyThread.quit();
        handlerThread.quit();
        ttyThread.wait();
        handlerThread.wait();
    }

    // The message is queued to the handler's thread and this returns at once. The sequence number
    // is handed back so that a test can match it with the retSeqNr of the confirmation.
    int send(int type, int dst, const QByteArray& payload)
    {
        const int seq = cSequenceNumber::next();
        QMetaObject::invokeMethod(handler, "onSendingMessageToM4", Qt::QueuedConnection,
                                  Q_ARG(CTTYMessage, CTTYMessage(type, 1, dst, seq, payload)));
        return seq;
    }
    void allSignalsInitialized(bool on)
    {
        QMetaObject::invokeMethod(handler, "onApplicationInitializedAllCanSignals", Qt::QueuedConnection, Q_ARG(bool, on));
    }
    int receivedOf(int type) const
    {
        int n = 0;
        for (const CTTYMessage& m : received)
            n += m.msgType == type ? 1 : 0;
        return n;
    }
    // Returns null if no such message has come. The pointer leads into received and must not be
    // kept across a wait, since a new message may move the list's contents.
    const CTTYMessage* lastOf(int type) const
    {
        for (int i = received.size() - 1; i >= 0; --i)
            if (received.at(i).msgType == type)
                return &received.at(i);
        return nullptr;
    }

    ciM4State state;
    CRPMsgTTY* tty;
    cMessageHandler* handler;
    QThread ttyThread;
    QThread handlerThread;
    QObject context;
    QList<CTTYMessage> received;
    QStringList dtcs;
    bool ready = false;
    int ttyErrors = 0;
};

class LinkTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto& st = stationtest::station();
        static bool dlt = false;
        // The set-up can run more than once in a process when tests are repeated, but the log is
        // to be initialised only once.
        if (!dlt) {
            DLT_Logs::getInstance()->DLT_init(QStringLiteral("MLNK"), QStringLiteral("co-processor link test"));
            DLT_Logs::getInstance()->RegisterContext(QStringLiteral("MLNK"), QStringLiteral("link context"));
            dlt = true;
        }
        QFile image(st.root.file("/tmp/m4-eeprom.json"));
        image.open(QIODevice::WriteOnly);
        // The keys are item numbers in decimal and the values are bytes in hex. A request names
        // the same item as two bytes, low byte first: item 8 is 0800 and item 43 is 2B00.
        image.write(R"({"8": "0102", "23": "05", "43": "3131323233", "46": "77706133"})");
    }

    // The simulator comes first because it provides the devices the tty opens. A failed ASSERT
    // only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void start(cMessageHandler::Timing timing = {40, 60})
    {
        ASSERT_TRUE(sim.start(stationtest::station().root.file("/tmp/m4-eeprom.json")));
        link = std::make_unique<Link>(timing);
        ASSERT_TRUE(waitFor([&] { return link->ready; }, 5000));
        // The handshake's first status goes out when the tty is ready.
        ASSERT_TRUE(waitFor([&] { return sim.requests(CORES_HANDSHAKE_REQ).size() == 1; }, 3000));
    }
    void TearDown() override
    {
        // The link goes first, so that its threads have closed the devices before the simulator
        // takes them away.
        link.reset();
        sim.stop();
    }

    m4sim::M4SimClient sim;
    std::unique_ptr<Link> link;
};

TEST_F(LinkTest, InitThenFramesBothWays)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(sim.rawInput(1).startsWith("Init"));
    const QString raw = sim.rawInput(0);
    // The first frame follows "Init" without any separator. Outgoing data ends in the backslash
    // and 0 that rawInput() shows and has no newline, unlike the lines coming in.
    EXPECT_TRUE(raw.startsWith("Init:7E")) << raw.toStdString();
    EXPECT_TRUE(raw.endsWith("\\0")) << raw.toStdString();
    EXPECT_FALSE(raw.contains('\n'));
    EXPECT_EQ(sim.requests(CORES_HANDSHAKE_REQ).at(0).toObject().value("payload").toString(), "01");

    const int seq = link->send(MEM_READ_REQ, M4_DST_EEPROM, hex("0800"));
    ASSERT_TRUE(waitFor([&] { return link->receivedOf(MEM_READ_CONF) == 1; }, 3000));
    const CTTYMessage* conf = link->lastOf(MEM_READ_CONF);
    EXPECT_EQ(conf->retSeqNr, seq);
    EXPECT_EQ(conf->source, M4_DST_EEPROM);
    EXPECT_EQ(conf->destination, 1);
    // The item number 0800 comes back first, then a byte 00, then the two stored bytes 01 02.
    EXPECT_EQ(conf->payload, hex("08000001 02"));
    // The confirmation must have taken the request off the queue, or it would be sent again.
    EXPECT_EQ(link->handler->pendingCount(), 0);
}

TEST_F(LinkTest, BackToBackRequestsGoOutOneByOne)
{
    ASSERT_NO_FATAL_FAILURE(start({100, 3200}));
    // The first request never gets its confirmation, so it stays at the head and blocks the two
    // behind it.
    sim.setSilent(TASK_STATS_REQ, true);
    link->send(TASK_STATS_REQ, M4_DST_CORE, hex("01"));
    link->send(DEBUG_LEVEL_REQ, M4_DST_CORE, hex("0203"));
    link->send(RESET_REQ, M4_DST_CORE, {});
    // Nothing passes the silent head until it is dropped at its tenth time-out.
    ASSERT_TRUE(waitFor([&] { return sim.requests(TASK_STATS_REQ).size() >= 3; }, 3000));
    // At least three attempts are out by now and the second request is still held back.
    EXPECT_TRUE(sim.requests(DEBUG_LEVEL_REQ).isEmpty());
    ASSERT_TRUE(waitFor([&] { return link->receivedOf(RESET_CONF) == 1; }, 5000));
    const QJsonArray tasks = sim.requests(TASK_STATS_REQ);
    EXPECT_EQ(tasks.size(), 10);
    // A repeat is the same message again and keeps its sequence number; a new number would make it
    // a new request.
    for (const QJsonValue& t : tasks)
        EXPECT_EQ(t.toObject().value("seq"), tasks.at(0).toObject().value("seq"));
    EXPECT_EQ(link->receivedOf(DEBUG_LEVEL_CONF), 1);

    // In order: ten task requests, then the debug level, then the reset.
    QList<int> order;
    for (const QJsonValue& r : sim.requests()) {
        const int type = r.toObject().value("type").toInt();
        // The link sends handshake messages by itself, and they would disturb the order of the
        // three requests made here.
        if (type != CORES_HANDSHAKE_REQ)
            order << type;
    }
    EXPECT_EQ(order, (QVector<int>(10, int(TASK_STATS_REQ)).toList() << DEBUG_LEVEL_REQ << RESET_REQ));
}

TEST_F(LinkTest, MalformedLinesAreDroppedAndTheNextDelivered)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LogCapture log;
    // Ten hex digits after the colon make the 5 bytes named in the log line.
    sim.injectLine(":7E07000609\n");                                 // 5 bytes
    // The last byte is the low byte of the sum of those before it: 7E + 07 + 00 + 06 + 09 + 02 +
    // 01 = 97, so 98 is one too many. In the line that is delivered, 07 in place of 06 makes 98
    // right.
    sim.injectLine(":7E07000609020198\n");                           // checksum
    sim.injectLine(":" + QString(300, 'A') + "\n");                  // over 128 bytes
    sim.injectLine(":" + QString(1100, 'B') + "\n");                 // over the line cap
    // The two lines reach the reader as one with a second colon in its middle, so the frame below
    // is lost too, although it is correct by itself.
    sim.injectLine(":7E07000609");                                   // no newline: joins the next line
    sim.injectLine(":7E07000609020197\n");
    sim.injectLine(":7e07000709020198\r\n");                         // lower case, CR: type 7, delivered
    // This line was injected last, so its arrival shows that all the bad ones have been dealt
    // with.
    ASSERT_TRUE(waitFor([&] { return link->receivedOf(MSG_TEXT) == 1; }, 3000)) << log.dump().toStdString();
    EXPECT_EQ(link->receivedOf(SYS_TICK_CONF), 0);
    EXPECT_TRUE(log.contains("readDataPort Invalid message size of: 5 - Message dropped!"));
    EXPECT_TRUE(log.contains("Could not deserialize message - error:  -2"));
    EXPECT_TRUE(log.contains("[CRPMsgTTY] Buffer full, skip messages of size  150 - Message dropped!"));
    EXPECT_TRUE(log.contains("Line too long, 1 line(s) dropped"));

    // The queue did not stall.
    sim.setFault("lowercase", true);
    // Each confirmation now comes twice and both copies are passed on, hence the counts of 2. The
    // second copy must neither confirm the next request in the queue nor cause another sending.
    sim.setFault("duplicate", true);
    link->send(RESET_REQ, M4_DST_CORE, {});
    link->send(DEBUG_LEVEL_REQ, M4_DST_CORE, hex("0102"));
    ASSERT_TRUE(waitFor([&] { return link->receivedOf(DEBUG_LEVEL_CONF) == 2; }, 3000));
    EXPECT_EQ(link->receivedOf(RESET_CONF), 2);
    EXPECT_EQ(sim.requests(RESET_REQ).size(), 1);
}

TEST_F(LinkTest, IndicationsReachTheComponents)
{
    ASSERT_NO_FATAL_FAILURE(start());
    sim.injectMessage(MSG_TEXT, "0102" + QString::fromLatin1(QByteArray("hello").toHex()));
    sim.injectMessage(DTC_IND, "010203040305000000");
    sim.injectMessage(ICAN_TP_READ_ID_IND, "90F100");
    sim.injectMessage(TOUCH_BUTTON_IND, "");
    // The touch button was injected last.
    ASSERT_TRUE(waitFor([&] { return link->lastOf(TOUCH_BUTTON_IND) != nullptr; }, 3000));
    cM4TextInd text;
    ASSERT_TRUE(text.fromByteArray(link->lastOf(MSG_TEXT)->payload));
    EXPECT_EQ(text.textString(), "hello");
    cM4DtcInd dtc;
    ASSERT_TRUE(dtc.fromByteArray(link->lastOf(DTC_IND)->payload));
    EXPECT_EQ(dtc.state, 3);
    EXPECT_NE(link->lastOf(ICAN_TP_READ_ID_IND), nullptr);

    // An answer goes out at once, untracked.
    cM4DtcResp resp;
    // An answer names the message it belongs to by that message's sequence number and goes back to
    // its source.
    resp.init(0, link->lastOf(DTC_IND)->seqNr);
    link->send(DTC_RESP, link->lastOf(DTC_IND)->source, resp.toByteArray());
    ASSERT_TRUE(waitFor([&] { return sim.requests(DTC_RESP).size() == 1; }, 3000));
    // Nothing confirms an answer. If it were kept as pending, it would hold up the queue and be
    // repeated.
    EXPECT_EQ(link->handler->pendingCount(), 0);
}

TEST_F(LinkTest, StuckTicksGiveCoreStateFive)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The state depends on whether the tick moves from one confirmation to the next, so it takes
    // two requests to have something to compare.
    link->send(SYS_TICK_REQ, M4_DST_CORE, {});
    link->send(SYS_TICK_REQ, M4_DST_CORE, {});
    ASSERT_TRUE(waitFor([&] { return link->receivedOf(SYS_TICK_CONF) == 2; }, 3000));
    EXPECT_NE(link->state.getCoreState(), 5);
    sim.setFault("stuckTicks", true);
    link->send(SYS_TICK_REQ, M4_DST_CORE, {});
    link->send(SYS_TICK_REQ, M4_DST_CORE, {});
    ASSERT_TRUE(waitFor([&] { return link->state.getCoreState() == 5; }, 3000));
    sim.setFault("stuckTicks", false);
    // One moved tick is enough to leave state 5 again.
    link->send(SYS_TICK_REQ, M4_DST_CORE, {});
    EXPECT_TRUE(waitFor([&] { return link->state.getCoreState() != 5; }, 3000));
}

TEST_F(LinkTest, WrongAliveAfterAllSignalsIsAnError)
{
    ASSERT_NO_FATAL_FAILURE(start());
    link->send(SW_VERSION_REQ, M4_DST_CORE, "00000");
    // Handshake status 2, then alive supervision with answers by value.
    ASSERT_TRUE(waitFor([&] { return sim.requests(CORES_HANDSHAKE_REQ).size() == 2; }, 3000));
    ASSERT_TRUE(waitFor([&] { return link->receivedOf(ALIVE_CONF) >= 3; }, 3000));
    EXPECT_NE(link->state.getCoreState(), 4);

    sim.setFault("wrongAlive", true);
    // The count is taken after the fault is set, and two more are awaited because an answer given
    // before the fault may still be on its way.
    const int before = link->receivedOf(ALIVE_CONF);
    ASSERT_TRUE(waitFor([&] { return link->receivedOf(ALIVE_CONF) >= before + 2; }, 3000));
    EXPECT_NE(link->state.getCoreState(), 4); // not yet: the iCAN signals are not all in
    // The wrong answers have been coming in for some time already; only this flag makes them count
    // as an error.
    link->allSignalsInitialized(true);
    ASSERT_TRUE(waitFor([&] { return link->state.getCoreState() == 4; }, 3000));
    sim.setFault("wrongAlive", false);
    EXPECT_TRUE(waitFor([&] { return link->state.getCoreState() != 4; }, 3000));
}

TEST_F(LinkTest, MissingDeviceReportsOnceAndRunsOn)
{
    auto& st = stationtest::station();
    ASSERT_TRUE(sim.start());
    // Set before the link is created, because the tty opens its device as soon as its thread
    // starts. start() cannot be used here, since it waits for a ready signal that must not come.
    sim.setFault("missingDevice", true);
    LogCapture log;
    link = std::make_unique<Link>(cMessageHandler::Timing{40, 60});
    ASSERT_TRUE(waitFor([&] { return link->ttyErrors == 1; }, 3000));
    ASSERT_TRUE(waitFor([&] { return link->state.getCoreState() == 4; }, 3000));
    // Gives a second report time to be made. The sleep blocks this thread, so anything queued
    // meanwhile is delivered only by processEvents().
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(link->ttyErrors, 1);
    ASSERT_EQ(link->dtcs.size(), 1);
    EXPECT_EQ(link->dtcs.at(0), "d1210a 1 Could not open TTY Interface to M4 0");
    EXPECT_FALSE(link->ready);
    EXPECT_EQ(log.count("Could not open "), 1);
    EXPECT_TRUE(log.contains("[CRPMsgTTY] Could not open  " + st.root.file("/dev/ttyRPMSG0")));
}

// The serial-port facility's lock of a device, as another holder of it takes it: the first lock
// folder that exists and is writable, the device path with "_" for "/".
QString serialLockPath(const QString& device)
{
    for (const QString& dir : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                               QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"), QDir::tempPath()}) {
        const QFileInfo info(dir);
        // The choice must agree with that of the serial port code, or the lock would lie in
        // another folder and hold nobody up. For /dev/ttyRPMSG0 and the first folder the result is
        // /var/lock/LCK.._dev_ttyRPMSG0.
        if (info.isDir() && info.isWritable())
            return dir + QStringLiteral("/LCK..") + QString(device).replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    return {};
}

// A device held by another holder at start (as while the kernel releases a killed daemon's): tried
// again with a growing pause, each try logged; it opens once free, or fails after the last try.
TEST_F(LinkTest, BusyDeviceIsTriedAgainUntilFreeOrTheTriesRunOut)
{
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "freed" : "held");
        ASSERT_TRUE(sim.start(stationtest::station().root.file("/tmp/m4-eeprom.json")));
        // Taken before the link exists, so that its very first attempt finds the device busy. In
        // the second round it stays held until the end of the loop body.
        QLockFile held(serialLockPath(stationtest::station().root.file("/dev/ttyRPMSG0")));
        ASSERT_TRUE(held.tryLock(0)) << held.error();
        LogCapture log;
        link = std::make_unique<Link>(cMessageHandler::Timing{40, 60});
        // Waiting for the second try proves that the pause grows, and the line of the first try is
        // in the log by then.
        ASSERT_TRUE(waitFor([&] { return log.contains("try 2 of 8 - trying again in 200 ms"); }, 3000)) << log.dump().toStdString();
        EXPECT_TRUE(log.contains("try 1 of 8 - trying again in 100 ms"));
        EXPECT_FALSE(link->ready);
        if (freed) {
            held.unlock();
            ASSERT_TRUE(waitFor([&] { return link->ready; }, 3000));
            EXPECT_TRUE(waitFor([&] { return sim.requests(CORES_HANDSHAKE_REQ).size() == 1; }, 3000));
            EXPECT_EQ(link->ttyErrors, 0);
            EXPECT_TRUE(link->dtcs.isEmpty());
        } else {
            // The pauses grow up to the 1000 ms of the seventh, so together they take at most 7
            // seconds, which the limit of 8 leaves room for.
            ASSERT_TRUE(waitFor([&] { return link->ttyErrors == 1; }, 8000));
            EXPECT_TRUE(log.contains("try 7 of 8 - trying again in 1000 ms"));
            // The eighth try is the last and announces no further one; its failure is reported as
            // an error and a trouble code instead.
            EXPECT_FALSE(log.contains("try 8 of 8"));
            EXPECT_EQ(link->dtcs, QStringList{"d1210a 1 Could not open TTY Interface to M4 0"});
            EXPECT_FALSE(link->ready);
        }
        // TearDown runs only once for the test, so each round has to clear up for itself, in the
        // same order.
        link.reset();
        sim.stop();
    }
}

TEST_F(LinkTest, LogLinesAndProtectedItemsInDlt)
{
    // The reader is started before the link so that its log holds all the lines the link writes,
    // including those of the start-up.
    logwelltest::DltReader reader(stationtest::station().dlt.port());
    ASSERT_TRUE(reader.start());
    ASSERT_NO_FATAL_FAILURE(start());
    sim.logLine("M4 boot done 42");

    // Write and read back the PUK and the WPA3 key.
    link->send(MEM_WRITE_REQ, M4_DST_EEPROM, hex("2B00") + "SECRETPUK77");
    link->send(MEM_WRITE_REQ, M4_DST_EEPROM, hex("2E00") + "SECRETWPA88");
    link->send(MEM_READ_REQ, M4_DST_EEPROM, hex("2B00"));
    link->send(MEM_READ_REQ, M4_DST_EEPROM, hex("2E00"));
    ASSERT_TRUE(waitFor([&] { return link->receivedOf(MEM_READ_CONF) == 2; }, 3000));
    EXPECT_EQ(sim.eepromItem(43), QString::fromLatin1(QByteArray("SECRETPUK77").toHex().toUpper()));
    // The item is read back in full over the link; only the log has to leave it out.
    EXPECT_TRUE(link->lastOf(MEM_READ_CONF)->payload.endsWith("SECRETWPA88"));
    // A marker after everything, so that the log is complete up to here.
    qInfo("[LinkTest] marker end");
    ASSERT_TRUE(reader.waitForLine("[LinkTest] marker end]", 5000));
    // The co-processor's own log text arrives by another path than the marker, so the marker says
    // nothing about it and it is awaited separately.
    ASSERT_TRUE(waitFor([&] { return reader.lines().join('\n').contains("M4 boot done 42"); }, 3000));
    const QString all = reader.lines().join('\n');
    EXPECT_TRUE(all.contains("[CRPMsgTTY][M4Logger]: \"M4 boot done 42\\n\"")) << all.toStdString();
    // The writes themselves must still be logged. Otherwise the checks below would pass simply
    // because nothing was written about them.
    EXPECT_TRUE(all.contains("Sending message type 21")) << all.toStdString();
    for (const char* secret : {"SECRETPUK77", "SECRETWPA88"}) {
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret)));
        // Payloads can be logged as hex digits in either case, so that form is searched for as
        // well as the plain text.
        EXPECT_FALSE(all.contains(QString::fromLatin1(QByteArray(secret).toHex()), Qt::CaseInsensitive));
    }
}

} // namespace
