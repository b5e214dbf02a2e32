// 10,000 QoS 0 publishes of 100 bytes through the broker client against the same loop on a
// bare libmosquitto handle, both connected to one local broker.
#include "MqttTestBed.h"

#include "mqtt/CMqttClient.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <mosquitto.h>

namespace {

constexpr int kMessages = 10000;
const std::string kPayload(100, 'p');
int g_port = 0;
CEM::CMqttClient* g_client = nullptr;
mosquitto* g_bare = nullptr;

void BM_BarePublish(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < kMessages; ++i)
            mosquitto_publish(g_bare, nullptr, "bench/bare", int(kPayload.size()), kPayload.data(), 0, false);
}

void BM_ClientPublish(benchmark::State& state)
{
    const CEM::MqttMessage message{"bench/client", kPayload, 0, false};
    for (auto _ : state)
        for (int i = 0; i < kMessages; ++i)
            g_client->publish(message);
}

BENCHMARK(BM_BarePublish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientPublish)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Measured as a station whose log level leaves out info lines (the library logs every
    // packet at info).
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    mqtttest::TestPki pki;
    mqtttest::Broker broker;
    mqtttest::BrokerListeners listeners;
    listeners.plainPort = stationtest::freePort();
    if (!pki.ok() || !broker.start(pki, stationtest::freePort(), listeners))
        return 1;
    g_port = listeners.plainPort;

    CEM::MqttConfigurationData settings;
    settings.server_url = QStringLiteral("127.0.0.1");
    settings.port = g_port;
    g_client = new CEM::CMqttClient(settings, CEM::MqttTlsSettings());
    if (g_client->connectBroker(30) != CEM::CMqttClient::ConnectBrokerResult::kSuccess)
        return 1;
    g_bare = mosquitto_new(nullptr, true, nullptr);
    if (mosquitto_connect(g_bare, "127.0.0.1", g_port, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(g_bare) != MOSQ_ERR_SUCCESS)
        return 1;

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    const bool met = stationtest::reportRatio(times, "BM_ClientPublish", "BM_BarePublish", 1.2);

    mosquitto_disconnect(g_bare);
    mosquitto_loop_stop(g_bare, false);
    mosquitto_destroy(g_bare);
    delete g_client;
    return met ? 0 : 1;
}
