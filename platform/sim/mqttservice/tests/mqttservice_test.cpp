// mqttservicesim between a JSON-RPC client on a plain socket and Debian's mosquitto over TLS,
// with the npm mqtt backend on the broker's other side.

#include "MqttTestBed.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

using mqtttest::Backend;
using mqtttest::Broker;
using mqtttest::ServiceSim;
using mqtttest::TestPki;

namespace {

// The suite has one broker on this fixed port, and the URL below must name the same one. The
// service keeps its entries by that string and sends it back in notifications, so the tests
// compare it literally.
constexpr int kBrokerPort = 8883;
const QString kBroker = QStringLiteral("mqtt://localhost:8883");

// One JSON-RPC 2.0 client connection, one compact message a line.
class RpcClient
{
public:
    bool open(int port = 8899)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return m_socket.waitForConnected(3000);
    }
    // Sends without waiting, so several requests can be open at once; the returned id is what
    // answer() looks for.
    int request(const QString& method, const QJsonObject& params)
    {
        // Ids start at 1, so they can't meet the -1 that answer() reads from a message without an
        // id.
        const int id = ++m_id;
        m_socket.write(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})
                           .toJson(QJsonDocument::Compact)
                       + '\n');
        // No event loop runs between the calls of a test, so the bytes are pushed to the kernel
        // here instead of waiting in the socket's buffer.
        m_socket.flush();
        return id;
    }
    // The answer to the request; an empty object when none came in time.
    QJsonObject answer(int id, int timeoutMs = 6000)
    {
        // Messages stay in m_messages after a match, so answers can be fetched in another order
        // than they arrived.
        QJsonObject found;
        stationtest::waitFor([&] {
            read();
            for (const QJsonObject& m : m_messages)
                if (m.value("id").toInt(-1) == id)
                    found = m;
            return !found.isEmpty();
        }, timeoutMs);
        return found;
    }
    // The error code of the answer, 0 for a result.
    int call(const QString& method, const QJsonObject& params)
    {
        // Without an answer the missing fields below also read as 0, so this expectation is what
        // tells silence from success.
        const QJsonObject a = answer(request(method, params));
        EXPECT_FALSE(a.isEmpty()) << method.toStdString() << " unanswered";
        if (a.contains("result")) {
            EXPECT_EQ(a.value("result"), QJsonValue(QJsonObject{}));
            return 0;
        }
        return a.value("error").toObject().value("code").toInt();
    }
    // Returns what has arrived since the connection opened, not just what is new: a size of 1
    // means exactly one notification so far.
    std::vector<QJsonObject> notifications()
    {
        read();
        std::vector<QJsonObject> found;
        for (const QJsonObject& m : m_messages)
            if (!m.contains("id"))
                found.push_back(m);
        return found;
    }
    std::vector<QJsonObject> messages()
    {
        read();
        return m_messages;
    }

private:
    void read()
    {
        // A zero timeout takes in what the kernel already holds and returns at once. An incomplete
        // line stays in the socket until its newline comes.
        m_socket.waitForReadyRead(0);
        while (m_socket.canReadLine())
            m_messages.push_back(QJsonDocument::fromJson(m_socket.readLine()).object());
    }

    QTcpSocket m_socket;
    int m_id = 0;
    std::vector<QJsonObject> m_messages;
};

// PKI and broker are made once for the suite, while gtest builds a new fixture, and so a new sim,
// per test. Settings given to the service in one test are therefore gone in the next. Tests start
// the sim themselves because their options differ.
class MqttServiceSim : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pki = new TestPki;
        broker = new Broker;
        ASSERT_TRUE(pki->ok());
        ASSERT_TRUE(broker->start(*pki, kBrokerPort));
    }
    static void TearDownTestSuite()
    {
        // The broker goes first: its destructor ends mosquitto, whose configuration and keys lie
        // in the temporary directory that the PKI removes.
        delete broker;
        delete pki;
    }

    // Only the CA varies. Passing server.pem instead of ca.pem gives well-formed settings with
    // which the broker's chain can't be verified.
    QJsonObject tls(const QString& ca) const
    {
        return {{"broker", kBroker}, {"caFilePath", ca}, {"certificateFilePath", pki->path("client.pem")},
                {"privateKey", pki->path("client.key")}};
    }
    // TLS settings, credentials and the connection for the test broker.
    void connect(RpcClient& client)
    {
        // Both settings come before the connection, as connecting without credentials is answered
        // -32000. A failed assertion leaves just this helper, and the calling test goes on.
        ASSERT_EQ(client.call("tlsConfiguration", tls(pki->path("ca.pem"))), 0);
        ASSERT_EQ(client.call("credentials", {{"broker", kBroker}, {"clientId", "station-1"}, {"username", "u"},
                                              {"password", "p"}}), 0);
        ASSERT_EQ(client.call("connectToBroker", {{"broker", kBroker}, {"pingIntervalInSeconds", 30}}), 0);
    }

    static TestPki* pki;
    static Broker* broker;
    ServiceSim sim;
};

TestPki* MqttServiceSim::pki = nullptr;
Broker* MqttServiceSim::broker = nullptr;

TEST_F(MqttServiceSim, BridgesSubscriptionsAndPublishesThroughTheBroker)
{
    ASSERT_TRUE(sim.start());
    Backend backend;
    // The backend has to be subscribed before the station publishes, since a broker doesn't keep
    // an unretained message for later subscribers.
    ASSERT_TRUE(backend.start(*pki, kBrokerPort));
    RpcClient station, other;
    ASSERT_TRUE(station.open());
    ASSERT_TRUE(other.open());
    connect(station);
    // Settings made through one connection serve all: a second connect is answered at once.
    EXPECT_EQ(other.call("connectToBroker", {{"broker", kBroker}, {"pingIntervalInSeconds", 30}}), 0);
    // The plus sign stands for exactly one topic level: wallbox/AB_1/get/v1 matches, while the
    // gridcodesettings topic published below does not and so causes no further notification.
    ASSERT_EQ(station.call("subscribeTopic", {{"broker", kBroker}, {"topic", "wallbox/+/get/v1"}, {"qos", 1}}), 0);

    // The two escaped bytes are one non-ASCII character in UTF-8, which shows that the payload
    // keeps its encoding all the way to the client.
    backend.publish("wallbox/AB_1/get/v1", QString::fromUtf8("{\"CorrelationId\":\"\xc3\xa4\"}"));
    // This connection never subscribed; it is notified because updates go to every open
    // connection.
    ASSERT_TRUE(stationtest::waitFor([&] { return other.notifications().size() == 1; }, 5000));
    ASSERT_TRUE(stationtest::waitFor([&] { return station.notifications().size() == 1; }, 5000));
    const QJsonObject note = other.notifications().front();
    EXPECT_EQ(note.value("method"), QJsonValue("topicUpdated"));
    // The topic reported is the one published to, not the filter with the wildcard.
    EXPECT_EQ(note.value("params").toObject(),
              (QJsonObject{{"broker", kBroker}, {"topic", "wallbox/AB_1/get/v1"},
                           {"data", QString::fromUtf8("{\"CorrelationId\":\"\xc3\xa4\"}")}}));

    ASSERT_EQ(station.call("publishMessage", {{"broker", kBroker}, {"topic", "wallbox/AB_1/gridcodesettings/v1"},
                                              {"data", "settings"}, {"qos", 0}, {"retained", false}}), 0);
    // The answer to publishMessage comes from the service, and the message reaches the backend on
    // its own path, hence the wait.
    ASSERT_TRUE(backend.waitFor("wallbox/AB_1/gridcodesettings/v1", 1));
    EXPECT_EQ(backend.on("wallbox/AB_1/gridcodesettings/v1").front().data, "settings");

    EXPECT_EQ(station.call("disconnectFromBroker", {{"broker", kBroker}}), 0);
    // Once disconnected, publishing and a second disconnect are both errors, not silent successes.
    EXPECT_EQ(station.call("publishMessage", {{"broker", kBroker}, {"topic", "t"}, {"data", "d"}, {"qos", 0},
                                              {"retained", false}}), -32000);
    EXPECT_EQ(station.call("disconnectFromBroker", {{"broker", kBroker}}), -32000);
}

TEST_F(MqttServiceSim, AnswersEachFailureWithItsCode)
{
    ASSERT_TRUE(sim.start());
    RpcClient client;
    ASSERT_TRUE(client.open());
    const QString other = QStringLiteral("mqtt://localhost:9");
    struct Case
    {
        const char* what;
        QString method;
        QJsonObject params;
        int code;
    };
    // The bad parameter sets start from a valid one and change a single field, so that field alone
    // decides the code.
    QJsonObject noCa = tls(pki->path("ca.pem"));
    noCa.remove("caFilePath");
    QJsonObject badBroker = tls(pki->path("ca.pem"));
    badBroker["broker"] = "not a url:";
    // These run before connect() because some need the missing state: after it, connecting would
    // no longer lack credentials and publishing would no longer lack a connection. Codes -32601
    // and -32602 are JSON-RPC's own for an unknown method and invalid params.
    const std::vector<Case> before{
        {"broker not a URL", "tlsConfiguration", badBroker, -32003},
        {"neither CA setting", "tlsConfiguration", noCa, -32002},
        {"connect to an unknown broker", "connectToBroker", {{"broker", other}, {"pingIntervalInSeconds", 5}}, -32000},
        {"keep-alive of zero", "connectToBroker", {{"broker", kBroker}, {"pingIntervalInSeconds", 0}}, -32002},
        {"connect without credentials", "connectToBroker", {{"broker", kBroker}, {"pingIntervalInSeconds", 5}}, -32000},
        {"publish while not connected", "publishMessage",
         {{"broker", kBroker}, {"topic", "t"}, {"data", "d"}, {"qos", 0}, {"retained", false}}, -32000},
        {"params without broker", "subscribeTopic", {{"topic", "t"}, {"qos", 1}}, -32602},
        {"retained as a number", "publishMessage",
         {{"broker", kBroker}, {"topic", "t"}, {"data", "d"}, {"qos", 0}, {"retained", 1}}, -32602},
        {"unknown method", "subscribe", {{"broker", kBroker}}, -32601},
    };
    for (const Case& c : before)
        EXPECT_EQ(client.call(c.method, c.params), c.code) << c.what;

    connect(client);
    // With settings in place, repeating the same ones gives 0, but different ones for the same
    // broker are refused with -32002.
    const std::vector<Case> after{
        {"other credentials", "credentials", {{"broker", kBroker}, {"clientId", "station-2"}}, -32002},
        {"other TLS settings", "tlsConfiguration", tls(pki->path("server.pem")), -32002},
        {"same TLS settings again", "tlsConfiguration", tls(pki->path("ca.pem")), 0},
        {"QoS above 2", "subscribeTopic", {{"broker", kBroker}, {"topic", "t"}, {"qos", 3}}, -32002},
    };
    for (const Case& c : after)
        EXPECT_EQ(client.call(c.method, c.params), c.code) << c.what;
    // Written for the unknown method of the first table; the text must match to the letter,
    // capitals included.
    EXPECT_TRUE(sim.output().contains("[CMqttClientServiceSession] UnKnown Method = subscribe"));
}

TEST_F(MqttServiceSim, BrokerThatDoesNotTrustUsRefusesTheConnection)
{
    ASSERT_TRUE(sim.start());
    RpcClient client;
    ASSERT_TRUE(client.open());
    // The broker's own certificate as the only trusted CA: its chain cannot be verified.
    ASSERT_EQ(client.call("tlsConfiguration", tls(pki->path("server.pem"))), 0);
    ASSERT_EQ(client.call("credentials", {{"broker", kBroker}, {"clientId", "station-1"}}), 0);
    // The wrong CA was accepted as a setting with 0. The chain is checked in the TLS handshake, so
    // the failure shows up only here.
    EXPECT_EQ(client.call("connectToBroker", {{"broker", kBroker}, {"pingIntervalInSeconds", 30}}), -32000);
}

TEST_F(MqttServiceSim, ScriptedAnswersAreRefusedLateOrMissingInRequestOrder)
{
    ASSERT_TRUE(sim.start({"--refuse", "subscribeTopic", "--late", "tlsConfiguration=400", "--silent", "credentials"}));
    RpcClient client;
    ASSERT_TRUE(client.open());
    QElapsedTimer clock;
    clock.start();
    // All three requests go out before any answer is read, which is what puts their order to the
    // test.
    const int late = client.request("tlsConfiguration", tls(pki->path("ca.pem")));
    const int silent = client.request("credentials", {{"broker", kBroker}, {"clientId", "c"}});
    const int refused = client.request("subscribeTopic", {{"broker", kBroker}, {"topic", "t"}, {"qos", 1}});
    // The refusal has no delay of its own but waits behind the late answer, so receiving it means
    // at least 400 ms have passed.
    ASSERT_FALSE(client.answer(refused).isEmpty());
    EXPECT_GE(clock.elapsed(), 400);
    const std::vector<QJsonObject> answers = client.messages();
    // Ids 1, 2 and 3 were sent and 1 and 3 come back in that order: a silent request holds up
    // nothing behind it.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers.at(0).value("id").toInt(), late);
    EXPECT_EQ(answers.at(1).value("error").toObject().value("code").toInt(), -32000);
    EXPECT_TRUE(client.answer(silent, 300).isEmpty());
}

TEST_F(MqttServiceSim, ServesLoopbackOnly)
{
    // Spawned directly because ServiceSim::start() expects the program to serve. Exit code 1 means
    // listening was refused; a malformed option would give 2.
    const pid_t pid = stationtest::spawn(
        {stationtest::builtProgram("platform/sim/mqttservice/mqttservicesim").toStdString(), "--listen", "0.0.0.0:8899"});
    EXPECT_EQ(stationtest::waitExit(pid, 5000), 1);
}

} // namespace
