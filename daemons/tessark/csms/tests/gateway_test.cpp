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

namespace {

using csmstest::NodePeer;

// The proxy on a real gateway to the strict CSMS, the test charge point wired queued as the
// charge point object wires it; the boot acceptance is reported when its answer arrives.
class CsmsGateway : public ::testing::Test
{
protected:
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
                             if (d.action == QLatin1String("BootNotification"))
                                 emit gateway.sigSetCSMSBootAccepted();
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
        ASSERT_TRUE(proxy.Request(boot, nullptr, false, 5, false));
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
    NodePeer csms{QStringLiteral("daemons/tessark/csms/tests/peers/strict_csms.js")};
    QString port;
    ocpp::CWSGateway gateway{QStringLiteral("ocpp2.0.1")};
    ocpp2::CCentralSystemProxy proxy{&gateway, &store};
    csmstest::TestChargePoint chargePoint;
    bool connected = false;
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
