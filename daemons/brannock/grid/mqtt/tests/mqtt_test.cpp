// The grid-code settings over MQTT against a scripted MQTT client service on loopback
// (JSON-RPC over TCP), the real store and settings manager, the brand's feature list in the
// scratch root and the manual timers.

#include "GridFixture.h"

#include "clients/mqttclient/MqttClientServiceMessages.h"
#include "libCommon/CTcpSocketAdapter.h"
#include "libCommon/jsonrpc/CJsonRpcConnection.h"
#include "libCommon/jsonrpc/CJsonRpcDispatcher.h"
#include "libCommon/jsonrpc/CJsonRpcTcpServer.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

using namespace V2G::GridSettings;
using namespace lib_quorra::saltmarsh::mqtt_client_service;
using namespace libcommon::jsonrpc;
using namespace gridtest;

namespace {

struct Published
{
    QString topic;
    QString data;
};

// The MQTT client service as far as the station uses it; subscriptions can be scripted to fail.
class ScriptedService
{
public:
    ScriptedService()
    {
        // Port 0 lets the system pick a free port, which url() then reports, so parallel runs do
        // not collide.
        EXPECT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &CJsonRpcTcpServer::SigNewConnection, [this](CJsonRpcConnection* c) {
            auto* dispatcher = new CJsonRpcDispatcher(c);
            // No method is registered by name, so each request ends in answer().
            dispatcher->SetFallback([this](const JsonRpcRequestMessage& r) { return answer(r); });
            c->SetDispatcher(dispatcher);
        });
    }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.Port()); }

    void notify(const QString& topic, const QString& data)
    {
        TopicUpdatedNotification n;
        n.broker.value = QUrl("mqtt://broker.test:8883");
        n.topic.value = topic;
        n.data.value = data;
        server.Broadcast(n);
    }

    CJsonRpcTcpServer server;
    QStringList methods;
    std::vector<Published> published;
    bool failSubscriptions = false;
    bool failPublish = false;

private:
    // The method name is recorded before the outcome is decided, so refused calls count in
    // methods, while published holds just the messages that were accepted.
    JsonRpcReply answer(const JsonRpcRequestMessage& r)
    {
        methods << r.method;
        const nlohmann::json& params = r.params.value;
        if (r.method == SubscribeTopicRequest::kMethod && failSubscriptions)
            return JsonRpcReply::Error(JsonRpcError{-32000, "refused", {}});
        if (r.method == PublishMessageRequest::kMethod) {
            if (failPublish)
                return JsonRpcReply::Error(JsonRpcError{-32000, "refused", {}});
            published.push_back({QString::fromStdString(params.at("topic").get<std::string>()),
                                 QString::fromStdString(params.at("data").get<std::string>())});
        }
        return JsonRpcReply::Result(ResultType{nlohmann::json::object()});
    }
};

class Mqtt : public GridMqttFixture
{
protected:
    void SetUp() override
    {
        GridMqttFixture::SetUp();
        // service is a member and already listens here; the address has to be in place before a
        // test calls setupMQTT().
        client->setServiceUrl(service.url());
    }

    // Set up with KoramId "AB.12.C" until the first settings message went out.
    void ready()
    {
        db.setKoramId("AB.12.C");
        client->setupMQTT();
        // Published, and the service's answer seen: the message now waits for its acknowledgement.
        ASSERT_TRUE(stationtest::waitFor([&] { return client->state() == StateReadyToPublish && ack->isActive(); }, 5000))
            << service.methods.join(',').toStdString();
        ASSERT_EQ(service.published.size(), 1u);
    }
    // n counts from the start of the test, the first settings message included, so a test that
    // expects two more messages waits for 3.
    bool waitPublished(size_t n) { return stationtest::waitFor([&] { return service.published.size() >= n; }, 5000); }
    // Reads the id out of the message published at index and sends it back in capitals, so an
    // acknowledgement matches only if case is ignored.
    void acknowledge(size_t index, const QString& status = "Accepted")
    {
        const QString id = object(service.published.at(index).data).value("CorrelationId").toString();
        service.notify(kBase + "/ack/v1", QString(R"({"CorrelationId":"%1","Status":"%2"})").arg(id.toUpper(), status));
    }

    ScriptedService service;
};

TEST_F(Mqtt, SequenceRunsToReadyAndAnnouncesTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(ready());
    EXPECT_EQ(client->identification(), "AB_12_C");
    EXPECT_EQ(service.methods.mid(0, 3), (QStringList{"tlsConfiguration", "credentials", "connectToBroker"}));
    EXPECT_EQ(service.methods.count("subscribeTopic"), 3);
    const Published& first = service.published.front();
    EXPECT_EQ(first.topic, kBase + "/v1");
    const QJsonObject settings = object(first.data);
    EXPECT_EQ(settings.value("Revision"), QJsonValue("4"));
    EXPECT_EQ(settings.value("EVSE_Country_Info"), QJsonValue("DE"));
    // A line break and four spaces before the key show that the JSON goes out indented.
    EXPECT_TRUE(first.data.contains("\n    \"CorrelationId\""));

    // Acknowledged (id in capitals): the revision goes up, the queue is free.
    acknowledge(0);
    ASSERT_TRUE(stationtest::waitFor([&] { return revision() == "5"; }, 5000));
    EXPECT_FALSE(ack->isActive());
    EXPECT_EQ(client->queued(), 0);
}

TEST_F(Mqtt, UpdateWithTheNextRevisionIsAppliedAcknowledgedAndAnnounced)
{
    ASSERT_NO_FATAL_FAILURE(ready());
    acknowledge(0, "accepted");  // ends the wait, raises nothing
    ASSERT_TRUE(stationtest::waitFor([&] { return client->queued() == 0; }, 5000));
    ASSERT_EQ(revision(), "4");

    // Starting from the manager's own settings leaves the country as the sole changed setting.
    QJsonObject update = object(manager->settings().SerializeToMQTTString());
    update["CorrelationId"] = kId;
    update["EVSE_Country_Info"] = "AT";
    // The stored revision is 4, so 5 is the one expected: 4 repeats it and 6 skips one. Neither
    // gets an answer, which the total of three messages at the end confirms.
    for (int wrong : {4, 6}) {
        update["Revision"] = wrong;
        service.notify(kBase + "/UPDATE/v1", QJsonDocument(update).toJson());
    }
    update["Revision"] = 5;
    service.notify(kBase + "/UPDATE/v1", QJsonDocument(update).toJson());
    ASSERT_TRUE(waitPublished(3));
    EXPECT_TRUE(log.contains("[cGridSettingsMQTTNotify] Cancel update request corId: " + kId + " due to wrong revision: 4 , expected: 5"));
    // Message 0 is the first announcement, 1 the answer to the update, 2 the announcement of the
    // new settings.
    EXPECT_EQ(service.published.at(1).topic, kBase + "/update/ack/v1");
    EXPECT_EQ(object(service.published.at(1).data).value("Status"), QJsonValue("Accepted"));
    EXPECT_EQ(object(service.published.at(1).data).value("CorrelationId"), QJsonValue(kId));
    EXPECT_EQ(service.published.at(2).topic, kBase + "/v1");
    EXPECT_EQ(object(service.published.at(2).data).value("Revision"), QJsonValue("5"));
    EXPECT_EQ(manager->settings().evseCountryInfo, "AT");
    EXPECT_EQ(revision(), "5");
    // An applied update brings its own revision, 5; the acknowledgement of the announcement that
    // follows raises it to 6.
    acknowledge(2);
    ASSERT_TRUE(stationtest::waitFor([&] { return revision() == "6"; }, 5000));
    EXPECT_EQ(service.published.size(), 3u);
}

TEST_F(Mqtt, RefusedUpdateIsRejectedAndTheRevisionStays)
{
    ASSERT_NO_FATAL_FAILURE(ready());
    QJsonObject update = object(manager->settings().SerializeToMQTTString());
    update["CorrelationId"] = kId;
    update["Revision"] = "5";
    QJsonObject inner = update["GridcodeSettings"].toObject();
    // One unacceptable value inside the nested object must reject the update as a whole.
    inner["Control_Mode"] = 1.5;
    update["GridcodeSettings"] = inner;
    // The lower-case topic here and /UPDATE/ in the test above must reach the same handling.
    service.notify(kBase + "/update/v1", QJsonDocument(update).toJson());
    // Waits behind the first settings message until it times out.
    ASSERT_TRUE(stationtest::waitFor([&] { return client->queued() == 3; }, 5000));
    // The three waiting messages are the first announcement and two caused by the update. Firing
    // the timer gives up the first one, and the answer can go out.
    ack->fire();
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(object(service.published.at(1).data).value("Status"), QJsonValue("Rejected"));
    EXPECT_EQ(revision(), "4");
    EXPECT_TRUE(log.contains("[cGridSettingsMQTT] Timedout and did not receive ack for gridcodesettings message with CorrelationId"));
}

TEST_F(Mqtt, UpdateThatCannotBeStoredIsRejected)
{
    ASSERT_NO_FATAL_FAILURE(ready());
    // A rejected acknowledgement frees the queue as well but leaves the revision at 4, so 5 is the
    // next one for the update below.
    acknowledge(0, "Rejected");
    ASSERT_TRUE(stationtest::waitFor([&] { return client->queued() == 0; }, 5000));
    const cGridSettings before = manager->settings();
    QJsonObject update = object(before.SerializeToMQTTString());
    update["CorrelationId"] = kId;
    update["Revision"] = 5;
    update["EVSE_Country_Info"] = "AT";
    // Switched on after the set-up, so that it is the storing of this update that fails.
    vault.failStores = true;
    service.notify(kBase + "/update/v1", QJsonDocument(update).toJson());
    ASSERT_TRUE(waitPublished(3));
    EXPECT_EQ(object(service.published.at(1).data).value("Status"), QJsonValue("Rejected"));
    // The refusal is still followed by an announcement, with the old country and revision: nothing
    // of the update may remain in the settings.
    EXPECT_EQ(object(service.published.at(2).data).value("EVSE_Country_Info"), QJsonValue("DE"));
    EXPECT_EQ(object(service.published.at(2).data).value("Revision"), QJsonValue("4"));
    EXPECT_EQ(manager->settings(), before);
    EXPECT_EQ(revision(), "4");
}

TEST_F(Mqtt, GetIsAnsweredWithAckThenSettingsBothWithItsId)
{
    ASSERT_NO_FATAL_FAILURE(ready());
    acknowledge(0);
    ASSERT_TRUE(stationtest::waitFor([&] { return client->queued() == 0; }, 5000));
    service.notify(kBase + "/get/v1", QString(R"({"CorrelationId":"%1"})").arg(kId));
    ASSERT_TRUE(waitPublished(3));
    EXPECT_EQ(service.published.at(1).topic, kBase + "/get/ack/v1");
    EXPECT_EQ(object(service.published.at(1).data).value("CorrelationId"), QJsonValue(kId));
    EXPECT_EQ(service.published.at(2).topic, kBase + "/v1");
    // The announcement reuses the id of the request instead of one of its own, so the asker can
    // match both messages.
    EXPECT_EQ(object(service.published.at(2).data).value("CorrelationId"), QJsonValue(kId));

    // Neither message may end the wait for message 2. Notifications arrive in order, so the
    // mismatch line in the log means the get without an id was handled too.
    service.notify(kBase + "/get/v1", "{}");
    service.notify(kBase + "/ack/v1", R"({"CorrelationId":"other","Status":"Accepted"})");
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("CorrelationId missmatch"); }, 5000));
    EXPECT_TRUE(log.contains("[cGridSettingsMQTTNotify] Missing CorrelationID from server in Get request!"));
    EXPECT_TRUE(ack->isActive());
}

TEST_F(Mqtt, FailedSubscriptionsAndPublishesWaitForTheRetryTimer)
{
    service.failSubscriptions = true;
    db.setKoramId("AB.12.C");
    client->setupMQTT();
    // Every refusal answered, none of them sent again before the retry timer fires.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count("'Subscription' Error Response Recieved for") == 3; }, 5000));
    // Three refusals answer three subscriptions; a fourth call would mean a resend without the
    // timer.
    EXPECT_TRUE(retry->isActive());
    EXPECT_EQ(service.methods.count("subscribeTopic"), 3);

    service.failSubscriptions = false;
    service.failPublish = true;
    retry->fire();
    // The state is reached although publishing fails; the running retry timer shows that the
    // refused message is kept for another try.
    ASSERT_TRUE(stationtest::waitFor([&] { return client->state() == StateReadyToPublish && retry->isActive(); }, 5000));
    client->publishGridCodeSettings();  // queued behind the failing one
    EXPECT_EQ(client->queued(), 2);
    service.failPublish = false;
    retry->fire();
    ASSERT_TRUE(waitPublished(1));
    // A published message stays in the queue until it is acknowledged, so delivery of the first
    // still leaves two.
    EXPECT_EQ(client->queued(), 2);
}

TEST_F(Mqtt, IdentificationFollowsTheBrandsFormat)
{
    // %1 marks the place of the KoramId, whose dots become underscores: AB.12.C gives
    // DE*XYZ*EAB_12_C.
    ASSERT_TRUE(useFeatures("DE*XYZ*E%1"));
    db.setKoramId("AB.12.C");
    client->setupMQTT();
    EXPECT_EQ(client->identification(), "DE*XYZ*EAB_12_C");
    // This id already starts with the brand's prefix, which must not be put in front again.
    db.setKoramId("DE*XYZ*E7.1");
    client->setupMQTT();
    EXPECT_EQ(client->identification(), "DE*XYZ*E7_1");
}

TEST_F(Mqtt, SetupWaitsForTheKoramIdAndForEnabledSettings)
{
    client->setupMQTT();
    EXPECT_TRUE(client->identification().isEmpty());
    // Disabled before the id is set: setKoramId() alone makes the client try again, and this time
    // the switch stops it.
    db.setGridSettingsEnabled(false);
    db.setKoramId("AB.12.C");
    EXPECT_TRUE(log.contains("[cGridSettingsMQTT] KoramId was empty due to uninitialized iCAN re-setupMQTT"));
    EXPECT_TRUE(log.contains("[cGridSettingsMQTTNotify] Can not setup MQTT because V2G_Enabled is false"));
    EXPECT_TRUE(client->identification().isEmpty());
}

TEST_F(Mqtt, QueueIsBoundedBeforeTheLinkIsUp)
{
    // Each change of the service availability announces the settings; the manager reads the
    // store when told, so every change is let through before the next.
    GridAllowance allowance = db.getGridAllowance();
    // Ten more than the bound, so exactly ten of the oldest messages must go. Flipping the flag
    // makes each round a real change.
    for (int i = 0; i < cGridSettingsMQTT::kMaxQueued + 10; ++i) {
        allowance.chargingAllowed = !allowance.chargingAllowed;
        db.setGridAllowance(allowance);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(log.count("trigger MQTT message"), cGridSettingsMQTT::kMaxQueued + 10);
    EXPECT_EQ(client->queued(), cGridSettingsMQTT::kMaxQueued);
    EXPECT_EQ(log.count("[cGridSettingsMQTT] Publish queue full, dropping the oldest waiting message"), 10);
}

TEST_F(Mqtt, DroppedLinkEmptiesTheQueue)
{
    ASSERT_NO_FATAL_FAILURE(ready());
    // The first announcement still waits for its acknowledgement, so this second one stays behind
    // it.
    client->publishGridCodeSettings();
    ASSERT_EQ(client->queued(), 2);
    // Closes the connection from the service's side; the server goes on listening, which lets the
    // client come back.
    service.server.Connections().value(0)->Adapter()->Close();
    ASSERT_TRUE(stationtest::waitFor([&] { return client->state() == StateUnknown; }, 5000));
    EXPECT_EQ(client->queued(), 0);
    EXPECT_FALSE(ack->isActive());

    // The link comes back by itself: the sequence runs again and announces the settings once.
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(service.published.at(1).topic, kBase + "/v1");
    EXPECT_EQ(client->state(), StateReadyToPublish);
    ASSERT_TRUE(stationtest::waitFor([&] { return ack->isActive(); }, 5000));
    // The one message is the new announcement waiting for its acknowledgement: the two queued
    // before the drop were not sent again.
    EXPECT_EQ(client->queued(), 1);
    EXPECT_EQ(service.published.size(), 2u);
    EXPECT_EQ(service.methods.count("tlsConfiguration"), 2);
}

} // namespace
