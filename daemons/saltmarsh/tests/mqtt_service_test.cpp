// The MQTT client service on port 8899 (its own network namespace) against Debian's
// mosquitto: the answers of the six methods in the order of their tests, notifications to
// every open session, and sessions that come and go.
#include "MqttClientFixture.h"

#include "daemon/AllocatorSettings.h"
#include "mqtt/CMqttClientService.h"

#include "stationtest/ListenerSoak.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Process.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using saltmarsh::mqtt_client_service::CMqttClientService;
using saltmarshtest::kPlainPort;
using saltmarshtest::kTlsPort;

namespace {

// One JSON-RPC peer of the service over raw lines.
class Peer
{
public:
    bool open()
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), 8899);
        return m_socket.waitForConnected(stationtest::scaled(3000));
    }
    void close() { m_socket.disconnectFromHost(); }
    void sendRaw(const QByteArray& line) { m_socket.write(line + '\n'); m_socket.flush(); }
    // The answer to one request: its result or error object.
    QJsonObject call(const QString& method, const QJsonObject& params, int timeoutMs = 10000)
    {
        const int id = ++m_id;
        sendRaw(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})
                    .toJson(QJsonDocument::Compact));
        QJsonObject answer;
        stationtest::waitFor([&] {
            read();
            for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
                if (it->value("id").toInt() == id) {
                    answer = *it;
                    m_lines.erase(it);
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return answer;
    }
    std::vector<QJsonObject> notifications()
    {
        read();
        std::vector<QJsonObject> found;
        for (const QJsonObject& line : m_lines)
            if (line.value("method") == QStringLiteral("topicUpdated"))
                found.push_back(line.value("params").toObject());
        return found;
    }
    void clearNotifications()
    {
        read();
        m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(),
                                     [](const QJsonObject& line) { return line.value("method") == QStringLiteral("topicUpdated"); }),
                      m_lines.end());
    }
    QJsonObject next()
    {
        QJsonObject line;
        stationtest::waitFor([&] {
            read();
            if (m_lines.empty())
                return false;
            line = m_lines.front();
            m_lines.erase(m_lines.begin());
            return true;
        }, 5000);
        return line;
    }

private:
    void read()
    {
        m_socket.waitForReadyRead(20);
        while (m_socket.canReadLine())
            m_lines.push_back(QJsonDocument::fromJson(m_socket.readLine()).object());
    }
    QTcpSocket m_socket;
    int m_id = 0;
    std::vector<QJsonObject> m_lines;
};

// Answer as "{}" or the error code, with the message after a colon when not empty.
QString outcome(const QJsonObject& answer)
{
    if (answer.contains("result"))
        return QString::fromUtf8(QJsonDocument(answer.value("result").toObject()).toJson(QJsonDocument::Compact));
    const QJsonObject error = answer.value("error").toObject();
    const QString message = error.value("message").toString();
    return QString::number(error.value("code").toInt()) + (message.isEmpty() ? QString() : ":" + message);
}

// mosquitto_pub of a message of `bytes` bytes from a file (too long for an argument).
bool publishLarge(const QString& topic, qint64 bytes)
{
    QTemporaryFile payload;
    if (!payload.open() || payload.write(QByteArray(int(bytes), 'x')) != bytes || !payload.flush())
        return false;
    QProcess tool;
    tool.start(QStringLiteral("mosquitto_pub"),
               {"-h", "127.0.0.1", "-p", QString::number(kPlainPort), "-t", topic, "-f", payload.fileName()});
    return tool.waitForFinished(stationtest::scaled(30000)) && tool.exitCode() == 0;
}

class SaltmarshMqttService : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The memory the tests measure is the daemon's: its allocator, set up as it is.
        saltmarsh::applyAllocatorSettings();
        s_world = new saltmarshtest::MqttWorld();
        s_thread = new QThread();
        s_service = new CMqttClientService(8899);
        s_service->moveToThread(s_thread);
        QObject::connect(s_thread, &QThread::started, s_service, &CMqttClientService::startListening);
        s_thread->start();
        bool failed = true;
        QMetaObject::invokeMethod(s_service, [&] { failed = s_service->listenFailed(); }, Qt::BlockingQueuedConnection);
        s_listening = !failed;
    }
    static void TearDownTestSuite()
    {
        s_thread->quit();
        s_thread->wait();
        delete s_service;
        delete s_thread;
        delete s_world;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_world->ok);
        ASSERT_TRUE(s_listening);
    }
    static QString file(const char* name) { return s_world->file(name); }
    static int sessions()
    {
        int count = -1;
        QMetaObject::invokeMethod(s_service, [&] { count = s_service->sessions(); }, Qt::BlockingQueuedConnection);
        return count;
    }
    static int registryEntries(const QString& broker)
    {
        int count = -1;
        QMetaObject::invokeMethod(s_service, [&] {
            const auto client = s_service->handler().client(QUrl(broker));
            count = client ? client->subscriptions() : 0;
        }, Qt::BlockingQueuedConnection);
        return count;
    }
    // A peer that has set up and connected the broker (the first one to ask creates it).
    static void connectBroker(Peer& peer, const QString& broker)
    {
        ASSERT_TRUE(peer.open());
        EXPECT_EQ(outcome(peer.call("credentials", {{"broker", broker}, {"clientId", ""}})), "{}");
        EXPECT_EQ(outcome(peer.call("connectToBroker", {{"broker", broker}, {"pingIntervalInSeconds", 30}})), "{}");
    }
    // Subscribed at the broker once a probe on the topic reaches the peer; the probes are
    // read away.
    static bool flowing(Peer& peer, const QString& topic)
    {
        const bool flows = stationtest::waitFor([&] {
            s_world->publish(topic, QStringLiteral("probe"));
            return stationtest::waitFor([&] { return !peer.notifications().empty(); }, 300);
        }, 10000);
        // One more message, read up to it: no probe is on its way afterwards.
        const QString marker = QStringLiteral("flowing-marker");
        s_world->publish(topic, marker);
        stationtest::waitFor([&] {
            const auto seen = peer.notifications();
            return !seen.empty() && seen.back().value("data").toString() == marker;
        }, 5000);
        peer.clearNotifications();
        return flows;
    }

    static saltmarshtest::MqttWorld* s_world;
    static QThread* s_thread;
    static CMqttClientService* s_service;
    static bool s_listening;
};

saltmarshtest::MqttWorld* SaltmarshMqttService::s_world = nullptr;
QThread* SaltmarshMqttService::s_thread = nullptr;
CMqttClientService* SaltmarshMqttService::s_service = nullptr;
bool SaltmarshMqttService::s_listening = false;

TEST_F(SaltmarshMqttService, ListensOnLoopbackOnly)
{
    EXPECT_EQ(s_service->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(s_service->serverPort(), 8899);
}

// A broker URL may carry a user and a password: the log shows the URL without them.
TEST_F(SaltmarshMqttService, BrokerUrlsAreLoggedWithoutTheirUserInformation)
{
    Peer peer;
    ASSERT_TRUE(peer.open());
    stationtest::LogCapture log;
    const QString broker = QStringLiteral("mqtt://station:s3cret-word@127.0.0.1:1/userinfo");
    EXPECT_EQ(outcome(peer.call("credentials", {{"broker", broker}, {"clientId", "c"}})), "{}");
    EXPECT_EQ(outcome(peer.call("disconnectFromBroker", {{"broker", broker}})), "-32000");
    EXPECT_TRUE(log.contains(QStringLiteral("[CMqttClientServiceRequestHandler] Creating New Broker: mqtt://127.0.0.1:1/userinfo")))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Something is wrong mqtt://127.0.0.1:1/userinfo"))) << log.dump().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret-word")));
}

TEST_F(SaltmarshMqttService, AnswersInTheOrderOfTheirTests)
{
    Peer peer;
    ASSERT_TRUE(peer.open());
    const QString plain = QStringLiteral("mqtt://127.0.0.1:%1").arg(kPlainPort);
    const QString tls = QStringLiteral("mqtts://localhost:%1").arg(kTlsPort);
    const QString spare = QStringLiteral("mqtts://localhost:1999");
    const QString lateCertificate = s_world->pki.dir() + "/late.pem";
    QFile::remove(lateCertificate);
    const QJsonObject tlsParams{{"broker", tls}, {"caFilePath", file("ca.pem")}, {"certificateFilePath", file("client.pem")},
                                {"privateKey", file("client.key")}};
    struct Step
    {
        const char* name;
        QString method;
        QJsonObject params;
        QString expected;
    };
    const std::vector<Step> steps{
        {"unknown method", "nosuch", {}, "-32601:Method not found"},
        {"invalid URL", "credentials", {{"broker", "http://exa mple"}, {"clientId", "c"}}, "-32003:Invalid broker address format"},
        {"neither CA", "tlsConfiguration", {{"broker", spare}, {"certificateFilePath", "c"}, {"privateKey", "k"}}, "-32002:Parameters Mismatch"},
        {"CA folder only", "tlsConfiguration", {{"broker", spare}, {"caFolderPath", "/etc/ssl/certs"}, {"certificateFilePath", "c"}, {"privateKey", "k"}}, "{}"},
        {"neither CA with an entry", "tlsConfiguration", {{"broker", spare}, {"certificateFilePath", "c"}, {"privateKey", "k"}}, "-32002:Parameters Mismatch"},
        {"the same TLS again", "tlsConfiguration", {{"broker", spare}, {"caFolderPath", "/etc/ssl/certs"}, {"certificateFilePath", "c"}, {"privateKey", "k"}}, "{}"},
        {"the same CA folder written with a doubled slash", "tlsConfiguration", {{"broker", spare}, {"caFolderPath", "/etc//ssl/certs"}, {"certificateFilePath", "c"}, {"privateKey", "k"}}, "{}"},
        {"another CA folder", "tlsConfiguration", {{"broker", spare}, {"caFolderPath", "/etc/ssl"}, {"certificateFilePath", "c"}, {"privateKey", "k"}}, "-32002:Parameters Mismatch"},
        {"another key", "tlsConfiguration", {{"broker", spare}, {"caFolderPath", "/etc/ssl/certs"}, {"certificateFilePath", "c"}, {"privateKey", "k2"}}, "-32002:Parameters Mismatch"},
        {"connect without entry", "connectToBroker", {{"broker", "mqtt://127.0.0.1:1"}, {"pingIntervalInSeconds", 30}}, "-32000"},
        {"connect without credentials", "connectToBroker", {{"broker", spare}, {"pingIntervalInSeconds", 30}}, "-32000"},
        {"ping 0", "connectToBroker", {{"broker", spare}, {"pingIntervalInSeconds", 0}}, "-32002:Parameters Mismatch"},
        {"ping -5", "connectToBroker", {{"broker", spare}, {"pingIntervalInSeconds", -5}}, "-32002:Parameters Mismatch"},
        {"credentials", "credentials", {{"broker", plain}, {"clientId", "svc"}}, "{}"},
        {"the same credentials", "credentials", {{"broker", plain}, {"clientId", "svc"}}, "{}"},
        {"now with a user", "credentials", {{"broker", plain}, {"clientId", "svc"}, {"username", "u"}}, "-32002:Parameters Mismatch"},
        {"publish before connect", "publishMessage", {{"broker", plain}, {"topic", "t"}, {"data", "d"}, {"qos", 0}, {"retained", false}}, "-32000"},
        {"QoS 3 while not connected", "subscribeTopic", {{"broker", plain}, {"topic", "t"}, {"qos", 3}}, "-32000"},
        {"connect", "connectToBroker", {{"broker", plain}, {"pingIntervalInSeconds", 30}}, "{}"},
        {"connect again", "connectToBroker", {{"broker", plain}, {"pingIntervalInSeconds", 99}}, "{}"},
        {"QoS 3", "subscribeTopic", {{"broker", plain}, {"topic", "t"}, {"qos", 3}}, "-32002:Parameters Mismatch"},
        {"QoS -1", "publishMessage", {{"broker", plain}, {"topic", "t"}, {"data", "d"}, {"qos", -1}, {"retained", false}}, "-32002:Parameters Mismatch"},
        {"retained missing", "publishMessage", {{"broker", plain}, {"topic", "t"}, {"data", "d"}, {"qos", 0}}, "-32602:Invalid params"},
        {"retained as a number", "publishMessage", {{"broker", plain}, {"topic", "t"}, {"data", "d"}, {"qos", 0}, {"retained", 1}}, "-32602:Invalid params"},
        {"publish", "publishMessage", {{"broker", plain}, {"topic", "t"}, {"data", "d"}, {"qos", 1}, {"retained", false}}, "{}"},
        {"disconnect", "disconnectFromBroker", {{"broker", plain}}, "{}"},
        {"disconnect again", "disconnectFromBroker", {{"broker", plain}}, "-32000"},
        {"TLS with a missing certificate", "tlsConfiguration", {{"broker", tls}, {"caFilePath", file("ca.pem")}, {"certificateFilePath", lateCertificate}, {"privateKey", file("client.key")}}, "{}"},
        {"its credentials", "credentials", {{"broker", tls}, {"clientId", ""}, {"username", "u"}, {"password", "secret"}}, "{}"},
        {"connect without the certificate", "connectToBroker", {{"broker", tls}, {"pingIntervalInSeconds", 30}}, "-32602:Invalid params"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(outcome(peer.call(step.method, step.params)), step.expected);
    }
    // No client was built: once the file is there, the same request connects.
    ASSERT_TRUE(QFile::copy(file("client.pem"), lateCertificate));
    EXPECT_EQ(outcome(peer.call("connectToBroker", {{"broker", tls}, {"pingIntervalInSeconds", 30}})), "{}");
    // Broken lines are answered by the JSON-RPC layer, and the session goes on.
    peer.sendRaw("{not json");
    EXPECT_EQ(peer.next().value("error").toObject().value("code").toInt(), -32700);
    EXPECT_EQ(outcome(peer.call("disconnectFromBroker", {{"broker", tls}})), "{}");
}

TEST_F(SaltmarshMqttService, TokenKeyBrokerThroughTheService)
{
    Peer peer;
    ASSERT_TRUE(peer.open());
    const QString broker = QStringLiteral("mqtts://localhost:%1/token").arg(kTlsPort);
    EXPECT_EQ(outcome(peer.call("tlsConfiguration", {{"broker", broker}, {"caFilePath", file("ca.pem")},
                                                     {"certificateFilePath", file("token.pem")},
                                                     {"privateKey", file("token-key.json")}})), "{}");
    EXPECT_EQ(outcome(peer.call("credentials", {{"broker", broker}, {"clientId", "token-client"}})), "{}");
    EXPECT_EQ(outcome(peer.call("connectToBroker", {{"broker", broker}, {"pingIntervalInSeconds", 30}})), "{}");
    EXPECT_EQ(outcome(peer.call("disconnectFromBroker", {{"broker", broker}})), "{}");
}

TEST_F(SaltmarshMqttService, EverySessionGetsTheMessagesAndTheSubscriptionOutlivesItsSession)
{
    const QString broker = QStringLiteral("mqtt://127.0.0.1:%1/fanout").arg(kPlainPort);
    Peer subscriber;
    Peer other;
    ASSERT_TRUE(subscriber.open());
    ASSERT_TRUE(other.open());
    EXPECT_EQ(outcome(subscriber.call("credentials", {{"broker", broker}, {"clientId", ""}})), "{}");
    EXPECT_EQ(outcome(subscriber.call("connectToBroker", {{"broker", broker}, {"pingIntervalInSeconds", 30}})), "{}");
    EXPECT_EQ(outcome(subscriber.call("subscribeTopic", {{"broker", broker}, {"topic", "a/b"}, {"qos", 0}})), "{}");
    ASSERT_TRUE(stationtest::waitFor([&] {
        s_world->publish(QStringLiteral("a/b"), QStringLiteral("x"));
        return stationtest::waitFor([&] { return !other.notifications().empty(); }, 300);
    }, 10000));
    const QJsonObject params = other.notifications().front();
    EXPECT_EQ(params.value("broker").toString(), broker);
    EXPECT_EQ(params.value("topic").toString(), "a/b");
    EXPECT_EQ(params.value("data").toString(), "x");
    EXPECT_TRUE(stationtest::waitFor([&] { return !subscriber.notifications().empty(); }, 2000));

    subscriber.close();
    const size_t before = other.notifications().size();
    ASSERT_TRUE(s_world->publish(QStringLiteral("a/b"), QStringLiteral("y")));
    EXPECT_TRUE(stationtest::waitFor([&] { return other.notifications().size() == before + 1; }, 5000));
    EXPECT_EQ(other.notifications().back().value("data").toString(), "y");
}

// Sessions that subscribe a topic (some of them twice) and go, a restarted client subscribing
// again: one registry entry for the topic, and every message reaches the session still open
// once, in the order published.
TEST_F(SaltmarshMqttService, ARepeatedSubscribeDeliversOnceAndGoneSessionsHoldNoEntry)
{
    ASSERT_TRUE(stationtest::waitFor([] { return sessions() == 0; }, 5000)) << "sessions of earlier tests";
    const QString broker = QStringLiteral("mqtt://127.0.0.1:%1/registry").arg(kPlainPort);
    const QString topic = QStringLiteral("registry/t");
    const QJsonObject subscribe{{"broker", broker}, {"topic", topic}, {"qos", 0}};
    Peer keeper;
    connectBroker(keeper, broker);
    EXPECT_EQ(outcome(keeper.call("subscribeTopic", subscribe)), "{}");
    const int open = sessions();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Peer passing;
        connectBroker(passing, broker);
        for (int again = 0; again <= round % 2; ++again)
            EXPECT_EQ(outcome(passing.call("subscribeTopic", subscribe)), "{}");
        passing.close();
    }
    EXPECT_EQ(outcome(keeper.call("subscribeTopic", subscribe)), "{}");
    ASSERT_TRUE(stationtest::waitFor([&] { return sessions() == open; }, 5000)) << sessions() << " sessions";
    EXPECT_EQ(registryEntries(broker), 1);
    ASSERT_TRUE(flowing(keeper, topic));

    constexpr int kMessages = 50;
    for (int i = 0; i < kMessages; ++i)
        ASSERT_TRUE(s_world->publish(topic, QString::number(i)));
    std::vector<QJsonObject> seen;
    EXPECT_TRUE(stationtest::waitFor([&] {
        seen = keeper.notifications();
        return !seen.empty() && seen.back().value("data").toString() == QString::number(kMessages - 1);
    }, 10000));
    ASSERT_EQ(int(seen.size()), kMessages);
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(seen[size_t(i)].value("data").toString(), QString::number(i));
}

// A message larger than a session may hold goes to none, each session saying so with its size;
// the sessions stay and take the next message, and the memory the message took is given back.
TEST_F(SaltmarshMqttService, AMessageTooLargeForASessionIsDroppedForItAndTheSessionStays)
{
    ASSERT_TRUE(stationtest::waitFor([] { return sessions() == 0; }, 5000)) << "sessions of earlier tests";
    const QString broker = QStringLiteral("mqtt://127.0.0.1:%1/large").arg(kPlainPort);
    const QString topic = QStringLiteral("large/t");
    Peer subscriber;
    Peer other;
    connectBroker(subscriber, broker);
    ASSERT_TRUE(other.open());
    EXPECT_EQ(outcome(subscriber.call("subscribeTopic", {{"broker", broker}, {"topic", topic}, {"qos", 0}})), "{}");
    ASSERT_TRUE(flowing(subscriber, topic));
    // A message as large as the next one but taken by the sessions: what stays after it is the
    // working set of such messages, not the drop's.
    constexpr int kTaken = 3 * 1024 * 1024;
    ASSERT_TRUE(publishLarge(topic, kTaken));
    for (Peer* peer : {&subscriber, &other}) {
        // Every session gets it, after the probes that came before it.
        ASSERT_TRUE(stationtest::waitFor([&] {
            const auto seen = peer->notifications();
            return !seen.empty() && seen.back().value("data").toString().size() == kTaken;
        }, 10000));
        peer->clearNotifications();
    }
    const int open = sessions();
    const long before = stationtest::residentKiB(getpid());

    stationtest::LogCapture log;
    constexpr qint64 kLarge = 16 * 1024 * 1024;
    ASSERT_TRUE(publishLarge(topic, kLarge));
    const QRegularExpression dropped(QStringLiteral("\\[SessionId = \\d+\\] Message of (\\d+) bytes exceeds the 4194304 bytes a "
                                                    "session may hold, dropped"));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.lines().filter(dropped).size() == open; }, 20000)) << log.dump().toStdString();
    for (const QString& line : log.lines().filter(dropped))
        EXPECT_GT(dropped.match(line).captured(1).toLongLong(), kLarge) << line.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Client reads nothing")));

    ASSERT_TRUE(s_world->publish(topic, QStringLiteral("after")));
    for (Peer* peer : {&subscriber, &other}) {
        std::vector<QJsonObject> seen;
        EXPECT_TRUE(stationtest::waitFor([&] { return !(seen = peer->notifications()).empty(); }, 5000));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front().value("data").toString(), "after");
    }
    EXPECT_EQ(outcome(other.call("publishMessage", {{"broker", broker}, {"topic", "large/other"}, {"data", "d"}, {"qos", 0},
                                                    {"retained", false}})), "{}");
    EXPECT_EQ(sessions(), open);
    if (stationtest::residentBoundsUnchecked())
        return;
    long after = 0;
    EXPECT_TRUE(stationtest::waitFor([&] { return (after = stationtest::residentKiB(getpid())) - before < 4 * 1024; }, 5000))
        << before << " KiB before, " << after << " KiB after";
}

// A client that takes none of its notifications is cut once they pile up past the bound; one
// that reads gets them all.
TEST_F(SaltmarshMqttService, AClientThatReadsNothingIsStillCut)
{
    ASSERT_TRUE(stationtest::waitFor([] { return sessions() == 0; }, 5000)) << "sessions of earlier tests";
    const QString broker = QStringLiteral("mqtt://127.0.0.1:%1/stalled").arg(kPlainPort);
    const QString topic = QStringLiteral("stalled/t");
    Peer reader;
    connectBroker(reader, broker);
    EXPECT_EQ(outcome(reader.call("subscribeTopic", {{"broker", broker}, {"topic", topic}, {"qos", 0}})), "{}");
    ASSERT_TRUE(flowing(reader, topic));

    // Small buffers on its side: what it does not read stays with the service.
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(stalled, 0);
    const int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8899);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Counted before the connect: the service may take it before the count is read.
    const int open = sessions() + 1;
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(stationtest::waitFor([&] { return sessions() == open; }, 5000));

    stationtest::LogCapture log;
    int published = 0;
    EXPECT_TRUE(stationtest::waitFor([&] {
        if (published < 64 && publishLarge(topic, 1024 * 1024))
            ++published;
        // The reader takes what came meanwhile, as a reading client does: left unread until
        // the end, it too piles up past the bound when the service is slow.
        reader.notifications();
        return log.contains(QStringLiteral("Client reads nothing"));
    }, 60000)) << published << " messages published";
    EXPECT_TRUE(stationtest::waitFor([&] { return sessions() == open - 1; }, 5000));
    EXPECT_TRUE(stationtest::waitFor([&] { return int(reader.notifications().size()) == published; }, 10000))
        << reader.notifications().size() << " of " << published;
    EXPECT_FALSE(log.contains(QStringLiteral("a session may hold, dropped")));
    ::close(stalled);
}

TEST_F(SaltmarshMqttService, UnreachableBrokerIsTriedAgainWithTheSameClient)
{
    Peer peer;
    ASSERT_TRUE(peer.open());
    const QString broker = QStringLiteral("mqtt://127.0.0.1:1");
    EXPECT_EQ(outcome(peer.call("credentials", {{"broker", broker}, {"clientId", ""}, {"password", "p"}})), "{}");
    EXPECT_EQ(outcome(peer.call("connectToBroker", {{"broker", broker}, {"pingIntervalInSeconds", 30}})), "-32000");
    EXPECT_EQ(outcome(peer.call("connectToBroker", {{"broker", broker}, {"pingIntervalInSeconds", 30}})), "-32000");
    EXPECT_EQ(outcome(peer.call("publishMessage", {{"broker", broker}, {"topic", "t"}, {"data", "d"}, {"qos", 0}, {"retained", false}})),
              "-32000");
}

// A service of its own with a short line time-out: 10,000 clients that leave mid-line, 1,000
// that stall mid-line (16 served until the time-out, the rest refused at the limit) and 10,000
// whole requests leave the process's resident set within 4 MB and no session behind.
TEST(SaltmarshMqttServiceLimits, ClientsThatStopMidLineHoldNothing)
{
    saltmarsh::mqtt_client_service::ServiceLimits limits;
    limits.lineTimeoutMs = 1000;
    QThread thread;
    auto* service = new CMqttClientService(8897, nullptr, limits);
    service->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, service, &CMqttClientService::startListening);
    QObject::connect(&thread, &QThread::finished, service, &QObject::deleteLater);
    thread.start();
    bool failed = true;
    QMetaObject::invokeMethod(service, [&] { failed = service->listenFailed(); }, Qt::BlockingQueuedConnection);
    ASSERT_FALSE(failed);
    const auto sessions = [&] {
        int count = -1;
        QMetaObject::invokeMethod(service, [&] { count = service->sessions(); }, Qt::BlockingQueuedConnection);
        return count;
    };

    const std::string request =
        R"({"jsonrpc":"2.0","id":1,"method":"disconnectFromBroker","params":{"broker":"mqtt://127.0.0.1:1/soak"}})" "\n";
    stationtest::SoakPlan plan;
    plan.port = 8897;
    plan.partial = request.substr(0, 40);
    plan.complete = [&](int fd) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return false;
        std::string answer;
        char buffer[512];
        while (answer.find('\n') == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            answer.append(buffer, std::size_t(n));
        }
        return answer.find(R"("id":1)") != std::string::npos;
    };
    plan.slowDropWithinMs = 20000;
    stationtest::soakListener(stationtest::warmUpOf(plan, 100));
    ASSERT_TRUE(stationtest::waitFor([&] { return sessions() == 0; }, 5000));
    const long before = stationtest::residentKiB(getpid());
    const stationtest::SoakResult result = stationtest::soakListener(plan);
    stationtest::expectSoakServed(plan, result);
    EXPECT_TRUE(stationtest::waitFor([&] { return sessions() == 0; }, 5000)) << sessions() << " sessions left";
    const long after = stationtest::residentKiB(getpid());
    stationtest::expectResidentGrowthBelow(before, after, 4 * 1024);
    thread.quit();
    thread.wait();
}

} // namespace
