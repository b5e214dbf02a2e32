// The dispatcher with the real proxy on a recording gateway link: received texts into the
// proxy, its signals into the stub, and the frames the CSMS gets back.
#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"

#include "config/CChargePointConfiguration.h"

#include "MemoryVault.h"
#include "stationtest/LogCapture.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ocpp16::CCentralSystemProxy;
using ocpp16::COcppDatagram;
using ocpp16::ICentralSystemProxy;

class RecordingLink : public ocpp16::IGatewayLink
{
public:
    void Enqueue(const QByteArray& frame, bool) override { sent << frame; }
    int GatewayStatus() const override { return status; }
    void SetBootAccepted() override
    {
        status = 1;
        events << "gateway:BootAccepted";
    }
    QByteArrayList sent;
    QStringList events;
    int status = 0;
};

// Records what reaches the handlers; Reset and ChangeConfiguration are handled, the rest keep
// their defaults.
class TestChargePoint : public ocpp16::CChargePointStub
{
public:
    explicit TestChargePoint(QStringList& events) : m_events(events) {}
    void OnCallError(ICentralSystemProxy&, const quint64& reqId, const QString& action, const COcppDatagram&,
                     const QString& code, const QString& description, const QJsonObject&) override
    {
        m_events << QStringLiteral("error:%1:%2:%3:%4").arg(reqId).arg(action, code, description);
    }
    void OnResetReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::Reset_Req& req) override
    {
        m_events << QStringLiteral("reset:%1").arg(req.type);
        proxy.Reset(dgram.messageId, 0);
    }
    void OnCertificateSignedReq(ICentralSystemProxy&, const COcppDatagram&, const QString& chain) override
    {
        m_events << QStringLiteral("certificateSigned:[%1]").arg(chain);
    }
    void OnBootNotificationConf(ICentralSystemProxy&, const quint64& reqId, const COcppDatagram&,
                                const ocpp::BootNotification_Conf& conf) override
    {
        m_events << QStringLiteral("boot:%1:%2:%3").arg(reqId).arg(conf.status).arg(conf.interval.value);
    }
    void OnStopTransactionConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&,
                               const ocpp::type::IdTagInfo& info) override
    {
        m_events << QStringLiteral("stop:%1").arg(info.status);
    }

private:
    QStringList& m_events;
};

class OlvedoDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        proxy = std::make_unique<CCentralSystemProxy>(link, config, &vault, [this] { return now; });
        stub = std::make_unique<TestChargePoint>(link.events);
        QObject::connect(proxy.get(), &CCentralSystemProxy::sigReceivedCSMSRequest, proxy.get(),
                         [this](const COcppDatagram& dgram, bool) {
                             stub->ChargePointStub_ProcessDatagram(0, dgram, dgram.action, *proxy);
                         });
        QObject::connect(proxy.get(), &CCentralSystemProxy::sigReceivedResponse, proxy.get(),
                         [this](qulonglong reqId, const QString& action, bool, const COcppDatagram& dgram) {
                             stub->ChargePointStub_ProcessDatagram(reqId, dgram, action, *proxy);
                         });
    }
    QByteArrayList answer(const QByteArray& text)
    {
        link.sent.clear();
        link.events.clear();
        proxy->onWebsocketGatewayDataReceived(text);
        return link.sent;
    }
    void tick(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            now += 1000;
            proxy->processTimeouts();
        }
    }

    olvedotest::MemoryVault vault;
    ocpp::CChargePointConfiguration config{nullptr};
    RecordingLink link;
    qint64 now = 5000000;
    std::unique_ptr<CCentralSystemProxy> proxy;
    std::unique_ptr<TestChargePoint> stub;
};

TEST_F(OlvedoDispatch, CallsAreAnsweredExactlyOnce)
{
    stationtest::LogCapture log;
    const struct
    {
        const char* text;
        const char* answer; // the one frame sent back, or null for none
        const char* event;  // what a handler saw, or null
    } cases[] = {
        {R"([2,"a1","Reset",{"type":"Soft"}])", R"([3,"a1",{"status":"Accepted"}])", "reset:1"},
        {R"([2,"a1","Reset",{"type":"hard"}])", R"([3,"a1",{"status":"Accepted"}])", "reset:0"},
        {R"([2,"a1","reset",{"type":"Soft"}])", R"([4,"a1","NotImplemented","Unknown action",{}])", nullptr},
        {R"([2,"a1","Rest",{}])", R"([4,"a1","NotImplemented","Unknown action",{}])", nullptr},
        {R"([2,"a1","Reset",{}])", R"([4,"a1","OccurenceConstraintViolation","Failed to deserialize payload",{}])", nullptr},
        {R"([2,"a1","Reset",{"type":"Warm"}])", R"([4,"a1","TypeConstraintViolation","Failed to deserialize payload",{}])", nullptr},
        {R"([2,"a1","Heartbeat",{}])",
         R"([4,"a1","NotSupported","A CSMS is not supposed to send Heartbeat.req. This request may only by initiated by a ChargePoint.",{}])",
         nullptr},
        {R"([2,"a1","DataTransfer",{"messageId":"x"}])",
         R"([4,"a1","OccurenceConstraintViolation","Failed to deserialize payload",{}])", nullptr},
        {R"([2,"a1","DataTransfer",{"vendorId":"v"}])", R"([4,"a1","NotSupported","",{}])", nullptr},
        {R"([2,"a1","CertificateSigned",{}])", nullptr, "certificateSigned:[]"},
        {R"([2,"a1","CertificateSigned",{"certificateChain":5}])",
         R"([4,"a1","TypeConstraintViolation","Failed to deserialize payload",{}])", nullptr},
        {R"([2,"a1","ClearCache",{"ignored":[1]}])", R"([4,"a1","NotSupported","",{}])", nullptr},
    };
    for (const auto& c : cases) {
        const QByteArrayList sent = answer(c.text);
        EXPECT_EQ(sent, c.answer ? QByteArrayList{c.answer} : QByteArrayList()) << c.text;
        EXPECT_EQ(link.events, c.event ? QStringList{c.event} : QStringList()) << c.text;
    }
    EXPECT_TRUE(log.contains("[ChargePointStub] Received \"Reset\" from CSMS")) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("[ChargePointStub] Got CSMS request \"Reset\"  with invalid payload, error  TypeConstraintViolation"))
        << log.dump().toStdString();
    // None of them is answered again once the proxy's 30 s pass.
    link.sent.clear();
    tick(40);
    EXPECT_TRUE(link.sent.isEmpty()) << link.sent.join(" | ").toStdString();
}

TEST_F(OlvedoDispatch, ConfirmationsReachTheirHandlers)
{
    stationtest::LogCapture log;
    // Pending first: only the handler; then Accepted: the gateway is told first.
    ocpp::BootNotification_Req boot;
    boot.chargePointModel = "M";
    boot.chargePointVendor = "V";
    proxy->BootNotification(boot, 30);
    answer(R"([3,"1",{"currentTime":"2024-05-01T10:00:00Z","interval":0,"status":"Pending"}])");
    EXPECT_EQ(link.events, QStringList{"boot:1:1:0"});
    proxy->BootNotification(boot, 30);
    answer(R"([3,"2",{"currentTime":"2024-05-01T10:00:00Z","interval":300,"status":"accepted"}])");
    EXPECT_EQ(link.events, (QStringList{"gateway:BootAccepted", "boot:2:0:300"}));

    // Unreadable: the critical line, then the handler of failed requests; the CSMS gets nothing.
    proxy->BootNotification(boot, 30);
    const QByteArrayList sent = answer(R"([3,"3",{"currentTime":"2024-05-01T10:00:00Z","status":"Accepted"}])");
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(link.events, QStringList{"error:3:BootNotification:OccurenceConstraintViolation:Failed to deserialize payload"});
    EXPECT_TRUE(log.contains("[ChargePointStub] Received \"BootNotification\" .CONF with invalid payload, error  OccurenceConstraintViolation"))
        << log.dump().toStdString();

    // A CALLERROR goes to OnCallError with its code as received.
    proxy->Heartbeat(30);
    answer(R"([4,"4","NoSuchCode","busy",{}])");
    EXPECT_EQ(link.events, QStringList{"error:4:Heartbeat:NoSuchCode:busy"});

    proxy->SendRequest("SecurityEventNotification", {{"type", "x"}, {"timestamp", "2024-05-01T10:00:00Z"}}, 30);
    EXPECT_TRUE(answer(R"([3,"5",{}])").isEmpty());
    EXPECT_TRUE(link.events.isEmpty());

    link.status = 1;
    proxy->SendRequest("StopTransaction", {{"meterStop", 1}, {"timestamp", "2024-05-01T10:00:00Z"}}, 30);
    tick(2);
    answer(R"([3,"6",{}])");
    EXPECT_EQ(link.events, QStringList{"stop:-1"});
}

} // namespace
