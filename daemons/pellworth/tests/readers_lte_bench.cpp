// The LTE reader's full read on `modem_initialized` (nine routines: eleven properties and the
// waited network-type call, each value stored) against the same eleven bare QDBusInterface
// property reads and one bare method call to the stand-in's connection manager, the two taking
// turns.

#include "readers/cLteStatusReader.h"
#include "store/cDatabase.h"

#include "stationtest/TakingTurns.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusMessage>

#include <benchmark/benchmark.h>

namespace {

const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
const char* const kModemProperties[] = {"modem_operator_name", "modem_rssi", "modem_status", "modem_sim_imsi",
                                        "modem_imei", "modem_iccid", "ConnectionLteAutoNetworkConnectionsEnabled",
                                        "modem_selected_network_name", "modem_selected_network_type",
                                        "modem_apn_information"};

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

    const QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    QDBusInterface config(kConnectionManager, QStringLiteral("/Config"), QStringLiteral("de.Velmora.ZURovu.ConfigSettings"),
                          bus);
    QDBusInterface modemStatus(kConnectionManager, QStringLiteral("/NetworkStatus"),
                         QStringLiteral("de.Velmora.ZURovu.ModemNetStatus"), bus);
    // The two take turns, one run of each a pair, so a busy spell of the machine or of the bus
    // daemon falls on both.
    const stationtest::TakingTurns read(
        "BM_LteReaderFullRead", "BM_Bare11ReadsAndOneCall", 61,
        [&reader] { return stationtest::secondsOf([&reader] { reader.onLteInit(); }); },
        [&] {
            bool ok = true;
            const double seconds = stationtest::secondsOf([&] {
                ok = config.property("modem_enabled").isValid();
                for (const char* name : kModemProperties)
                    ok = modemStatus.property(name).isValid() && ok;
                ok = config.call(QStringLiteral("getModemNetworkType")).type() == QDBusMessage::ReplyMessage && ok;
            });
            return ok ? seconds : -1.0;
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return read.report(1.3) ? 0 : 1;
}
