// A property read through a generated proxy against a bare QDBusInterface reading the same
// property of the stand-in, measured in the same run. Prints the ratio (target 1.4).

#include "clients/syscontrol/CUpdateControllerDBusInterface.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusInterface>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QString kService = QStringLiteral("de.Velmora.systemController");
const QString kPath = QStringLiteral("/UpdateController");

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    standin::StandinClient sim;
    if (!sim.start()) {
        std::fprintf(stderr, "stand-in did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    CUpdateControllerDBusInterface proxy(kService, kPath, bus);
    QDBusInterface bare(kService, kPath, QStringLiteral("de.Velmora.sysCtrl.UpdateController"), bus);
    if (!proxy.isValid() || !bare.isValid() || proxy.updateState() != bare.property("updateState").toInt()) {
        std::fprintf(stderr, "the stand-in's update controller is not readable\n");
        return 1;
    }

    benchmark::RegisterBenchmark("bare_qdbusinterface_property", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bare.property("updateState").toInt());
    })->Unit(benchmark::kMicrosecond)->MinTime(stationtest::minTime(0.3))->UseRealTime();
    benchmark::RegisterBenchmark("generated_proxy_property", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(proxy.updateState());
    })->Unit(benchmark::kMicrosecond)->MinTime(stationtest::minTime(0.3))->UseRealTime();

    stationtest::BenchTimes times;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&times);
    return stationtest::reportRatio(times, "generated_proxy_property", "bare_qdbusinterface_property", 1.4) ? 0 : 1;
}
