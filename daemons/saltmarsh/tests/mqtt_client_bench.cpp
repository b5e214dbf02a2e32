// QoS 0 publishes of 100 bytes through the broker client against the same publishes on a bare
// libmosquitto handle, both connected to one local broker, the process and the broker on one
// core.
#include "MqttTestBed.h"

#include "mqtt/CMqttClient.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <mosquitto.h>

namespace {

const std::string kPayload(100, 'p');
int g_port = 0;
CEM::CMqttClient* g_client = nullptr;
mosquitto* g_bare = nullptr;

// The library's network thread and the broker work on behind each call, so the two sides take
// turns in short batches: run one after the other, the second met the first's backlog at the
// broker and came out up to twice as slow, whichever it was.
bool barePublish()
{
    return mosquitto_publish(g_bare, nullptr, "bench/bare", int(kPayload.size()), kPayload.data(), 0, false)
           == MOSQ_ERR_SUCCESS;
}

bool clientPublish()
{
    static const CEM::MqttMessage message{"bench/client", kPayload, 0, false};
    return g_client->publish(message) == CEM::CMqttClient::PublishResult::kSuccess;
}

// This process, the library's network threads and the broker on the one core it runs on now:
// each publish wakes the network thread and the broker, and over several cores what that costs
// changes with where each lands (a fifth from one run to the next); on one core it does not.
void pinToThisCore()
{
    stationtest::pinToCurrentCore();
}

} // namespace

int main(int argc, char** argv)
{
    pinToThisCore();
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

    const stationtest::AlternatedPair pair("BM_ClientPublish", "BM_BarePublish", clientPublish, barePublish);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    const bool met = pair.report("", 1.3);

    mosquitto_disconnect(g_bare);
    mosquitto_loop_stop(g_bare, false);
    mosquitto_destroy(g_bare);
    delete g_client;
    return met ? 0 : 1;
}
