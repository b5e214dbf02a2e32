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

#include <chrono>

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

void BM_EchoRoundTrip(benchmark::State& state)
{
    size_t seen = rig->backend.on("bench/pong").size();
    for (auto _ : state) {
        const auto start = Clock::now();
        rig->backend.ping(QStringLiteral("ping"));
        if (!until([&] { return rig->backend.on("bench/pong").size() > seen; })) {
            state.SkipWithError("no echo");
            break;
        }
        ++seen;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_UpdateToAck(benchmark::State& state)
{
    const QString base = gridtest::kBase;
    QJsonObject update = gridtest::object(rig->station.manager->settings().SerializeToMQTTString());
    update["CorrelationId"] = gridtest::kId;
    for (auto _ : state) {
        const size_t acks = rig->backend.on(base + "/update/ack/v1").size();
        const size_t settings = rig->backend.on(base + "/v1").size();
        const int stored = rig->station.revision().toInt();
        update["Revision"] = stored + 1;
        const auto start = Clock::now();
        rig->backend.publish(base + "/update/v1", QJsonDocument(update).toJson(QJsonDocument::Compact));
        if (!until([&] { return rig->backend.on(base + "/update/ack/v1").size() > acks; })) {
            state.SkipWithError("no update acknowledgement");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The announcement that follows is acknowledged (raising the revision once more)
        // before the next update: the queue is free again.
        if (!until([&] {
                return rig->backend.on(base + "/v1").size() > settings
                       && rig->station.revision().toInt() == stored + 2 && rig->station.client->queued() == 0;
            })) {
            state.SkipWithError("announcement not acknowledged");
            break;
        }
    }
}

BENCHMARK(BM_EchoRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_UpdateToAck)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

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
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool met = stationtest::reportRatio(times, "BM_UpdateToAck/iterations:200/manual_time",
                                              "BM_EchoRoundTrip/iterations:200/manual_time", 3.4);
    rig->station.tearDown();
    delete rig;
    stationtest::shutdownStation();
    return met ? 0 : 1;
}
