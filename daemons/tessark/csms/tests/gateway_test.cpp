// The proxy on the real websocket gateway against a strict OCPP 2.0.1 CSMS (npm ocpp-rpc) on
// loopback, with the store on real SQLite files: every frame either side sends must pass the
// CSMS's schema checks.

#include "CsmsFixture.h"
#include "NodePeer.h"

#include "core/COcpp2Persistency.h"

#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QProcess>

#include <gtest/gtest.h>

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
    SlowCsmsGateway()
        : CsmsGateway(QStringLiteral("libs/sendal/tests/peers/slow_csms.js"), {QStringLiteral("--timeout"), QStringLiteral("2000")})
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
};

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

// Never answered, the Started event holds the turn for each try's whole time-out; the CSMS
// refuses the try it still works on, which gives it up, and only then does the next event go,
// with its own sequence number.
TEST_F(SlowCsmsGateway, AnEventNeverAnsweredHoldsTheTurnUntilItsLastTryEnds)
{
    proxy.retryInterval = [](const QString&) { return 1u; };
    plan("TransactionEvent", "never,now");
    connectAndBoot();
    QString started, updated, heartbeat;
    ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(0), &started, true, 2, true, 1));
    ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(1), &updated, true, 2, true, 1));
    ASSERT_TRUE(proxy.Request(msg::HeartbeatRequest{}, &heartbeat, false, 2, true, 1));
    EXPECT_EQ(nextCall("TransactionEvent").first, started);
    EXPECT_EQ(nextCall("Heartbeat").first, heartbeat) << "after the Started event's time-out";
    EXPECT_EQ(nextCall("TransactionEvent").first, started) << "its retry, under its id";
    const auto [id, payload] = nextCall("TransactionEvent");
    EXPECT_EQ(id, updated);
    EXPECT_EQ(payload["seqNo"], 1);
    EXPECT_EQ(payload["transactionInfo"]["transactionId"], "tx-1");
    EXPECT_TRUE(stationtest::waitFor([&] { return storedIds().isEmpty(); }, 5000));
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
