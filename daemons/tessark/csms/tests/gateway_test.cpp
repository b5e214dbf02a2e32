// The proxy on the real websocket gateway against a strict OCPP 2.0.1 CSMS (npm ocpp-rpc) on
// loopback, with the store on real SQLite files: every frame either side sends must pass the
// CSMS's schema checks.

#include "CsmsFixture.h"
#include "NodePeer.h"

#include "core/COcpp2Persistency.h"

#include "stationtest/ScratchRoot.h"
#include "stationtest/SilenceShapes.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <vector>

namespace msg = ocpp2::message;
using nlohmann::json;

namespace {

using csmstest::NodePeer;

// The proxy on a real gateway to the strict CSMS, the test charge point wired queued as the
// charge point object wires it; the boot acceptance is reported when its answer arrives.
class CsmsGateway : public ::testing::Test
{
protected:
    explicit CsmsGateway(const QString& script = QStringLiteral("daemons/tessark/csms/tests/peers/strict_csms.js"),
                         const QStringList& arguments = {})
        : csms(script, arguments)
    {
    }
    void SetUp() override
    {
        ocpp::RegisterMetatypes(); // as the program entry does: the datagrams cross queued connections
        ASSERT_TRUE(store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()));
        port = csms.port();
        ASSERT_FALSE(port.isEmpty());
        QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedCSMSRequest, &proxy,
                         [&](const ocpp::COcppDatagram& d) { chargePoint.OnDatagram(d, proxy); }, Qt::QueuedConnection);
        QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedResponseFromCSMS, &proxy,
                         [&](const ocpp::COcppDatagram& d) {
                             if (d.action == QLatin1String("BootNotification")) {
                                 emit gateway.sigSetCSMSBootAccepted();
                                 bootAccepted = true;
                             }
                             chargePoint.OnDatagram(d, proxy);
                         },
                         Qt::QueuedConnection);
        QObject::connect(&gateway, &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, &proxy,
                         [&](ocpp::WebsocketGatewayConnectionStatus s) {
                             connected = s == ocpp::WebsocketGatewayConnectionStatus::Connected;
                         });
    }
    void TearDown() override { gateway.RequestExit(); }

    // Connects, boots, and sees the CSMS's Reset answered.
    void connectAndBoot() { connectAndBoot(port); }
    void connectAndBoot(const QString& throughPort)
    {
        ocpp::WSGatewayInitParameters p;
        p.url = QUrl(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-1").arg(throughPort));
        p.securityProfile = 0;
        gateway.onInitRetryBackOffRandomRange(0);
        gateway.onRetryBackOffWaitMinimumChanged(1);
        gateway.onInit(p);
        gateway.onStartBackendConnection();
        boot();
    }
    void boot()
    {
        EXPECT_EQ(csms.waitForLine(QStringLiteral("CONNECT ")), QStringLiteral("CONNECT CP-1"));
        ASSERT_TRUE(stationtest::waitFor([&] { return connected; }, 8000));
        msg::BootNotificationRequest boot;
        boot.chargingStation.model = QStringLiteral("Wallbox");
        boot.chargingStation.vendorName = QStringLiteral("Vendor");
        boot.reason = csmstest::enumOf<ocpp2::type::BootReasonEnum>("PowerUp");
        bootAccepted = false;
        ASSERT_TRUE(proxy.Request(boot, nullptr, false, 5, false));
        ASSERT_TRUE(stationtest::waitFor([&] { return bootAccepted; }, 8000));
        if (!resetsAfterBoot)
            return;
        EXPECT_EQ(csms.waitForLine(QStringLiteral("BOOT")), QStringLiteral("BOOT"));
        EXPECT_EQ(csms.waitForLine(QStringLiteral("RESET ")), QStringLiteral("RESET Accepted"));
    }
    QStringList storedIds()
    {
        QStringList ids;
        store.LoadMessageIds(ids);
        return ids;
    }
    // The events reach the CSMS in order, each under its own id, and leave the store.
    void expectDelivered(const QStringList& ids)
    {
        for (int i = 0; i < ids.size(); ++i)
            EXPECT_EQ(csms.waitForLine(QStringLiteral("TE "), 15000), QStringLiteral("TE %1 %2").arg(i).arg(ids[i]));
        EXPECT_TRUE(stationtest::waitFor([&] { return storedIds().isEmpty(); }, 5000));
        EXPECT_TRUE(csms.failures().isEmpty()) << qPrintable(csms.failures().join('\n'));
    }

    stationtest::ScratchRoot root;
    COcpp2Persistency store;
    NodePeer csms;
    bool resetsAfterBoot = true; // the strict CSMS calls Reset once the boot is accepted
    QString port;
    ocpp::CWSGateway gateway{QStringLiteral("ocpp2.0.1")};
    ocpp2::CCentralSystemProxy proxy{&gateway, &store};
    csmstest::TestChargePoint chargePoint;
    bool connected = false;
    bool bootAccepted = false;
};

// The CSMS answers as each test plans; a CALL may stay unanswered for the 2 s time-out the
// tests give their requests, and no other CALL may come meanwhile.
class SlowCsmsGateway : public CsmsGateway
{
protected:
    explicit SlowCsmsGateway(const QString& timeoutMs = QStringLiteral("2000"))
        : CsmsGateway(QStringLiteral("libs/sendal/tests/peers/slow_csms.js"), {QStringLiteral("--timeout"), timeoutMs})
    {
        resetsAfterBoot = false;
    }
    void TearDown() override
    {
        EXPECT_TRUE(csms.failures().isEmpty()) << qPrintable(csms.failures().join('\n'));
        CsmsGateway::TearDown();
    }
    void plan(const char* action, const char* modes)
    {
        csms.write(QByteArray("PLAN ") + action + ' ' + modes);
        EXPECT_FALSE(csms.waitForLine(QStringLiteral("PLANNED %1").arg(QLatin1String(action))).isEmpty());
    }
    // The id and payload of the next CALL of the action.
    std::pair<QString, json> nextCall(const char* action, int timeoutMs = 10000)
    {
        const QString line = csms.waitForLine(QStringLiteral("CALL %1 ").arg(QLatin1String(action)), timeoutMs);
        if (line.isEmpty())
            return {};
        return {line.section(' ', 2, 2), json::parse(line.section(' ', 3).toStdString())};
    }
    // Events the CSMS processed so far (answered with a result), by sequence number in the order
    // of their answers.
    std::vector<int> answeredSeqNos()
    {
        std::map<QString, int> seqNoOf;
        for (const QString& line : csms.linesStartingWith(QStringLiteral("CALL TransactionEvent ")))
            seqNoOf[line.section(' ', 2, 2)] = json::parse(line.section(' ', 3).toStdString())["seqNo"].get<int>();
        std::vector<int> answered;
        for (const QString& line : csms.linesStartingWith(QStringLiteral("ANSWER TransactionEvent "))) {
            if (line.endsWith(QLatin1String(" error")))
                continue;
            answered.push_back(seqNoOf.count(line.section(' ', 2, 2)) ? seqNoOf[line.section(' ', 2, 2)] : -1);
        }
        return answered;
    }
    // Error answers the CSMS sent to the id.
    int callErrorsTo(const QString& id) { return csms.linesStartingWith(QStringLiteral("CALLERROR %1 ").arg(id)).size(); }
};

// The time-out of a CALL in seconds: 2, or TESSARK_SILENCE_TIMEOUT for the full-length shapes
// (30, the station's own) by hand.
int silenceTimeout()
{
    const int given = qEnvironmentVariableIntValue("TESSARK_SILENCE_TIMEOUT");
    return given > 0 ? given : 2;
}

// A CSMS that falls silent on a live link: every CALL that comes during its silence stays
// unanswered for good, the ones after it are answered.
class SilentCsmsGateway : public SlowCsmsGateway
{
protected:
    SilentCsmsGateway() : SlowCsmsGateway(QString::number(silenceTimeout() * 1000)) {}

    QStringList unanswered()
    {
        QStringList ids;
        for (const QString& line : csms.linesStartingWith(QStringLiteral("UNANSWERED TransactionEvent ")))
            ids << line.section(' ', 2, 2);
        return ids;
    }
};

using stationtest::kSilenceShapes;
using stationtest::SilenceShape;

} // namespace

TEST_F(CsmsGateway, EventsQueuedOfflineGoInTurnAfterBootAcceptance)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        QString id;
        ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(i), &id, true, 1, true, 5));
        ids << id;
    }
    EXPECT_EQ(storedIds(), ids);
    connectAndBoot();
    expectDelivered(ids);
}

TEST_F(CsmsGateway, EventsQueuedBeforeASigkillReachTheCsmsAfterTheRestart)
{
    QProcess queuer;
    queuer.start(QString::fromLocal8Bit(qgetenv("TESSARK_CSMS_QUEUER")), QStringList());
    ASSERT_TRUE(queuer.waitForStarted(5000));
    QString line;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            queuer.waitForReadyRead(10);
            if (queuer.canReadLine())
                line = QString::fromUtf8(queuer.readLine()).trimmed();
            return line.startsWith(QLatin1String("QUEUED "));
        },
        10000))
        << queuer.readAllStandardError().constData();
    queuer.kill(); // SIGKILL: no clean-up of any kind
    ASSERT_TRUE(queuer.waitForFinished(5000));
    const QStringList ids = line.mid(7).split(' ');
    ASSERT_EQ(ids.size(), 3);

    proxy.LoadPersistentMessages();
    EXPECT_EQ(proxy.persistentQueue().size(), 3u);
    connectAndBoot();
    expectDelivered(ids);
}

TEST_F(CsmsGateway, EventsQueuedWhileTheLinkIsCutGoInTurnAfterReconnectionAndBootAcceptance)
{
    NodePeer cutter(QStringLiteral("daemons/tessark/csms/tests/peers/cut_proxy.js"), {port});
    const QString proxyPort = cutter.port();
    ASSERT_FALSE(proxyPort.isEmpty());
    connectAndBoot(proxyPort);

    cutter.write("CUT");
    EXPECT_EQ(cutter.waitForLine(QStringLiteral("CUT ")), QStringLiteral("CUT 1"));
    ASSERT_TRUE(stationtest::waitFor([&] { return !connected; }, 5000));
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        QString id;
        ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(i), &id, true, 1, true, 5));
        ids << id;
    }
    boot(); // the gateway reconnects by itself; acceptance belongs to the new connection
    expectDelivered(ids);
}

// Never answered, the Started event holds the turn for each try's whole time-out, which uses no
// attempt; the CSMS refuses its repeats for as long as it works on it ("Already processing"),
// which use none either: it keeps its place, and the Updated event waits behind it.
TEST_F(SlowCsmsGateway, AnEventTheCsmsNeverFinishesKeepsItsPlace)
{
    proxy.retryInterval = [](const QString&) { return 1u; };
    QStringList timedOut;
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigRequestToCSMSTimedOut, &proxy,
                     [&](const QString& id, const QString&) { timedOut << id; });
    plan("TransactionEvent", "never,now");
    connectAndBoot();
    QString started, updated, heartbeat;
    ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(0), &started, true, 2, true, 1));
    ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(1), &updated, true, 2, true, 1));
    ASSERT_TRUE(proxy.Request(msg::HeartbeatRequest{}, &heartbeat, false, 2, true, 1));
    EXPECT_EQ(nextCall("TransactionEvent").first, started);
    EXPECT_EQ(nextCall("Heartbeat").first, heartbeat) << "after the Started event's time-out";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(nextCall("TransactionEvent").first, started) << "its retry " << i << ", under its id";
    EXPECT_TRUE(stationtest::waitFor([&] { return callErrorsTo(started) >= 3; }, 10000))
        << "more refusals than its one retry allows";
    EXPECT_EQ(storedIds(), QStringList({started, updated}));
    EXPECT_EQ(timedOut, QStringList{updated}) << "only the held-back event was reported unsent";
}

// The CSMS never answers the first try of an Updated event and refuses its repeats while it
// works on it ("Already processing", as ocpp-rpc words it), three times, then lets it go
// unanswered or answers it. With the station's default attempts (0) every event of the charge
// reaches the CSMS once, in order; an event the CSMS truly refuses still ends after its attempts.
TEST_F(SlowCsmsGateway, EveryEventReachesTheCsmsOnceThroughRefusedRepeatsOfAnUnansweredTry)
{
    struct Row
    {
        const char* name;
        const char* modes; // of the charge's TransactionEvent calls
        const char* end;   // of the second event's first try, once its repeats were refused
        uint32_t attempts;
        std::vector<int> processed;
    };
    const Row rows[] = {
        {"first try lost", "now,stuck,now", "DROP", 0, {0, 1, 2, 3}},
        {"first try answered late", "now,hold,now", "RELEASE", 0, {0, 1, 2, 3}},
        {"refused three times", "now,error,error,error,now", nullptr, 2, {0, 2, 3}},
    };
    proxy.retryInterval = [](const QString&) { return 1u; };
    QStringList timedOut;
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigRequestToCSMSTimedOut, &proxy,
                     [&](const QString& id, const QString&) { timedOut << id; });
    connectAndBoot();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        plan("TransactionEvent", row.modes);
        const std::size_t before = answeredSeqNos().size();
        QStringList ids;
        for (int i = 0; i < 4; ++i) {
            msg::TransactionEventRequest event = csmstest::transactionEvent(i);
            event.transactionInfo.transactionId = QStringLiteral("tx-%1").arg(int(&row - rows));
            QString id;
            ASSERT_TRUE(proxy.Request(event, &id, true, 2, true, row.attempts));
            ids << id;
        }
        timedOut.clear(); // the events held back behind the first were reported unsent
        if (row.end) {
            EXPECT_TRUE(stationtest::waitFor([&] { return callErrorsTo(ids[1]) >= 3; }, 30000))
                << "its repeats refused more often than its attempts allow";
            EXPECT_TRUE(csms.linesStartingWith(QStringLiteral("CALL TransactionEvent %1 ").arg(ids[2])).isEmpty())
                << "the next event waits";
            csms.write(QByteArray(row.end) + ' ' + ids[1].toUtf8());
        }
        const auto processed = [&] {
            const std::vector<int> all = answeredSeqNos();
            return std::vector<int>(all.begin() + long(before), all.end());
        };
        EXPECT_TRUE(stationtest::waitFor([&] { return processed().size() >= row.processed.size(); }, 30000));
        EXPECT_TRUE(stationtest::waitFor([&] { return storedIds().isEmpty(); }, 5000));
        EXPECT_EQ(processed(), row.processed) << "each processed once, in order";
        if (row.end) {
            EXPECT_TRUE(timedOut.isEmpty()) << qPrintable(timedOut.join(' '));
        } else {
            EXPECT_EQ(callErrorsTo(ids[1]), 3);
            EXPECT_EQ(timedOut, QStringList{ids[1]}) << "given up after its two retries";
        }
        plan("TransactionEvent", "now");
    }
}

// Answered after most of its time-out, an event goes once; the CALL that waited goes with its answer.
TEST_F(SlowCsmsGateway, AnEventAnsweredLateGoesOnceAndAlone)
{
    proxy.retryInterval = [](const QString&) { return 1u; };
    plan("TransactionEvent", "late:1500,now");
    connectAndBoot();
    QString event, heartbeat;
    ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(0), &event, true, 2, true, 3));
    ASSERT_TRUE(proxy.Request(msg::HeartbeatRequest{}, &heartbeat, false, 2, true, 1));
    EXPECT_EQ(nextCall("TransactionEvent").first, event);
    EXPECT_EQ(nextCall("Heartbeat").first, heartbeat);
    EXPECT_TRUE(stationtest::waitFor([&] { return storedIds().isEmpty(); }, 5000));
    EXPECT_TRUE(nextCall("TransactionEvent", 3000).first.isEmpty()) << "sent once";
}

// Two hundred events queued offline reach the CSMS one after another at its pace.
TEST_F(SlowCsmsGateway, AnOfflineQueueOfTwoHundredDrainsInOrder)
{
    QStringList ids;
    for (int i = 0; i < 200; ++i) {
        QString id;
        ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(i), &id, true, 2, true, 1));
        ids << id;
    }
    connectAndBoot();
    for (int i = 0; i < ids.size(); ++i) {
        const auto [id, payload] = nextCall("TransactionEvent");
        ASSERT_EQ(id, ids[i]);
        EXPECT_EQ(payload["seqNo"], i);
    }
    EXPECT_TRUE(stationtest::waitFor([&] { return storedIds().isEmpty(); }, 5000));
}

// A charge sends an event every 500 ms, with the attempts the station has by default (0); the
// CSMS falls silent for a while. Every event reaches it once, in order, the Ended one included.
TEST_F(SilentCsmsGateway, EveryEventOfAChargeIsAnsweredOnceThroughASilence)
{
    const int timeoutS = silenceTimeout();
    const int T = timeoutS * 1000;
    proxy.retryInterval = [&](const QString&) { return unsigned(std::max(1, timeoutS / 3)); };
    connectAndBoot();
    for (const SilenceShape& shape : kSilenceShapes) {
        SCOPED_TRACE(shape.name);
        const std::size_t answeredBefore = answeredSeqNos().size();
        const int unansweredBefore = unanswered().size();
        QElapsedTimer charge;
        charge.start();
        int next = 0;
        QString ended;
        bool silenced = false;
        const int speaksBefore = csms.linesStartingWith(QStringLiteral("SPEAKS")).size();
        bool endedInSilence = false;
        const auto send = [&](bool last) {
            msg::TransactionEventRequest event = csmstest::transactionEvent(next);
            event.transactionInfo.transactionId = QStringLiteral("tx-%1").arg(int(&shape - kSilenceShapes));
            if (next == 0)
                event.eventType = csmstest::enumOf<ocpp2::type::TransactionEventEnum>("Started");
            if (last) {
                event.eventType = csmstest::enumOf<ocpp2::type::TransactionEventEnum>("Ended");
                event.triggerReason = csmstest::enumOf<ocpp2::type::TriggerReasonEnum>("EVCommunicationLost");
            }
            QString id;
            ASSERT_TRUE(proxy.Request(event, &id, true, unsigned(timeoutS), true, 0));
            if (last) {
                ended = id;
                endedInSilence = silenced && csms.linesStartingWith(QStringLiteral("SPEAKS")).size() == speaksBefore;
            }
            ++next;
        };
        const qint64 chargeMs = qint64(shape.charge * T);
        const qint64 silenceAt = qint64(shape.start * T);
        // The charge runs on the event loop: one event each 500 ms, the silence at its time.
        const bool charged = stationtest::waitFor(
            [&] {
                if (!silenced && charge.elapsed() >= silenceAt) {
                    csms.write(QByteArray("SILENT ") + QByteArray::number(qint64(shape.length * T)));
                    silenced = !csms.waitForLine(QStringLiteral("SILENT ")).isEmpty();
                }
                while (ended.isEmpty() && charge.elapsed() >= qint64(next) * 500)
                    send(charge.elapsed() >= chargeMs);
                return !ended.isEmpty() && silenced;
            },
            int(chargeMs + silenceAt + 5000));
        ASSERT_TRUE(charged) << next << " events";
        const int events = next;
        const auto answered = [&] {
            std::vector<int> all = answeredSeqNos();
            return std::vector<int>(all.begin() + long(answeredBefore), all.end());
        };
        EXPECT_TRUE(stationtest::waitFor([&] { return int(answered().size()) >= events; },
                                         int((shape.start + shape.length) * T + 4 * T + 2 * events * 20 + 10000)))
            << answered().size() << " of " << events << " answered";
        std::vector<int> expected(std::size_t(events), 0);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(answered(), expected) << "each event answered once, in order, seqNo unbroken";
        const QStringList lost = unanswered().mid(unansweredBefore);
        EXPECT_FALSE(lost.isEmpty()) << "the silence met the charge's events";
        EXPECT_EQ(endedInSilence, shape.overEnded) << "the Ended event came during the silence";
        EXPECT_TRUE(stationtest::waitFor([&] { return storedIds().isEmpty(); }, 5000));
        EXPECT_FALSE(csms.waitForLine(QStringLiteral("SPEAKS"), int(shape.length * T) + 5000).isEmpty());
    }
}

// The program that queued the events is killed while the CSMS is silent; the next one sends
// them from the store once the CSMS answers again, each once and in order.
TEST_F(SilentCsmsGateway, EventsQueuedDuringASilenceSurviveAKillInIt)
{
    QProcess queuer;
    queuer.start(QString::fromLocal8Bit(qgetenv("TESSARK_CSMS_QUEUER")), {port});
    ASSERT_TRUE(queuer.waitForStarted(5000));
    QStringList lines;
    const auto lineOf = [&](const char* prefix) {
        stationtest::waitFor(
            [&] {
                queuer.waitForReadyRead(10);
                while (queuer.canReadLine())
                    lines << QString::fromUtf8(queuer.readLine()).trimmed();
                return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(QLatin1String(prefix)); });
            },
            10000);
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(QLatin1String(prefix)); });
        return it == lines.end() ? QString() : *it;
    };
    ASSERT_EQ(lineOf("BOOTED"), QStringLiteral("BOOTED")) << queuer.readAllStandardError().constData();
    csms.write("SILENT " + QByteArray::number(silenceTimeout() * 4000));
    ASSERT_FALSE(csms.waitForLine(QStringLiteral("SILENT ")).isEmpty());
    queuer.write("QUEUE\n");
    const QString queued = lineOf("QUEUED ");
    ASSERT_FALSE(queued.isEmpty());
    const QStringList ids = queued.mid(7).split(' ');
    ASSERT_EQ(ids.size(), 3);
    EXPECT_FALSE(csms.waitForLine(QStringLiteral("UNANSWERED TransactionEvent ")).isEmpty());
    queuer.kill(); // SIGKILL mid-silence
    ASSERT_TRUE(queuer.waitForFinished(5000));
    EXPECT_EQ(storedIds(), ids);

    ASSERT_FALSE(csms.waitForLine(QStringLiteral("SPEAKS"), silenceTimeout() * 4000 + 5000).isEmpty());
    proxy.LoadPersistentMessages();
    connectAndBoot();
    EXPECT_TRUE(stationtest::waitFor([&] { return answeredSeqNos().size() >= 3; }, 15000));
    EXPECT_EQ(answeredSeqNos(), std::vector<int>({0, 1, 2}));
    EXPECT_TRUE(stationtest::waitFor([&] { return storedIds().isEmpty(); }, 5000));
}
