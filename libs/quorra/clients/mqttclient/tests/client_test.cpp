// The client of the MQTT client service against the stand-in's server half, scripted to
// answer as the provider-backend client daemon does, and once against an independent
// JSON-RPC 2.0 server (npm json-rpc-2.0 behind node).

#include "clients/mqttclient/CMqttClientServiceInterface.h"
#include "clients/mqttclient/MqttClientServiceError.h"

#include "libCommon/CTcpSocketAdapter.h"
#include "libCommon/jsonrpc/CJsonRpcConnection.h"
#include "libCommon/jsonrpc/CJsonRpcDispatcher.h"
#include "libCommon/jsonrpc/CJsonRpcTcpServer.h"

#include "stationtest/LogCapture.h"

#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QMetaType>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <memory>

using namespace lib_quorra::saltmarsh::mqtt_client_service;
using namespace libcommon::jsonrpc;
using nlohmann::json;

namespace {


// Turns a service error into a reply; its code and text come from the factory, and the tests below
// compare both, for example -32002 with "Parameters Mismatch".
JsonRpcReply fail(MqttClientServiceErrorId id)
{
    return JsonRpcReply::Error(CMqttClientServiceErrorFactory::Create(id));
}

// The success answer of every accepted request: a result that is present but an empty JSON object.
const JsonRpcReply kEmpty = JsonRpcReply::Result(ResultType{json::object()});

// The MQTT client service as the provider-backend daemon answers, without a broker: a
// broker counts as connected once asked to, and a publish on a subscribed topic comes back
// as "topicUpdated" on every connection.
class ScriptedService
{
public:
    ScriptedService()
    {
        // Port 0 lets the system choose a free port, so runs side by side do not collide; url()
        // then reads the port that was really given.
        EXPECT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &CJsonRpcTcpServer::SigNewConnection, [this](CJsonRpcConnection* c) { serve(c); });
    }

    QUrl url() const { return QUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(server.Port())); }

    CJsonRpcTcpServer server;
    // Request ids in order of arrival, refused and unknown requests included, since they are noted
    // before the answer is worked out.
    std::vector<json> ids;

private:
    struct Broker
    {
        // The whole accepted request as JSON, unset until the first one is accepted; store()
        // compares later requests with it.
        std::optional<json> tls;
        std::optional<json> credentials;
        bool connected = false;
        std::set<QString> topics;
    };

    // Registers no single methods: the fallback receives each request, and answer() tells the
    // methods apart by name.
    void serve(CJsonRpcConnection* connection)
    {
        auto* dispatcher = new CJsonRpcDispatcher(connection);
        dispatcher->SetFallback([this](const JsonRpcRequestMessage& r) {
            ids.push_back(r.id);
            return answer(r);
        });
        connection->SetDispatcher(dispatcher);
    }

    // Plays the daemon's checks in a fixed order: first the address, then the parameters, then the
    // state of the broker. The first check that fails decides the error code, so moving one
    // changes what the tests see.
    JsonRpcReply answer(const JsonRpcRequestMessage& r)
    {
        const json& params = r.params.value;
        if (r.method == TlsConfigurationRequest::kMethod) {
            const auto request = params.get<TlsConfigurationRequest>();
            // Reading a BrokerType does not check the address, so it is checked here, before its
            // text becomes a key in the map.
            if (!request.broker.value.isValid())
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            // One of the two CA locations is enough. With neither, the request fails before
            // store() is reached, whatever was stored earlier.
            if (!request.caFilePath && !request.caFolderPath)
                return fail(MqttClientServiceErrorId::ParametersMismatch);
            // operator[] creates the broker on its first request, so TLS settings and credentials
            // may come in either order and end up in the same entry.
            return store(brokers[request.broker.value.toString()].tls, json(request));
        }
        if (r.method == CredentialsRequest::kMethod) {
            const auto request = params.get<CredentialsRequest>();
            if (!request.broker.value.isValid())
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            return store(brokers[request.broker.value.toString()].credentials, json(request));
        }
        if (r.method == ConnectToBrokerRequest::kMethod) {
            const auto request = params.get<ConnectToBrokerRequest>();
            if (!request.broker.value.isValid())
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            // Zero is refused too, so a ConnectToBrokerRequest whose interval was left at its
            // default of 0 fails; the tests set 30.
            if (request.pingIntervalInSeconds.value <= 0)
                return fail(MqttClientServiceErrorId::ParametersMismatch);
            // Uses find() rather than operator[], so a refused connect leaves no entry behind.
            // Only credentials are demanded: a broker with TLS settings but no credentials still
            // ends in Unspecified, and one with credentials alone connects.
            const auto found = brokers.find(request.broker.value.toString());
            if (found == brokers.end() || !found->second.credentials)
                return fail(MqttClientServiceErrorId::Unspecified);
            found->second.connected = true;
            return kEmpty;
        }
        // Subscribe and publish share their checks. The broker and QoS members are read singly
        // here because the full request types differ; each is read as a whole only once the checks
        // have passed.
        if (r.method == SubscribeTopicRequest::kMethod || r.method == PublishMessageRequest::kMethod) {
            const bool subscribe = r.method == SubscribeTopicRequest::kMethod;
            const BrokerType broker = params.at("broker").get<BrokerType>();
            if (!broker.value.isValid())
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            const auto found = brokers.find(broker.value.toString());
            if (found == brokers.end() || !found->second.connected)
                return fail(MqttClientServiceErrorId::Unspecified);
            // QoS 2 is the highest level of MQTT, so 2 still passes and 3 is refused.
            if (params.at("qos").get<QosType>().value > 2)
                return fail(MqttClientServiceErrorId::ParametersMismatch);
            if (subscribe) {
                // A set, so subscribing twice to a topic still gives one update for each publish.
                found->second.topics.insert(params.get<SubscribeTopicRequest>().topic.value);
                return kEmpty;
            }
            const auto message = params.get<PublishMessageRequest>();
            // Topics are compared as whole texts; MQTT wildcards such as "grid/#" are not
            // expanded.
            if (found->second.topics.count(message.topic.value)) {
                // The lambda below takes a copy, because this function has returned by the time
                // the timer fires. The server is the timer's context object, so the callback is
                // dropped if the server is destroyed first.
                TopicUpdatedNotification update;
                update.broker = message.broker;
                update.topic = message.topic;
                update.data = message.data;
                // After the answer, as the service's MQTT client would call back.
                QTimer::singleShot(0, &server, [this, update] { server.Broadcast(update); });
            }
            return kEmpty;
        }
        // Requests without a branch above end here, DisconnectFromBrokerRequest among them; the
        // tests use that one to provoke -32601.
        qInfo() << "[CMqttClientServiceSession] UnKnown Method =" << r.method;
        return JsonRpcReply::Error(JsonRpcError::MethodNotFound());
    }

    // The first settings are kept, the same settings again are accepted, and different ones are
    // refused without replacing the stored ones. With "/etc/cert.pem" stored, a second
    // "/etc/cert.pem" succeeds and "/etc/other.pem" gives ParametersMismatch. JSON objects compare
    // by content, so the order of members has no effect.
    static JsonRpcReply store(std::optional<json>& slot, const json& settings)
    {
        if (slot && *slot != settings)
            return fail(MqttClientServiceErrorId::ParametersMismatch);
        slot = settings;
        return kEmpty;
    }

    std::map<QString, Broker> brokers;
};

// ScriptedService contacts no broker; the address only serves as the key under which it keeps
// settings.
const QUrl kBroker(QStringLiteral("mqtt://10.0.0.5:1883"));

// The certificate is the part that varies, so a test can send a second request for the same broker
// that differs from the stored one. The CA folder stays unset.
TlsConfigurationRequest tlsRequest(const char* certificate = "/etc/cert.pem")
{
    TlsConfigurationRequest tls;
    tls.broker.value = kBroker;
    tls.caFilePath = CaFilePathType{"/etc/ca.pem"};
    tls.certificateFilePath.value = certificate;
    tls.privateKey.value = "pkcs11:object=mqtt";
    return tls;
}

// Waits for the job and gives its status and error, reading them in the job's callback.
template <typename R>
std::pair<int, JsonRpcError> outcome(JobResponse<R>* job)
{
    // -1 means that the callback has not run; it is also what the caller gets when ten seconds
    // pass without it. The job is not touched after the wait, so nothing here depends on how long
    // it lives. The job must not be null, which is what a client without a connection returns.
    int status = -1;
    JsonRpcError error;
    job->RegisterCallback([&status, &error, job](const IdType&) {
        status = job->JobStatus();
        error = job->GetError();
    });
    stationtest::waitFor([&] { return status >= 0; }, 10000);
    return {status, error};
}

// Members are destroyed in reverse order, so the owner, and with it the client's connection, goes
// while the service still exists.
class MqttClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logLines = std::make_unique<stationtest::LogCapture>();
        client = CMqttClientServiceInterface::Create(service.url(), &owner);
        ASSERT_NE(client, nullptr);
        QObject::connect(client, &IMqttClientServiceInterface::SigConnected, [this] { ++connected; });
        QObject::connect(client, &IMqttClientServiceInterface::SigDisconnected, [this] { ++disconnected; });
        QObject::connect(client, &IMqttClientServiceInterface::SigTopicUpdatedNotification,
                         [this](const TopicUpdatedNotification& n) { updates.push_back(n); });
        // The handlers are attached only after Create() has returned, so reaching a count of 1
        // also shows that the connection is reported later and not from within Create(). Each test
        // starts with exactly one SigConnected counted.
        ASSERT_TRUE(stationtest::waitFor([this] { return client->IsValid() && connected == 1; }, 5000));
    }
    void TearDown() override { logLines.reset(); }

    ScriptedService service;
    QObject owner;
    CMqttClientServiceInterface* client = nullptr;
    int connected = 0;
    int disconnected = 0;
    std::vector<TopicUpdatedNotification> updates;
    std::unique_ptr<stationtest::LogCapture> logLines;
};

// The order of the requests is required by the service: credentials before connect, connect before
// subscribe, subscribe before publish. Each outcome() waits for its answer before the next request
// is sent, which also makes the id list below predictable.
TEST_F(MqttClient, SetsUpTheBrokerAndReceivesTopicUpdates)
{
    EXPECT_EQ(outcome(client->Request(tlsRequest(), 1)).first, JobSucceeded);
    CredentialsRequest credentials;
    credentials.broker.value = kBroker;
    credentials.clientId.value = QStringLiteral("station-1");
    EXPECT_EQ(outcome(client->Request(credentials, 1)).first, JobSucceeded);
    ConnectToBrokerRequest connect;
    connect.broker.value = kBroker;
    connect.pingIntervalInSeconds.value = 30;
    EXPECT_EQ(outcome(client->Request(connect, 5)).first, JobSucceeded);
    SubscribeTopicRequest subscribe;
    subscribe.broker.value = kBroker;
    subscribe.topic.value = QStringLiteral("grid/settings");
    subscribe.qos.value = 1;
    EXPECT_EQ(outcome(client->Request(subscribe, 1)).first, JobSucceeded);
    PublishMessageRequest publish;
    publish.broker.value = kBroker;
    publish.topic.value = QStringLiteral("grid/settings");
    // A JSON document carried as plain text: its quotes have to survive being escaped inside the
    // message and come back unchanged.
    publish.data.value = QStringLiteral("{\"limit\":16}");
    EXPECT_EQ(outcome(client->Request(publish, 1)).first, JobSucceeded);

    // The update is a message of its own, sent after the publish was answered, so a finished
    // publish job does not mean it has arrived.
    ASSERT_TRUE(stationtest::waitFor([this] { return updates.size() == 1; }, 5000));
    EXPECT_EQ(updates[0].broker.value, kBroker);
    EXPECT_EQ(updates[0].topic.value, QStringLiteral("grid/settings"));
    EXPECT_EQ(updates[0].data.value, QStringLiteral("{\"limit\":16}"));

    // Consecutive ids from the connection's counter.
    EXPECT_EQ(service.ids, (std::vector<json>{1, 2, 3, 4, 5}));

    // Sent after the ids were compared, since this request would add a sixth one.
    DisconnectFromBrokerRequest gone;
    gone.broker.value = kBroker;
    const auto unknown = outcome(client->Request(gone, 5));
    EXPECT_EQ(unknown.first, JobFailed);
    EXPECT_EQ(unknown.second.code, -32601);
}

TEST_F(MqttClient, ErrorsOfTheServiceEndTheJobWithStatusTwo)
{
    EXPECT_EQ(outcome(client->Request(tlsRequest(), 1)).first, JobSucceeded);
    // An exact repetition of the stored settings is no error; only the changed certificate in the
    // next request is.
    EXPECT_EQ(outcome(client->Request(tlsRequest(), 1)).first, JobSucceeded);
    const auto mismatch = outcome(client->Request(tlsRequest("/etc/other.pem"), 1));
    EXPECT_EQ(mismatch.first, JobFailed);
    EXPECT_EQ(mismatch.second.code, -32002);
    EXPECT_EQ(mismatch.second.message, QStringLiteral("Parameters Mismatch"));

    TlsConfigurationRequest noCa = tlsRequest();
    // The CA folder was never set, so removing the file leaves no CA location at all. The code is
    // the same as for differing settings, but it comes from the earlier check.
    noCa.caFilePath.reset();
    EXPECT_EQ(outcome(client->Request(noCa, 1)).second.code, -32002);
    TlsConfigurationRequest badUrl = tlsRequest();
    // A space in the host is not accepted even in tolerant mode, so the URL is invalid. The client
    // sends the request all the same, and the refusal comes from the service.
    badUrl.broker.value = QUrl(QStringLiteral("mqtt://my host:1883"), QUrl::TolerantMode);
    const auto invalid = outcome(client->Request(badUrl, 1));
    EXPECT_EQ(invalid.second.code, -32003);
    EXPECT_EQ(invalid.second.message, QStringLiteral("Invalid broker address format"));
    ConnectToBrokerRequest connect;
    connect.broker.value = kBroker;
    connect.pingIntervalInSeconds.value = 30;
    // The broker is known from its TLS settings but has no credentials, which the service answers
    // with the unspecific error, one that carries no text.
    const auto noCredentials = outcome(client->Request(connect, 5));
    EXPECT_EQ(noCredentials.first, JobFailed);
    EXPECT_EQ(noCredentials.second.code, -32000);
    EXPECT_EQ(noCredentials.second.message, QString());
}

TEST_F(MqttClient, OneSignalPerTopicUpdatedLine)
{
    // Drops the lines of the set-up, so the counts below cover this test alone.
    logLines->take();
    // value(0) gives null for an empty list, which the assertion then reports.
    CJsonRpcConnection* served = service.server.Connections().value(0);
    ASSERT_NE(served, nullptr);
    for (int i = 0; i < 3; ++i)
        served->SendNotification(QStringLiteral("topicUpdated"),
                                 ParamsType{json{{"broker", "mqtt://b:1"}, {"topic", "t"}, {"data", std::to_string(i)}}});
    // The name lacks its final "d": the line counts as received, is logged once as unknown and
    // raises no signal.
    served->SendNotification(QStringLiteral("topicUpdate"), ParamsType{json{{"broker", "mqtt://b:1"}, {"topic", "t"}, {"data", "x"}}});
    // The right method without "data": the conversion fails and is logged, again with no signal.
    served->SendNotification(QStringLiteral("topicUpdated"), ParamsType{json{{"broker", "mqtt://b:1"}, {"topic", "t"}}});
    // A good notification after the two bad ones shows that they did not end the connection. Its
    // arrival also shows that the earlier ones have been dealt with.
    served->SendNotification(QStringLiteral("topicUpdated"), ParamsType{json{{"broker", "mqtt://b:1"}, {"topic", "t"}, {"data", "last"}}});
    ASSERT_TRUE(stationtest::waitFor([this] { return updates.size() == 4; }, 5000));
    // The condition is never true, so this waits the full 100 ms and gives a surplus update time
    // to show up before the count is checked again.
    stationtest::waitFor([] { return false; }, 100);
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(updates[0].data.value, QStringLiteral("0"));
    EXPECT_EQ(updates[2].data.value, QStringLiteral("2"));
    EXPECT_EQ(updates[3].data.value, QStringLiteral("last"));
    const QStringList lines = logLines->take();
    // Three good lines, the misspelt one, the incomplete one and the last one make 6, while only 4
    // of them became updates.
    EXPECT_EQ(lines.count(QStringLiteral("[CMqttClientServiceInterface] received notification")), 6);
    EXPECT_EQ(lines.count(QStringLiteral("[CMqttClientServiceInterface] Unknown Notification Method Recieved")), 1);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^\\[CMqttClientServiceInterface\\] Error .*'data'"))).size(), 1)
        << lines.join('\n').toStdString();
}

TEST_F(MqttClient, LostServiceEndsRequestsAtTheirTimeOut)
{
    // The service side closes the connection, so the client has to notice the loss by itself.
    service.server.Connections().value(0)->Adapter()->Close();
    ASSERT_TRUE(stationtest::waitFor([this] { return disconnected == 1; }, 5000));
    EXPECT_FALSE(client->IsValid());
    // With a lost connection there is still a job, unlike with a client that never had one, where
    // Request() returns null.
    auto* job = client->Request(tlsRequest(), 1);
    // The time-out reaches the job unchanged, in seconds.
    EXPECT_EQ(dynamic_cast<CAbstractJsonRpcRequestJob*>(job)->Timeout(), 1);
    // No answer can come, so the one-second time-out ends the job, well within the ten seconds
    // outcome() waits.
    EXPECT_EQ(outcome(job).first, JobUndefined);
}

TEST_F(MqttClient, ClientLeavesTheConnectionToTheParent)
{
    // A QPointer turns null when its object is destroyed, so it shows below whether deleting the
    // client took the connection along.
    QPointer<CJsonRpcConnection> connection = owner.findChild<CJsonRpcConnection*>();
    ASSERT_FALSE(connection.isNull());
    logLines->take();
    delete client;
    EXPECT_EQ(logLines->take(), QStringList{"[CMqttClientServiceInterface] Destroyed"});
    EXPECT_FALSE(connection.isNull());
    EXPECT_TRUE(connection->IsValid());
}

TEST(MqttClientCreate, RefusesAnAddressTheFrameworkCannotUse)
{
    auto logLines = std::make_unique<stationtest::LogCapture>();
    QObject parent;
    EXPECT_EQ(CMqttClientServiceInterface::Create(QUrl(QStringLiteral("http://127.0.0.1:8899")), &parent), nullptr);
    // A failed Create() leaves nothing behind under the parent, neither a client nor a connection.
    EXPECT_TRUE(parent.children().isEmpty());
    EXPECT_TRUE(logLines->take().contains(QStringLiteral("[CMqttClientServiceInterface] Couldn't Create CJsonRpcConnection")));
    logLines.reset();

    // Meta-types by bare names, once a client was made.
    CMqttClientServiceInterface client(nullptr, nullptr);
    // QMetaType looks names up by their exact text, so registration under the namespaced name
    // alone would not satisfy this.
    for (const char* name : {"TlsConfigurationResponse", "CredentialsResponse", "ConnectToBrokerResponse",
                             "DisconnectFromBrokerResponse", "PublishMessageResponse", "SubscribeTopicResponse"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    EXPECT_FALSE(client.IsValid());
    // Without a connection there is no job at all, so callers have to check for null before they
    // register a callback.
    EXPECT_EQ(client.Request(tlsRequest(), 1), nullptr);
}

// ---- an independent peer ----

TEST(MqttClientIndependentPeer, TalksToNpmJsonRpcServer)
{
    // A missing environment variable or npm module fails the test; it is not skipped.
    const QByteArray source = qgetenv("STATION_SOURCE_DIR");
    ASSERT_FALSE(source.isEmpty());
    const std::string modules = source.toStdString() + "/platform/npm/node_modules";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(modules + "/json-rpc-2.0/package.json")))
        << "npm peers missing: run scripts/deps.sh";
    stationtest::ScratchRoot scratch(false);
    const std::string output = scratch.path().toStdString() + "/peer.out";
    // The peer dies with this test at the latest.
    const pid_t peer = stationtest::spawn(
        {"node", source.toStdString() + "/libs/quorra/clients/mqttclient/tests/data/jsonrpc_peer.js"}, output,
        {"NODE_PATH=" + modules});
    ASSERT_GT(peer, 0);
    int port = 0;
    // The peer chooses its port and prints it as its first output. Until then the file may be
    // missing or empty, so each of these cases just means trying again.
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            QFile f(QString::fromStdString(output));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = f.readAll();
            if (!text.startsWith("port "))
                return false;
            // For "port 40123" the text after the first five characters gives 40123. Anything that
            // is no number gives 0, which the condition refuses.
            port = text.mid(5).trimmed().toInt();
            return port > 0;
        },
        10000));

    QObject owner;
    auto* client = CMqttClientServiceInterface::Create(QUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(port)), &owner);
    ASSERT_NE(client, nullptr);
    std::vector<TopicUpdatedNotification> updates;
    // Attached before the first request, so no update can be missed.
    QObject::connect(client, &IMqttClientServiceInterface::SigTopicUpdatedNotification,
                     [&](const TopicUpdatedNotification& n) { updates.push_back(n); });
    ASSERT_TRUE(stationtest::waitFor([&] { return client->IsValid(); }, 5000));

    EXPECT_EQ(outcome(client->Request(tlsRequest(), 2)).first, JobSucceeded);
    // Same broker, other certificate: this peer has to refuse it with the same code and text as
    // ScriptedService does.
    const auto mismatch = outcome(client->Request(tlsRequest("/other.pem"), 2));
    EXPECT_EQ(mismatch.first, JobFailed);
    EXPECT_EQ(mismatch.second.code, -32002);
    EXPECT_EQ(mismatch.second.message, QStringLiteral("Parameters Mismatch"));
    // The broker is left unset, since an unknown method is refused whatever its parameters are.
    const auto unknown = outcome(client->Request(DisconnectFromBrokerRequest{}, 2));
    EXPECT_EQ(unknown.first, JobFailed);
    EXPECT_EQ(unknown.second.code, -32601);

    SubscribeTopicRequest subscribe;
    subscribe.broker.value = kBroker;
    subscribe.topic.value = QStringLiteral("grid/settings");
    EXPECT_EQ(outcome(client->Request(subscribe, 2)).first, JobSucceeded);
    // Here the subscription alone brings updates, without a publish; the second of them is
    // examined.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates.size() == 2; }, 5000));
    EXPECT_EQ(updates[1].data.value, QStringLiteral("update 1"));
    EXPECT_EQ(updates[1].broker.value, kBroker);

    // A failed ASSERT above returns from the test before this line; the peer is then left to end
    // with the test process.
    stationtest::stop(peer, 15, 5000);
}

} // namespace
