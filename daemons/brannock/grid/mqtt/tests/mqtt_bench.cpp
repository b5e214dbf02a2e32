// An update request from the provider backend to its update acknowledgement, through the
// service simulator and mosquitto over TLS, against the baseline of the same backend's npm
// mqtt echo round trip through the same broker.

#include "GridFixture.h"
#include "MqttTestBed.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Rig
{
    mqtttest::TestPki pki;
    mqtttest::Broker broker;
    mqtttest::ServiceSim sim;
    mqtttest::Backend backend;
    gridtest::GridStation station;
    bool ok = false;
};
Rig* rig = nullptr;

// Runs Qt events (the station's sockets, the backend's output) until the condition holds;
// woken by the events themselves, so the measurement has no polling step.
bool until(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer guard;
    guard.start(timeoutMs);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Seconds of one echo round trip; negative when the echo did not come.
double echoRoundTrip()
{
    const size_t seen = rig->backend.on("bench/pong").size();
    const auto start = Clock::now();
    rig->backend.ping(QStringLiteral("ping"));
    if (!until([&] { return rig->backend.on("bench/pong").size() > seen; }))
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of one update to its acknowledgement; negative when either did not come.
double updateToAck(QJsonObject& update)
{
    const QString base = gridtest::kBase;
    const size_t acks = rig->backend.on(base + "/update/ack/v1").size();
    const size_t settings = rig->backend.on(base + "/v1").size();
    const int stored = rig->station.revision().toInt();
    update["Revision"] = stored + 1;
    const auto start = Clock::now();
    rig->backend.publish(base + "/update/v1", QJsonDocument(update).toJson(QJsonDocument::Compact));
    if (!until([&] { return rig->backend.on(base + "/update/ack/v1").size() > acks; }))
        return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The announcement that follows is acknowledged (raising the revision once more) before
    // the next update: the queue is free again.
    if (!until([&] {
            return rig->backend.on(base + "/v1").size() > settings && rig->station.revision().toInt() == stored + 2
                   && rig->station.client->queued() == 0;
        }))
        return -1;
    return seconds;
}

// Each iteration is a pair: one update and one echo, which of them first alternating, so that
// a busy spell of the broker, the node backend or the machine falls on both. The row's figure
// is the median of the pairs' ratios.
constexpr int kPairs = 151;
std::vector<double> g_ratios;
double g_echoSeconds = 0;
long g_echoRuns = 0;

void BM_UpdateToAck(benchmark::State& state)
{
    QJsonObject update = gridtest::object(rig->station.manager->settings().SerializeToMQTTString());
    update["CorrelationId"] = gridtest::kId;
    g_ratios.clear();
    for (auto _ : state) {
        const bool echoFirst = g_ratios.size() % 2 == 1;
        double echo = echoFirst ? echoRoundTrip() : 0;
        const double seconds = updateToAck(update);
        if (!echoFirst)
            echo = echoRoundTrip();
        if (seconds <= 0 || echo <= 0) {
            state.SkipWithError(seconds <= 0 ? "no update acknowledgement" : "no echo");
            g_ratios.clear();
            break;
        }
        state.SetIterationTime(seconds);
        g_echoSeconds += echo;
        ++g_echoRuns;
        g_ratios.push_back(seconds / echo);
    }
}

BENCHMARK(BM_UpdateToAck)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(kPairs);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool setUp(Rig& r)
{
    const int brokerPort = stationtest::freePort();
    const int servicePort = stationtest::freePort();
    if (!r.pki.ok() || !r.broker.start(r.pki, brokerPort)
        || !r.sim.start({"--listen", QStringLiteral("127.0.0.1:%1").arg(servicePort)})
        || !r.backend.start(r.pki, brokerPort) || !r.station.build(mqtttest::brokerFeature(r.pki, brokerPort)))
        return false;
    r.backend.autoAck(QStringLiteral("Accepted"));
    r.station.client->setServiceUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(servicePort));
    r.station.db.setKoramId("AB.12.C");
    r.station.client->setupMQTT();
    // Up once the first announcement was acknowledged.
    return until([&] { return r.station.revision() == "5" && r.station.client->queued() == 0; }, 10000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::stationWithoutBus();
    benchmark::Initialize(&argc, argv);
    rig = new Rig;
    if (!setUp(*rig)) {
        std::fprintf(stderr, "grid MQTT benchmark: the station did not come up\n%s\n", qPrintable(rig->sim.output()));
        return 1;
    }
    stationtest::registerMeanBaseline("BM_EchoRoundTrip", g_echoSeconds, g_echoRuns);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool met = stationtest::reportRatioOf("BM_UpdateToAck", median(g_ratios), "BM_EchoRoundTrip", 1.0, 2.7,
                                                "median of " + std::to_string(g_ratios.size()) + " alternated pairs");
    rig->station.tearDown();
    delete rig;
    stationtest::shutdownStation();
    return met ? 0 : 1;
}
