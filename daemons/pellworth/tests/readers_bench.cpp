// The SECC reader's full read on a service start (its proxy made, twelve signals connected,
// fifteen properties read and stored) against fifteen bare QDBusInterface property reads of
// the same peer fake; the HEMS reader's rebuild of a paired list of 20 devices (one read of the
// connected device each, the list stored) against 20 bare reads of that property.

#include "readers/cCalderanReader.h"
#include "readers/cSCCReader.h"
#include "store/cDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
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
cCalderanReader* g_calderan = nullptr;
constexpr int kPairedDevices = 20;

QString pairedList()
{
    QStringList entries;
    for (int i = 0; i < kPairedDevices; ++i)
        entries << QStringLiteral(R"({"ski":"ski%1","id":"Ems%1"})").arg(i);
    return QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');
}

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

void BM_Bare20ConnectedDeviceReads(benchmark::State& state)
{
    const stationtest::BareRead read{QStringLiteral("de.tolvik.HEMS_Mgr"), QStringLiteral("/ShipController"),
                                     QStringLiteral("de.tolvik.HEMS_Mgr.ShipController"),
                                     QStringLiteral("json_connectedDevice")};
    stationtest::bareRoundTrips(state, station::connectPrivateBus(QStringLiteral("/")),
                                std::vector<stationtest::BareRead>(kPairedDevices, read));
}

void BM_HemsPairedListRebuild(benchmark::State& state)
{
    const QString list = pairedList();
    for (auto _ : state)
        g_calderan->onPairedDevicesListChanged(list);
}

BENCHMARK(BM_Bare15Reads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SccReaderFullRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare20ConnectedDeviceReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HemsPairedListRebuild)->Unit(benchmark::kMicrosecond);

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
    cCalderanReader calderan(&store);
    calderan.onDBUSSig_serviceStarted();
    g_calderan = &calderan;

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    const bool scc = stationtest::reportRatio(times, "BM_SccReaderFullRead", "BM_Bare15Reads", 1.5);
    const bool hems = stationtest::reportRatio(times, "BM_HemsPairedListRebuild", "BM_Bare20ConnectedDeviceReads", 1.5);
    return scc && hems ? 0 : 1;
}
