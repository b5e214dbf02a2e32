// The SECC reader's full read on a service start (its proxy made, twelve signals connected,
// fifteen properties read and stored) against fifteen bare QDBusInterface property reads of
// the same peer fake.

#include "readers/cSCCReader.h"
#include "store/cDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusInterface>

#include <benchmark/benchmark.h>

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");
const char* const kProperties[] = {"propPhaseSwitchInfo", "ChargeState", "propHMICurrentLimit",
                                   "propConsolidatedMaxCurrentLimit", "propChargingRestrictions",
                                   "propIsV2GPLCEnabled", "propHmiCurrentMinLimit", "propHmiCurrentMaxLimit",
                                   "json_ConnectedCarDetails", "propGridDefaultSettings",
                                   "propisGridSettingsToBeDisplayed", "propGridConfigurationSettings",
                                   "propGridSettingsEnabled", "propPVExcessMode", "propGridRegulation"};

cSCCReader* g_reader = nullptr;

void BM_Bare15Reads(benchmark::State& state)
{
    QDBusInterface scc(kScc, QStringLiteral("/"), kScc, station::connectPrivateBus(QStringLiteral("/")));
    for (auto _ : state) {
        for (const char* name : kProperties)
            benchmark::DoNotOptimize(scc.property(name));
    }
}

void BM_SccReaderFullRead(benchmark::State& state)
{
    for (auto _ : state) {
        g_reader->onDBUSSig_serviceStarted();
        // The proxy the next start replaces goes here, as it would in the reader's loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

BENCHMARK(BM_Bare15Reads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SccReaderFullRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    standin::StandinClient fakes({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    if (!fakes.start())
        return 1;
    cDatabase store(cDatabase::kHeartBeatIntervalMs, tReaderTable{});
    cSCCReader reader(&store);
    g_reader = &reader;

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return stationtest::reportRatio(times, "BM_SccReaderFullRead", "BM_Bare15Reads", 1.5) ? 0 : 1;
}
