// The LTE reader's full read on `modem_initialized` (nine routines: eleven properties and the
// waited network-type call, each value stored) against the same eleven bare QDBusInterface
// property reads and one bare method call to the stand-in's connection manager.

#include "readers/cLteStatusReader.h"
#include "store/cDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusInterface>

#include <benchmark/benchmark.h>

namespace {

const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
const char* const kModemProperties[] = {"modem_operator_name", "modem_rssi", "modem_status", "modem_sim_imsi",
                                        "modem_imei", "modem_iccid", "ConnectionLteAutoNetworkConnectionsEnabled",
                                        "modem_selected_network_name", "modem_selected_network_type",
                                        "modem_apn_information"};

cLteStatusReader* g_reader = nullptr;

void BM_Bare11ReadsAndOneCall(benchmark::State& state)
{
    const QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    QDBusInterface config(kConnectionManager, QStringLiteral("/Config"), QStringLiteral("de.Velmora.ZURovu.ConfigSettings"),
                          bus);
    QDBusInterface modem(kConnectionManager, QStringLiteral("/NetworkStatus"),
                         QStringLiteral("de.Velmora.ZURovu.ModemNetStatus"), bus);
    for (auto _ : state) {
        benchmark::DoNotOptimize(config.property("modem_enabled"));
        for (const char* name : kModemProperties)
            benchmark::DoNotOptimize(modem.property(name));
        benchmark::DoNotOptimize(config.call(QStringLiteral("getModemNetworkType")));
    }
}

void BM_LteReaderFullRead(benchmark::State& state)
{
    for (auto _ : state)
        g_reader->onLteInit();
}

BENCHMARK(BM_Bare11ReadsAndOneCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LteReaderFullRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    standin::StandinClient outside;
    if (!outside.start())
        return 1;
    const QString modem = QStringLiteral("de.Velmora.ZURovu.ModemNetStatus");
    outside.storeProperty(modem, "modem_operator_name", QStringLiteral("Telekom.de"));
    outside.storeProperty(modem, "modem_rssi", 23);
    outside.storeProperty(modem, "modem_sim_imsi", QStringLiteral("262011234567890"));
    outside.storeProperty(modem, "modem_apn_information", QStringLiteral("{\"apnName\":\"web\"}"));
    cDatabase store(cDatabase::kHeartBeatIntervalMs, tReaderTable{});
    cLteStatusReader reader(&store);
    if (!reader.Init())
        return 1;
    g_reader = &reader;

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return stationtest::reportRatio(times, "BM_LteReaderFullRead", "BM_Bare11ReadsAndOneCall", 1.4) ? 0 : 1;
}
