// The broker client against Debian's mosquitto: TLS with a key file and with the token key
// through the engine, plain TCP, a refusing password listener, a broker that is down or
// never answers, subscriptions by MQTT topic rules, the reconnect, and the settings file.
#include "MqttClientFixture.h"

#include "mqtt/CMqttClient.h"
#include "mqtt/CMqttConfiguration.h"

#include "stationtest/LogCapture.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>

using CEM::CMqttClient;
using CEM::MqttConfigurationData;
using CEM::MqttTlsSettings;
using saltmarshtest::kPasswordPort;
using saltmarshtest::kPlainPort;
using saltmarshtest::kTlsPort;
using Connect = CMqttClient::ConnectBrokerResult;

namespace {

MqttConfigurationData settings(const QString& host, int port, const QString& user = {}, const QString& password = {})
{
    MqttConfigurationData data;
    data.server_url = host;
    data.port = port;
    data.username = user;
    data.password = password;
    return data;
}

// What a client received, in the test's thread.
struct Inbox
{
    explicit Inbox(CMqttClient& client)
    {
        QObject::connect(&client, &CMqttClient::receivedMessage, &context,
                         [this](const std::string& topic, const std::string& payload) {
                             messages.emplace_back(topic, payload);
                         });
    }
    int count(const std::string& topic) const
    {
        return int(std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.first == topic; }));
    }
    QObject context;
    std::vector<std::pair<std::string, std::string>> messages;
};

class SaltmarshMqttClient : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_world = new saltmarshtest::MqttWorld(); }
    static void TearDownTestSuite() { delete s_world; }
    void SetUp() override { ASSERT_TRUE(s_world->ok); }

    static QString file(const char* name) { return s_world->file(name); }
    static MqttTlsSettings keyFileTls()
    {
        return MqttTlsSettings(file("client.pem").toStdString(), file("client.key").toStdString(),
                               file("ca.pem").toStdString(), "");
    }
    static MqttTlsSettings tokenTls()
    {
        return MqttTlsSettings(file("token.pem").toStdString(), file("token-key.json").toStdString(),
                               file("ca.pem").toStdString(), "");
    }
    // Subscribed on the broker once a probe message comes back.
    static bool subscribedAndFlowing(Inbox& inbox, const std::string& topic)
    {
        return stationtest::waitFor([&] {
            s_world->publish(QString::fromStdString(topic), QStringLiteral("probe"));
            return stationtest::waitFor([&] { return inbox.count(topic) > 0; }, 300);
        }, 15000);
    }

    static saltmarshtest::MqttWorld* s_world;
};

saltmarshtest::MqttWorld* SaltmarshMqttClient::s_world = nullptr;

TEST_F(SaltmarshMqttClient, TlsSettingsCheckTheFilesAndRecogniseTheTokenKey)
{
    const QString dir = s_world->pki.dir();
    QFile::link(file("client.pem"), dir + "/client-link.pem");
    QFile broken(dir + "/broken-key.json");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"token\":\"keysmith\",\"slot\":0}");
    broken.close();
    QJsonObject certificateReference = QJsonDocument::fromJson(s_world->token.root().readFile(
                                                                   file("token-key.json").mid(s_world->token.root().path().size())))
                                           .object();
    {
        QFile in(file("token-key.json"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        certificateReference = QJsonDocument::fromJson(in.readAll()).object();
    }
    certificateReference["objectclass"] = 1;
    QFile certRef(dir + "/cert-ref.json");
    ASSERT_TRUE(certRef.open(QIODevice::WriteOnly));
    certRef.write(QJsonDocument(certificateReference).toJson());
    certRef.close();

    struct Case
    {
        const char* name;
        QString certificate;
        QString key;
        QString error; // empty: built
        int mode;
    };
    const std::vector<Case> cases{
        {"key file", file("client.pem"), file("client.key"), {}, MqttTlsSettings::kPlaintextCertificates},
        {"certificate by symbolic link", dir + "/client-link.pem", file("client.key"), {},
         MqttTlsSettings::kPlaintextCertificates},
        {"token key reference", file("token.pem"), file("token-key.json"), {}, MqttTlsSettings::kPkcs11Engine},
        {"reference of another object class", file("token.pem"), dir + "/cert-ref.json", {},
         MqttTlsSettings::kPlaintextCertificates},
        {"broken reference", file("client.pem"), dir + "/broken-key.json", {}, MqttTlsSettings::kPlaintextCertificates},
        {"certificate missing", dir + "/none.pem", file("client.key"), "Cannot find certificate file " + dir + "/none.pem", 0},
        {"certificate is a folder", dir, file("client.key"), "Cannot find certificate file " + dir, 0},
        {"key missing", file("client.pem"), dir + "/none.key", "Cannot find private key file " + dir + "/none.key", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const MqttTlsSettings tls(c.certificate.toStdString(), c.key.toStdString(), "ca", "");
            EXPECT_TRUE(c.error.isEmpty());
            EXPECT_EQ(tls.keyMode, c.mode);
            if (c.mode == MqttTlsSettings::kPkcs11Engine)
                EXPECT_EQ(tls.privateKey.rfind("pkcs11:token=", 0), 0u);
            else
                EXPECT_EQ(tls.privateKey, c.key.toStdString());
            EXPECT_EQ(tls.caFile.value_or("-"), "ca");
            EXPECT_EQ(tls.caPath.value_or("-"), "");
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
        }
    }
}

TEST_F(SaltmarshMqttClient, TokenKeyConnectsOverTlsAndEverySubscriptionReceives)
{
    stationtest::LogCapture log;
    CMqttClient client(settings(QStringLiteral("localhost"), kTlsPort), tokenTls());
    Inbox inbox(client);
    ASSERT_EQ(client.connectBroker(30), Connect::kSuccess) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[CMqttClient] Using TLS with  pkcs11 engine")));
    ASSERT_EQ(client.subscribe("a/b", 0), CMqttClient::SubscribeResult::kSuccess);
    ASSERT_EQ(client.subscribe("a/b", 1), CMqttClient::SubscribeResult::kSuccess);
    ASSERT_EQ(client.subscribe("a/#", 0), CMqttClient::SubscribeResult::kSuccess);
    // The repeated topic is one entry.
    EXPECT_EQ(client.subscriptions(), 2);
    ASSERT_TRUE(subscribedAndFlowing(inbox, "a/b"));
    // Read up to a last message: no probe is on its way afterwards.
    ASSERT_TRUE(s_world->publish(QStringLiteral("a/end"), QStringLiteral("end")));
    ASSERT_TRUE(stationtest::waitFor([&] { return inbox.count("a/end") == 1; }, 5000));
    inbox.messages.clear();

    ASSERT_TRUE(s_world->publish(QStringLiteral("a/b"), QStringLiteral("hello")));
    ASSERT_TRUE(s_world->publish(QStringLiteral("a/b/c"), QStringLiteral("deeper")));
    ASSERT_TRUE(s_world->publish(QStringLiteral("a/end"), QStringLiteral("end")));
    ASSERT_TRUE(stationtest::waitFor([&] { return inbox.count("a/end") == 1; }, 5000));
    // "a/b" twice and "a/#" deliver each message once.
    EXPECT_EQ(inbox.count("a/b"), 1);
    EXPECT_EQ(inbox.count("a/b/c"), 1);
    for (const auto& m : inbox.messages)
        EXPECT_EQ(m.second, m.first == "a/b" ? "hello" : m.first == "a/end" ? "end" : "deeper");
    EXPECT_FALSE(log.contains(s_world->token.pin()));
}

TEST_F(SaltmarshMqttClient, KeyFileClientPublishesToAnIndependentSubscriber)
{
    QProcess subscriber;
    subscriber.start(QStringLiteral("mosquitto_sub"),
                     {"-h", "127.0.0.1", "-p", QString::number(kPlainPort), "-t", "out/#", "-v", "-C", "1"});
    ASSERT_TRUE(subscriber.waitForStarted(stationtest::scaled(5000)));
    stationtest::LogCapture log;
    CMqttClient client(settings(QStringLiteral("localhost"), kTlsPort), keyFileTls());
    ASSERT_EQ(client.connectBroker(30), Connect::kSuccess) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[CMqttClient] Using TLS with plaintext certificates")));
    // mosquitto_sub subscribes on its own time: publish until it has one.
    ASSERT_TRUE(stationtest::waitFor([&] {
        client.publish({"out/x", "payload", 0, false});
        return subscriber.waitForFinished(200);
    }, 10000));
    EXPECT_EQ(subscriber.readAllStandardOutput().trimmed(), "out/x payload");
}

TEST_F(SaltmarshMqttClient, ZeroBytesEndThePayloadAndEmptyPayloadsStillArrive)
{
    CMqttClient client(settings(QStringLiteral("127.0.0.1"), kPlainPort), MqttTlsSettings());
    Inbox inbox(client);
    ASSERT_EQ(client.connectBroker(30), Connect::kSuccess);
    ASSERT_EQ(client.subscribe("z/1", 0), CMqttClient::SubscribeResult::kSuccess);
    ASSERT_EQ(client.subscribe("z/+", 0), CMqttClient::SubscribeResult::kSuccess);
    ASSERT_TRUE(subscribedAndFlowing(inbox, "z/1"));
    ASSERT_EQ(client.publish({"z/end", "end", 1, false}), CMqttClient::PublishResult::kSuccess);
    ASSERT_TRUE(stationtest::waitFor([&] { return inbox.count("z/end") == 1; }, 5000));
    inbox.messages.clear();
    ASSERT_EQ(client.publish({"z/1", std::string("ab\0cd", 5), 1, false}), CMqttClient::PublishResult::kSuccess);
    ASSERT_EQ(client.publish({"z/1", std::string(), 0, false}), CMqttClient::PublishResult::kSuccess);
    ASSERT_EQ(client.publish({"z/end", "end", 1, false}), CMqttClient::PublishResult::kSuccess);
    ASSERT_TRUE(stationtest::waitFor([&] { return inbox.count("z/end") == 1; }, 5000));
    // Matched by both "z/1" and "z/+", each message comes once.
    ASSERT_EQ(inbox.messages.size(), 3u);
    EXPECT_EQ(inbox.messages[0].second, "ab");
    EXPECT_EQ(inbox.messages[1].second, "");
    // Publishing and subscribing check their arguments in the library.
    EXPECT_EQ(client.publish({"bad/#", "x", 0, false}), CMqttClient::PublishResult::kInputParametersInvalid);
    EXPECT_EQ(client.publish({"q", "x", 3, false}), CMqttClient::PublishResult::kInputParametersInvalid);
    EXPECT_EQ(client.subscribe("a/#/b", 0), CMqttClient::SubscribeResult::kInputParametersInvalid);
}

TEST_F(SaltmarshMqttClient, ConnectOutcomes)
{
    QTcpServer silent; // accepts at the kernel, never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    struct Case
    {
        const char* name;
        MqttConfigurationData data;
        bool tls;
        Connect expected;
    };
    const std::vector<Case> cases{
        {"password accepted", settings("127.0.0.1", kPasswordPort, "station", "station-secret"), false, Connect::kSuccess},
        {"password refused", settings("127.0.0.1", kPasswordPort, "station", "wrong"), false, Connect::kUnspecifiedError},
        {"nobody listening", settings("127.0.0.1", 1), false, Connect::kSystemCallReturnedError},
        {"never acknowledged", settings("127.0.0.1", silent.serverPort()), false, Connect::kBrokerAcknowledgementTimedOut},
        // Refused in the connect call, or (handshake in the network thread) never acknowledged.
        {"address not in the broker's certificate", settings("127.0.0.2", kTlsPort), true,
         Connect::kConnectInputParametersInvalid},
        {"no port: 1883 without TLS", settings("127.0.0.1", -1), false, Connect::kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stationtest::LogCapture log;
        CMqttClient client(c.data, c.tls ? keyFileTls() : MqttTlsSettings());
        client.setAcknowledgementLimit(std::chrono::milliseconds(1500));
        const Connect result = client.connectBroker(30);
        if (c.tls)
            EXPECT_TRUE(result == c.expected || result == Connect::kBrokerAcknowledgementTimedOut) << int(result);
        else
            EXPECT_EQ(result, c.expected) << log.dump().toStdString();
        if (c.expected == Connect::kUnspecifiedError)
            EXPECT_TRUE(log.contains(QStringLiteral("[CMqttClient] Broker refused the connection, code 5")));
        client.cleanClientData();
        EXPECT_TRUE(log.contains(QStringLiteral("[CMqttClient] Clean mosquitto client data")));
    }
}

TEST_F(SaltmarshMqttClient, TokenKeyAlsoVerifiesTheBrokersName)
{
    stationtest::LogCapture log;
    CMqttClient client(settings(QStringLiteral("127.0.0.2"), kTlsPort), tokenTls());
    client.setAcknowledgementLimit(std::chrono::milliseconds(1500));
    const Connect result = client.connectBroker(30);
    EXPECT_TRUE(result == Connect::kBrokerAcknowledgementTimedOut || result == Connect::kConnectInputParametersInvalid)
        << int(result);
    EXPECT_TRUE(log.contains(QStringLiteral("certificate verify failed"))) << log.dump().toStdString();
}

TEST_F(SaltmarshMqttClient, UnusableCaFileFallsBackToTheDefaultFolder)
{
    const QString notPem = s_world->pki.dir() + "/not-a-ca.pem";
    QFile f(notPem);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no certificate\n");
    f.close();
    stationtest::LogCapture log;
    CMqttClient client(settings(QStringLiteral("localhost"), kTlsPort),
                       MqttTlsSettings(file("client.pem").toStdString(), file("client.key").toStdString(),
                                       notPem.toStdString(), ""));
    // The test CA is not among the default ones: the broker is not trusted.
    client.setAcknowledgementLimit(std::chrono::milliseconds(1500));
    const Connect result = client.connectBroker(30);
    EXPECT_TRUE(result == Connect::kBrokerAcknowledgementTimedOut || result == Connect::kConnectInputParametersInvalid)
        << int(result);
    EXPECT_TRUE(log.contains(QStringLiteral("[CMqttClient] caCertificate File is not valid - use default certificate")));
}

// The library's own lines (one per packet) are asked for only while info lines are wanted,
// and come again as soon as they are.
TEST_F(SaltmarshMqttClient, LibraryLinesFollowTheLogLevel)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    stationtest::LogCapture log;
    CMqttClient client(settings(QStringLiteral("127.0.0.1"), kPlainPort), MqttTlsSettings());
    ASSERT_EQ(client.connectBroker(30), Connect::kSuccess);
    EXPECT_EQ(client.publish({"quiet/x", "payload", 0, false}), CMqttClient::PublishResult::kSuccess);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(log.contains(QStringLiteral("sending PUBLISH"))) << log.dump().toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] {
        client.publish({"loud/x", "payload", 0, false});
        return log.contains(QStringLiteral("sending PUBLISH"));
    }, 5000)) << log.dump().toStdString();
}

TEST_F(SaltmarshMqttClient, TokenFailureLogsNoPin)
{
    QFile in(file("token-key.json"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject reference = QJsonDocument::fromJson(in.readAll()).object();
    reference["id"] = QStringLiteral("0badc0de");
    const QString missing = s_world->pki.dir() + "/missing-key.json";
    QFile out(missing);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(reference).toJson());
    out.close();

    stationtest::LogCapture log;
    CMqttClient client(settings(QStringLiteral("localhost"), kTlsPort),
                       MqttTlsSettings(file("token.pem").toStdString(), missing.toStdString(), file("ca.pem").toStdString(), ""));
    EXPECT_EQ(client.connectBroker(30), Connect::kConnectInputParametersInvalid);
    EXPECT_FALSE(log.contains(QStringLiteral("pin-value=") + QString::fromLatin1(s_world->token.pin())))
        << log.dump().toStdString();
    EXPECT_EQ(CEM::maskSecrets(QStringLiteral("key pkcs11:token=t;id=%01;type=private;pin-value=123456 failed")),
              QStringLiteral("key pkcs11:token=t;id=%01;type=private;pin-value=*** failed"));
}

TEST_F(SaltmarshMqttClient, ReconnectsAndSubscribesAgainAfterTheBrokerRestarts)
{
    CMqttClient client(settings(QStringLiteral("127.0.0.1"), kPlainPort), MqttTlsSettings());
    Inbox inbox(client);
    ASSERT_EQ(client.connectBroker(5), Connect::kSuccess);
    ASSERT_EQ(client.subscribe("r/1", 1), CMqttClient::SubscribeResult::kSuccess);
    ASSERT_TRUE(subscribedAndFlowing(inbox, "r/1"));

    s_world->broker.stop();
    ASSERT_TRUE(s_world->broker.start(s_world->pki, kTlsPort, s_world->listeners));
    inbox.messages.clear();
    // The library reconnects within its delay; the subscription is renewed, once.
    ASSERT_TRUE(subscribedAndFlowing(inbox, "r/1"));
    inbox.messages.clear();
    ASSERT_TRUE(s_world->publish(QStringLiteral("r/1"), QStringLiteral("after")));
    ASSERT_TRUE(stationtest::waitFor([&] { return inbox.count("r/1") >= 1; }, 5000));
    EXPECT_FALSE(stationtest::waitFor([&] { return inbox.count("r/1") > 1; }, 300));
}

TEST_F(SaltmarshMqttClient, UnacknowledgedMessagesAreBounded)
{
    CMqttClient client(settings(QStringLiteral("127.0.0.1"), kPlainPort), MqttTlsSettings());
    ASSERT_EQ(client.connectBroker(30), Connect::kSuccess);
    // A broker that answers nothing: QoS 1 messages wait in the library up to the bound.
    s_world->broker.pause(true);
    stationtest::LogCapture log;
    int accepted = 0;
    for (int i = 0; i < CMqttClient::kMaxQueuedMessages + 5; ++i)
        accepted += client.publish({"queued", "x", 1, false}) == CMqttClient::PublishResult::kSuccess ? 1 : 0;
    // QoS 0 is never held back.
    const auto qos0 = client.publish({"queued", "x", 0, false});
    s_world->broker.pause(false);
    EXPECT_EQ(accepted, CMqttClient::kMaxQueuedMessages);
    EXPECT_EQ(log.count(QStringLiteral("[CMqttClient] Outgoing queue full")), 5);
    EXPECT_EQ(qos0, CMqttClient::PublishResult::kSuccess);
    // Acknowledged, they make room again.
    EXPECT_TRUE(stationtest::waitFor([&] {
        return client.publish({"queued", "y", 1, false}) == CMqttClient::PublishResult::kSuccess;
    }, 10000));
}

// The payloads of the messages the broker keeps retained under the topic filter.
std::set<std::string> retainedPayloads(const QString& filter)
{
    QProcess tool;
    tool.start(QStringLiteral("mosquitto_sub"), {"-h", "127.0.0.1", "-p", QString::number(kPlainPort), "-t", filter,
                                                 "--retained-only", "-W", "1"});
    std::set<std::string> payloads;
    if (!tool.waitForFinished(stationtest::scaled(10000)))
        return payloads;
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            payloads.insert(line.toStdString());
    return payloads;
}

// With the broker away the library keeps each QoS 1 message and sends it once the broker is
// back: such a message is answered as queued and counts against the bound, and one refused at
// the bound is never sent. Each goes retained to a topic of its own, so what reached the
// broker is read after the reconnect.
TEST_F(SaltmarshMqttClient, MessagesPublishedWhileTheBrokerIsAwayAreAnsweredByWhatBecomesOfThem)
{
    CMqttClient client(settings(QStringLiteral("127.0.0.1"), kPlainPort), MqttTlsSettings());
    ASSERT_EQ(client.connectBroker(5), Connect::kSuccess);
    s_world->broker.stop();
    // QoS 0 is never kept: refused once the client saw the link go.
    ASSERT_TRUE(stationtest::waitFor([&] {
        return client.publish({"away/probe", "x", 0, false}) == CMqttClient::PublishResult::kClientNotConnected;
    }, 10000));
    std::set<std::string> queued;
    std::set<std::string> refused;
    for (int i = 0; i < CMqttClient::kMaxQueuedMessages + 500; ++i) {
        const std::string text = std::to_string(i);
        const auto result = client.publish({"away/" + text, text, 1, true});
        (result == CMqttClient::PublishResult::kSuccess ? queued : refused).insert(text);
    }
    ASSERT_TRUE(s_world->broker.start(s_world->pki, kTlsPort, s_world->listeners));
    EXPECT_EQ(int(queued.size()), CMqttClient::kMaxQueuedMessages);
    EXPECT_EQ(int(refused.size()), 500);
    // A last message, taken once the broker is back and its acknowledgements make room in the
    // bound, waits behind the kept ones in the library and so arrives after them. (Until then
    // it is refused before the library sees it: a publish while the library reconnects could
    // go out ahead of its CONNECT.)
    ASSERT_TRUE(stationtest::waitFor([&] {
        return client.publish({"away/last", "last", 1, true}) == CMqttClient::PublishResult::kSuccess;
    }, 40000));
    std::set<std::string> delivered;
    ASSERT_TRUE(stationtest::waitFor([&] {
        delivered = retainedPayloads(QStringLiteral("away/#"));
        return delivered.count("last") == 1;
    }, 10000));
    delivered.erase("last");
    EXPECT_EQ(delivered, queued) << delivered.size() << " delivered";
}

TEST_F(SaltmarshMqttClient, DisconnectAndAClientDestroyedWhileMessagesFlow)
{
    auto client = std::make_unique<CMqttClient>(settings(QStringLiteral("127.0.0.1"), kPlainPort), MqttTlsSettings());
    EXPECT_EQ(client->disconnectBroker(), CMqttClient::DisconnectBrokerResult::kInputParametersInvalid);
    ASSERT_EQ(client->connectBroker(30), Connect::kSuccess);
    ASSERT_EQ(client->subscribe("d/1", 0), CMqttClient::SubscribeResult::kSuccess);
    for (int i = 0; i < 50; ++i)
        client->publish({"d/1", "x", 0, false});
    client.reset(); // the network thread is joined first: no signal reaches the dead client
    CMqttClient other(settings(QStringLiteral("127.0.0.1"), kPlainPort), MqttTlsSettings());
    ASSERT_EQ(other.connectBroker(30), Connect::kSuccess);
    EXPECT_EQ(other.disconnectBroker(), CMqttClient::DisconnectBrokerResult::kSuccess);
    // A new connect replaces the handle.
    ASSERT_EQ(other.connectBroker(30), Connect::kSuccess);
    EXPECT_EQ(other.publish({"d/1", "x", 0, false}), CMqttClient::PublishResult::kSuccess);
}

TEST(SaltmarshMqttConfiguration, FileIsOwnerOnlyAndReadsOnlyCompleteRecords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mqtt.json");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);

    CEM::CMqttConfigurationJsonFileIO io(path);
    CEM::CMqttConfiguration holder(&io);
    int updates = 0;
    QObject::connect(&holder, &CEM::CMqttConfiguration::configurationUpdated, [&] { ++updates; });
    const MqttConfigurationData data = settings("broker.example", 8883, "user", "secret");
    holder.setConfiguration(data);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(holder.configuration(), data);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(io.readConfiguration().has_value());
    EXPECT_EQ(*io.readConfiguration(), data);

    const std::vector<std::pair<const char*, QByteArray>> unreadable{
        {"port as text", R"({"server_url":"h","port":"1883","client_id":"","username":"","password":""})"},
        {"password missing", R"({"server_url":"h","port":1883,"client_id":"","username":""})"},
        {"array", "[]"},
        {"not JSON", "server_url=h"},
    };
    for (const auto& [name, text] : unreadable) {
        SCOPED_TRACE(name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        EXPECT_FALSE(io.readConfiguration().has_value());
    }
    EXPECT_FALSE(CEM::CMqttConfigurationJsonFileIO(dir.filePath("none/x.json")).readConfiguration().has_value());
    EXPECT_TRUE(CEM::CMqttConfigurationJsonFileIO(dir.filePath("none/x.json")).writeConfiguration(data));

    stationtest::LogCapture log;
    CEM::CMqttConfiguration alone;
    QObject::connect(&alone, &CEM::CMqttConfiguration::configurationUpdated, [&] { ++updates; });
    alone.setConfiguration(data);
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[MqttConfiguration] cannot write data. No I/O handler set")));
}

// A file that takes only part of the record (here: the file size limit, as a full disk would)
// is a failed write, not a stored configuration.
TEST(SaltmarshMqttConfiguration, AWriteCutShortIsAFailure)
{
    QTemporaryDir dir;
    CEM::CMqttConfigurationJsonFileIO io(dir.filePath("mqtt.json"));
    CEM::CMqttConfiguration holder(&io);
    int updates = 0;
    QObject::connect(&holder, &CEM::CMqttConfiguration::configurationUpdated, [&] { ++updates; });
    const MqttConfigurationData data = settings("broker.example", 8883, "user", "secret");

    stationtest::LogCapture log;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    holder.setConfiguration(data);
    const bool directFailed = io.writeConfiguration(data);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(directFailed);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[MqttConfiguration] writing data failed")));
    EXPECT_FALSE(io.readConfiguration().has_value());
    EXPECT_FALSE(io.writeConfiguration(data));
    EXPECT_EQ(io.readConfiguration(), std::optional<MqttConfigurationData>(data));
}

TEST(SaltmarshMqttClientResults, KeyNamesPrintForEveryResult)
{
    EXPECT_EQ(CMqttClient::keyName(Connect::kBrokerAcknowledgementTimedOut), "kBrokerAcknowledgementTimedOut");
    EXPECT_EQ(CMqttClient::keyName(CMqttClient::PublishResult::kPacketOversized), "kPacketOversized");
    EXPECT_EQ(int(CMqttClient::PublishResult::kUnspecifiedError), 9);
    EXPECT_EQ(int(CMqttClient::SubscribeResult::kUnspecifiedError), 6);
    EXPECT_EQ(int(CMqttClient::DisconnectBrokerResult::kUnspecifiedError), 3);
    EXPECT_EQ(int(Connect::kUnspecifiedError), 7);
}

} // namespace
