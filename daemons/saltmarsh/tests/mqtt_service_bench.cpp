// The MQTT client service against bare libmosquitto on one local broker:
// - "publishMessage" through the service until a bare subscriber has the message, against a
//   bare libmosquitto publish until the same subscriber has it (target 3.5);
// - a message of a subscribed topic until all of ten sessions have its "topicUpdated",
//   against the same until the one session of a second service has it: an overhead of the
//   service over itself (target 3.0).
// Each takes turns with its baseline, the process and the broker on one core.

#include "MqttTestBed.h"

#include "mqtt/CMqttClientService.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QThread>

#include <mosquitto.h>


#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using saltmarsh::mqtt_client_service::CMqttClientService;

std::atomic<int> g_delivered{0};

// The service in a thread of its own, as in the daemon.
struct RunningService
{
    explicit RunningService(quint16 port) : port(port), service(new CMqttClientService(port))
    {
        service->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, service, &CMqttClientService::startListening);
        thread.start();
        QMetaObject::invokeMethod(service, [this] { listening = !service->listenFailed(); }, Qt::BlockingQueuedConnection);
    }
    ~RunningService()
    {
        thread.quit();
        thread.wait();
        delete service;
    }
    quint16 port;
    CMqttClientService* service;
    QThread thread;
    bool listening = false;
};

// One JSON-RPC session over its socket; reads without an event loop.
class Session
{
public:
    bool open(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(3000);
    }
    void send(const QString& method, const QJsonObject& params)
    {
        const QJsonObject request{{"jsonrpc", "2.0"}, {"id", ++m_id}, {"method", method}, {"params", params}};
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
    }
    // The next line, waited for up to the time.
    QJsonObject line(int timeoutMs = 10000)
    {
        while (!m_socket.canReadLine() && m_socket.waitForReadyRead(timeoutMs)) {
        }
        return m_socket.canReadLine() ? QJsonDocument::fromJson(m_socket.readLine()).object() : QJsonObject();
    }
    bool call(const QString& method, const QJsonObject& params)
    {
        send(method, params);
        return line().contains(QStringLiteral("result"));
    }

private:
    QTcpSocket m_socket;
    int m_id = 0;
};

mosquitto* bareClient(int port, bool subscriber)
{
    mosquitto* client = mosquitto_new(nullptr, true, nullptr);
    if (subscriber)
        mosquitto_message_callback_set(client, [](mosquitto*, void*, const mosquitto_message*) { ++g_delivered; });
    if (mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS)
        return nullptr;
    return client;
}

bool spinUntil(const std::function<bool()>& done)
{
    for (long spins = 0; spins < 20000000 && !done(); ++spins)
        std::this_thread::yield();
    return done();
}

// This process, its threads and the processes it starts on the one core it runs on now: the
// service's thread, the library's network threads and the broker wake each other for every
// message, and over several cores what that costs changes with where each lands (a fifth from
// one run to the next); on one core it is the same in every run.
void pinToThisCore()
{
    stationtest::pinToCurrentCore();
}

} // namespace

int main(int argc, char** argv)
{
    pinToThisCore();
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    libcommon::jsonrpc::RegisterMetaTypes();
    mqtttest::TestPki pki;
    mqtttest::Broker broker;
    mqtttest::BrokerListeners listeners;
    listeners.plainPort = stationtest::freePort();
    if (!pki.ok() || !broker.start(pki, stationtest::freePort(), listeners))
        return 1;
    const int port = listeners.plainPort;
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1").arg(port);

    RunningService ten{quint16(stationtest::freePort())};
    RunningService one{quint16(stationtest::freePort())};
    if (!ten.listening || !one.listening)
        return 1;
    // Each service's broker client, connected; the first session of each sets it up.
    std::vector<std::unique_ptr<Session>> tenSessions;
    Session oneSession;
    bool ready = oneSession.open(one.port);
    for (int i = 0; i < 10; ++i) {
        tenSessions.push_back(std::make_unique<Session>());
        ready = ready && tenSessions.back()->open(ten.port);
    }
    for (auto [session, topic] : {std::pair<Session*, const char*>{&oneSession, "fan/one"},
                                  std::pair<Session*, const char*>{tenSessions.front().get(), "fan/ten"}}) {
        ready = ready && session->call("credentials", {{"broker", url}, {"clientId", QString::fromLatin1(topic)}}) &&
                session->call("connectToBroker", {{"broker", url}, {"pingIntervalInSeconds", 30}}) &&
                session->call("subscribeTopic", {{"broker", url}, {"topic", QString::fromLatin1(topic)}, {"qos", 0}});
    }
    mosquitto* subscriber = bareClient(port, true);
    mosquitto* publisher = bareClient(port, false);
    ready = ready && subscriber && publisher && mosquitto_subscribe(subscriber, nullptr, "bench/#", 0) == MOSQ_ERR_SUCCESS;
    // The bare subscriber gets a first message once its subscription holds.
    ready = ready && spinUntil([&] {
        mosquitto_publish(publisher, nullptr, "bench/warm", 1, "w", 0, false);
        QThread::msleep(10);
        return g_delivered > 0;
    });
    if (!ready) {
        std::printf("the service, its sessions or the bare clients are not ready\n");
        return 1;
    }

    const std::string payload(100, 'p');
    const QString data = QString::fromStdString(payload);
    Session& publishing = oneSession;
    // Each row takes turns with its baseline in batches, so a busy spell of the machine or of the
    // broker falls on both.
    const stationtest::AlternatedPair publish(
        "service_publish_to_delivery", "bare_publish_to_delivery",
        [&] {
            const int before = g_delivered;
            publishing.send("publishMessage",
                            {{"broker", url}, {"topic", "bench/service"}, {"data", data}, {"qos", 0}, {"retained", false}});
            const bool delivered = spinUntil([&] { return g_delivered > before; });
            return publishing.line().contains(QStringLiteral("result")) && delivered;
        },
        [&] {
            const int before = g_delivered;
            return mosquitto_publish(publisher, nullptr, "bench/bare", int(payload.size()), payload.data(), 0, false)
                       == MOSQ_ERR_SUCCESS
                   && spinUntil([&] { return g_delivered > before; });
        });

    // Each session's line is waited for in turn: all were sent at once, so the time is that of
    // the last one to arrive.
    const auto notified = [](Session& session) {
        return session.line(5000).value(QStringLiteral("method")) == QLatin1String("topicUpdated");
    };
    const stationtest::AlternatedPair fanOut(
        "fan_out_ten_sessions", "fan_out_one_session",
        [&] {
            bool ok = mosquitto_publish(publisher, nullptr, "fan/ten", 1, "x", 0, false) == MOSQ_ERR_SUCCESS;
            for (const std::unique_ptr<Session>& session : tenSessions)
                ok = ok && notified(*session);
            return ok;
        },
        [&] {
            return mosquitto_publish(publisher, nullptr, "fan/one", 1, "x", 0, false) == MOSQ_ERR_SUCCESS
                   && notified(oneSession);
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    const bool publishOk = publish.report("", 3.5);
    const bool fanOutOk = fanOut.report("overhead ", 3.0);
    for (mosquitto* client : {subscriber, publisher}) {
        mosquitto_disconnect(client);
        mosquitto_loop_stop(client, false);
        mosquitto_destroy(client);
    }
    return publishOk && fanOutOk ? 0 : 1;
}
