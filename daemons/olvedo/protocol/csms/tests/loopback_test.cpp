// Gateway, proxy and dispatcher wired as the daemon wires them, against a strict OCPP 1.6 CSMS
// of npm ocpp-rpc and a raw websocket peer on loopback.
#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"
#include "csms/CGatewayLink.h"

#include "config/CChargePointConfiguration.h"
#include "link/CWSGateway.h"
#include "link/Metatypes.h"

#include "MemoryVault.h"
#include "NodePeer.h"
#include "stationtest/Wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using ocpp16::COcppDatagram;
using ocpp16::ICentralSystemProxy;

// Handles Reset; every other call keeps its NotSupported default.
class TestChargePoint : public ocpp16::CChargePointStub
{
public:
    void OnCallError(ICentralSystemProxy&, const quint64&, const QString&, const COcppDatagram&, const QString&,
                     const QString&, const QJsonObject&) override
    {
    }
    void OnResetReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::Reset_Req&) override
    {
        proxy.Reset(dgram.messageId, 0);
    }
    void OnBootNotificationConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&,
                                const ocpp::BootNotification_Conf& conf) override
    {
        bootStatus = conf.status;
    }
    int bootStatus = -1;
};

class Station
{
public:
    explicit Station(unsigned short port)
    {
        ocpp16::RegisterMetatypes();
        gateway = new ocpp16::CWSGateway;
        gateway->SetExclusiveTlsCheck([] { return false; });
        link = std::make_unique<ocpp16::CGatewayLink>(*gateway);
        proxy = std::make_unique<ocpp16::CCentralSystemProxy>(*link, config, &vault, [this] { return now.load(); });
        QObject::connect(gateway, &ocpp16::CWSGateway::sigWebsocketReceivedData, proxy.get(),
                         &ocpp16::CCentralSystemProxy::onWebsocketGatewayDataReceived, Qt::QueuedConnection);
        QObject::connect(proxy.get(), &ocpp16::CCentralSystemProxy::sigReceivedCSMSRequest, proxy.get(),
                         [this](const COcppDatagram& dgram, bool) {
                             stub.ChargePointStub_ProcessDatagram(0, dgram, dgram.action, *proxy);
                         });
        QObject::connect(proxy.get(), &ocpp16::CCentralSystemProxy::sigReceivedResponse, proxy.get(),
                         [this](qulonglong reqId, const QString& action, bool, const COcppDatagram& dgram) {
                             stub.ChargePointStub_ProcessDatagram(reqId, dgram, action, *proxy);
                         });
        gateway->moveToThread(&thread);
        gateway->ConnectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/CP1").arg(port)), QString(), QString(), QString());
        thread.start();
        QMetaObject::invokeMethod(gateway, "onStartBackendConnection", Qt::QueuedConnection);
        QMetaObject::invokeMethod(gateway, "onTimer", Qt::QueuedConnection);
    }
    ~Station()
    {
        gateway->RequestExit();
        thread.quit();
        thread.wait();
        proxy.reset();
        delete gateway;
    }
    void tick(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            now += 1000;
            proxy->processTimeouts();
        }
    }

    QThread thread;
    ocpp16::CWSGateway* gateway = nullptr;
    ocpp::CChargePointConfiguration config{nullptr};
    olvedotest::MemoryVault vault;
    std::unique_ptr<ocpp16::CGatewayLink> link;
    std::atomic<qint64> now{1000000};
    std::unique_ptr<ocpp16::CCentralSystemProxy> proxy;
    TestChargePoint stub;
};

TEST(OlvedoLoopback, StrictCsmsCallsEveryActionOnce)
{
    sendaltest::Peer peer;
    ASSERT_TRUE(peer.startNode("daemons/olvedo/protocol/csms/tests/peers/calls16.js", {}));
    Station station(peer.port());
    EXPECT_FALSE(peer.waitForLine("CONNECT CP1").isEmpty());
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return station.gateway->connectionStatus() == ocpp16::WebsocketGatewayConnectionStatus::Connected; }, 5000));
    ocpp::BootNotification_Req boot;
    boot.chargePointModel = "M";
    boot.chargePointVendor = "V";
    station.proxy->BootNotification(boot, 30);
    EXPECT_FALSE(peer.waitForLine("CALL BootNotification 1").isEmpty());
    ASSERT_TRUE(stationtest::waitFor([&] { return station.stub.bootStatus == 0; }, 5000));
    EXPECT_EQ(station.gateway->gatewayStatus(), ocpp16::WebsocketGatewayStatus::BootAccepted);

    peer.write("CALLS");
    EXPECT_FALSE(peer.waitForLine("ALLDONE", 30000).isEmpty());
    const QStringList answers = peer.linesStartingWith("ANSWER ");
    ASSERT_EQ(answers.size(), 24) << answers.join(" | ").toStdString();
    for (const QString& line : answers) {
        const QString action = line.section(' ', 1, 1);
        const QString expected = action == "Reset" ? "Accepted"
                                 : action == "GetInstalledCertificateIds" ? "NotImplemented"
                                                                          : "NotSupported";
        EXPECT_EQ(line.section(' ', 2), expected) << line.toStdString();
    }
    EXPECT_TRUE(peer.linesStartingWith("FAIL").isEmpty()) << peer.linesStartingWith("FAIL").join(" | ").toStdString();

    // A transaction frame goes once the boot was accepted, with the id it was given.
    ocpp::StartTransaction_Req start;
    start.connectorId = ocpp::type::OptionalInt::of(1);
    start.idTag = "TAG";
    start.meterStart = ocpp::type::OptionalInt::of(0);
    start.timestamp = ocpp::type::DateTime();
    const quint64 id = station.proxy->StartTransaction(start, 30);
    station.tick(2);
    EXPECT_FALSE(peer.waitForLine(QStringLiteral("CALL StartTransaction %1").arg(id)).isEmpty());
    EXPECT_TRUE(stationtest::waitFor([&] { return station.proxy->transactionId() == 42; }, 5000));
    EXPECT_TRUE(peer.linesStartingWith("FAIL").isEmpty());
}

// A station booted at a CSMS of libs/sendal/tests/peers/slow_csms.js, whose answers the test
// plans; the proxy's clock moves only with the test's ticks.
class SlowCsms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.startNode("libs/sendal/tests/peers/slow_csms.js", {}));
        station = std::make_unique<Station>(peer.port());
        station->config.SetTransactionMessageAttempts(1);
        station->config.SetTransactionMessageRetryInterval(10);
        ASSERT_FALSE(peer.waitForLine("CONNECT CP1").isEmpty());
        ASSERT_TRUE(stationtest::waitFor(
            [&] { return station->gateway->connectionStatus() == ocpp16::WebsocketGatewayConnectionStatus::Connected; },
            5000));
        ocpp::BootNotification_Req boot;
        boot.chargePointModel = "M";
        boot.chargePointVendor = "V";
        station->proxy->BootNotification(boot, 30);
        ASSERT_TRUE(stationtest::waitFor([&] { return station->stub.bootStatus == 0; }, 5000));
    }
    void TearDown() override
    {
        EXPECT_TRUE(peer.linesStartingWith("FAIL").isEmpty()) << peer.linesStartingWith("FAIL").join(" | ").toStdString();
    }
    quint64 start()
    {
        ocpp::StartTransaction_Req start;
        start.connectorId = ocpp::type::OptionalInt::of(1);
        start.idTag = "TAG";
        start.meterStart = ocpp::type::OptionalInt::of(0);
        start.timestamp = ocpp::type::DateTime();
        return station->proxy->StartTransaction(start, 30);
    }
    quint64 stop()
    {
        ocpp::StopTransaction_Req stop;
        stop.meterStop = ocpp::type::OptionalInt::of(5);
        stop.timestamp = ocpp::type::DateTime();
        return station->proxy->StopTransaction(stop, 30);
    }
    quint64 heartbeat() { return station->proxy->Heartbeat(30); }
    // Ticks, each with time for whatever it sends to reach the CSMS.
    void tick(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            station->tick(1);
            settle();
        }
    }
    void settle(int ms = 20)
    {
        stationtest::waitFor([] { return false; }, ms);
    }
    QStringList calls(const QString& action) { return peer.linesStartingWith("CALL " + action + " "); }
    // The clock moves a second at a time, for at most a minute, until the next try of the call
    // has reached the CSMS; then its error answers, when it is to get one, until it came.
    bool nextTry(const QString& action, const QString& id, bool refused = false)
    {
        const auto tries = [&] { return peer.linesStartingWith("CALL " + action + " " + id + " ").size(); };
        const auto errors = [&] { return peer.linesStartingWith("CALLERROR " + id + " ").size(); };
        const int before = tries();
        const int errorsBefore = errors();
        for (int s = 0; s < 60; ++s) {
            station->tick(1);
            if (stationtest::waitFor([&] { return tries() > before; }, 100))
                return !refused || stationtest::waitFor([&] { return errors() > errorsBefore; }, 10000);
        }
        return false;
    }
    void plan(const char* action, const char* modes)
    {
        peer.write(QByteArray("PLAN ") + action + ' ' + modes);
        ASSERT_FALSE(peer.waitForLine(QStringLiteral("PLANNED %1").arg(QLatin1String(action))).isEmpty());
    }
    void gone(quint64 id)
    {
        peer.write("GONE " + QByteArray::number(id));
        ASSERT_FALSE(peer.waitForLine(QStringLiteral("GONE %1").arg(id)).isEmpty());
    }

    sendaltest::Peer peer;
    std::unique_ptr<Station> station;
};

TEST_F(SlowCsms, AStartAnsweredAfterTwentyFiveSecondsIsSentOnceAndAloneOnTheWire)
{
    plan("StartTransaction", "hold");
    const quint64 id = start();
    tick(1);
    ASSERT_FALSE(peer.waitForLine(QStringLiteral("CALL StartTransaction %1 ").arg(id)).isEmpty());
    heartbeat();
    tick(25);
    EXPECT_TRUE(peer.linesStartingWith("CALL Heartbeat").isEmpty());
    peer.write("RELEASE " + QByteArray::number(id));
    EXPECT_FALSE(peer.waitForLine("CALL Heartbeat ").isEmpty());
    ASSERT_TRUE(stationtest::waitFor([&] { return station->proxy->transactionId() == 7200; }, 5000));
    stop();
    tick(1);
    const QString sent = peer.waitForLine("CALL StopTransaction ");
    EXPECT_TRUE(sent.contains("\"transactionId\":7200")) << sent.toStdString();
    tick(60);
    EXPECT_EQ(calls("StartTransaction").size(), 1);
}

TEST_F(SlowCsms, TheStopOfAStartNeverAnsweredCarriesNoOtherTransactionsId)
{
    start();
    stop();
    tick(1);
    ASSERT_FALSE(peer.waitForLine("CALL StopTransaction ").isEmpty());
    ASSERT_TRUE(stationtest::waitFor([&] { return station->proxy->transactionId() == 7200; }, 5000));

    // Never answered (the CSMS lets it go after its time-out); its tries after that are refused.
    plan("StartTransaction", "stuck,error");
    const quint64 id = start();
    stop();
    tick(1);
    ASSERT_FALSE(peer.waitForLine(QStringLiteral("CALL StartTransaction %1 ").arg(id)).isEmpty());
    heartbeat();
    tick(30);
    EXPECT_TRUE(peer.linesStartingWith("CALL Heartbeat").isEmpty()) << "nothing else within its 30 s";
    gone(id);
    peer.write("DROP " + QByteArray::number(id));
    ASSERT_FALSE(peer.waitForLine(QStringLiteral("DROPPED StartTransaction %1").arg(id)).isEmpty());
    tick(1);
    EXPECT_FALSE(peer.waitForLine("CALL Heartbeat ").isEmpty());
    // The first refusal may be the answer of its unanswered try and uses no attempt; the next two
    // use up its one, and its StopTransaction goes nowhere.
    const QString given = QString::number(id);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(nextTry("StartTransaction", given, true)) << "try " << i;
    ASSERT_TRUE(stationtest::waitFor([&] { return station->proxy->pendingTransactionalTexts().isEmpty(); }, 5000));
    tick(60);
    EXPECT_EQ(calls("StartTransaction").size(), 5) << "the first transaction's, and this one's four tries";
    EXPECT_EQ(calls("StopTransaction").size(), 1);

    // The next transaction goes as usual.
    plan("StartTransaction", "now");
    start();
    stop();
    tick(1);
    const QString sent = peer.waitForLine("CALL StopTransaction ");
    EXPECT_TRUE(sent.contains("\"transactionId\":7201")) << sent.toStdString();
}

// The CSMS never answers the first try of a MeterValues and refuses its repeats while it works
// on it ("Already processing", as ocpp-rpc words it), more often than the frame's one attempt
// allows, then lets it go: every frame of the transaction reaches the CSMS once, in order.
TEST_F(SlowCsms, EveryFrameReachesTheCsmsOnceThroughRefusedRepeatsOfAnUnansweredTry)
{
    plan("MeterValues", "stuck,now");
    start();
    ocpp::MeterValues_Req values;
    values.connectorId = ocpp::type::OptionalInt::of(1);
    values.transactionId = ocpp::type::OptionalInt::of(1);
    ocpp::type::MeterValue value;
    value.timestamp = ocpp::type::DateTime();
    ocpp::type::SampledValue sample;
    sample.value = QStringLiteral("5");
    value.sampledValue << sample;
    values.meterValue << value;
    station->proxy->MeterValues(values, 30);
    stop();
    tick(1);
    const QString id = peer.waitForLine("CALL MeterValues ").section(' ', 2, 2);
    ASSERT_FALSE(id.isEmpty());
    tick(30);
    gone(id.toULongLong()); // its time-out ends it for the station
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(nextTry("MeterValues", id, true)) << "try " << i;
    EXPECT_TRUE(peer.linesStartingWith("CALL StopTransaction ").isEmpty()) << "it keeps its place";
    peer.write("DROP " + id.toUtf8());
    ASSERT_FALSE(peer.waitForLine("DROPPED MeterValues " + id).isEmpty());
    ASSERT_TRUE(nextTry("MeterValues", id));
    // Its answer sends the StopTransaction, whatever the clock.
    ASSERT_FALSE(peer.waitForLine("ANSWER StopTransaction ").isEmpty());
    QStringList processed;
    for (const QString& line : peer.linesStartingWith("ANSWER "))
        processed << line.section(' ', 1, 1);
    EXPECT_EQ(processed.join(' ').toStdString(), "BootNotification StartTransaction MeterValues StopTransaction");
    const QStringList stops = calls("StopTransaction");
    ASSERT_EQ(stops.size(), 1);
    EXPECT_TRUE(stops[0].contains("\"transactionId\":7200")) << stops[0].toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return station->proxy->pendingTransactionalTexts().isEmpty(); }, 5000));
}

TEST_F(SlowCsms, AnOfflineQueueOfTwoHundredDrainsWithinATick)
{
    for (int i = 0; i < 200; ++i) {
        ocpp::MeterValues_Req values;
        values.connectorId = ocpp::type::OptionalInt::of(1);
        ocpp::type::MeterValue value;
        value.timestamp = ocpp::type::DateTime();
        ocpp::type::SampledValue sample;
        sample.value = QString::number(i);
        value.sampledValue << sample;
        values.meterValue << value;
        station->proxy->MeterValues(values, 30);
    }
    station->tick(1);
    EXPECT_TRUE(stationtest::waitFor([&] { return station->proxy->pendingTransactionalTexts().isEmpty(); }, 20000));
    EXPECT_EQ(calls("MeterValues").size(), 200);
}

TEST(OlvedoLoopback, RawTextsGetOneCallErrorEach)
{
    sendaltest::Peer peer;
    ASSERT_TRUE(peer.startNode("daemons/olvedo/protocol/csms/tests/peers/raw16.js", {}));
    Station station(peer.port());
    EXPECT_FALSE(peer.waitForLine("OPEN").isEmpty());
    peer.write(R"(SEND [2,"a1","reset",{"type":"Soft"}])");
    EXPECT_FALSE(peer.waitForLine(R"(RECV [4,"a1","NotImplemented","Unknown action",{}])").isEmpty());
    peer.write(R"(SEND [2,"a2","Reset",{}])");
    EXPECT_FALSE(peer.waitForLine(R"(RECV [4,"a2","OccurenceConstraintViolation","Failed to deserialize payload",{}])").isEmpty());
    peer.write(R"(SEND [2,"a3","Heartbeat",{}])");
    EXPECT_FALSE(peer.waitForLine(R"(RECV [4,"a3","NotSupported","A CSMS is not supposed to send Heartbeat.req.)").isEmpty());
    peer.write(R"(SEND not json)");
    // The proxy's clock passes 30 s: nothing is answered twice. A later request shows the order.
    station.tick(31);
    station.proxy->Heartbeat(30);
    EXPECT_FALSE(peer.waitForLine(R"(RECV [2,"1","Heartbeat",{}])").isEmpty());
    EXPECT_EQ(peer.linesStartingWith("RECV ").size(), 4) << peer.linesStartingWith("RECV ").join(" | ").toStdString();
}

} // namespace
