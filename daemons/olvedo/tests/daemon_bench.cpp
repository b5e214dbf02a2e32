// The idle daemon, registered at a strict CSMS: its resident memory against a bare Qt Core +
// DBus + Network process with one bus connection (target 1.5x), and a read of
// propIsChargingAllowed through QtDBus against the same read of that process's trivial
// service, the two taking turns in short batches (target 1.3x).

#include "OlvedoStation.h"

#include "stationtest/BareReads.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both programs' files cached first: their resident sets do not depend on the page cache.
    stationtest::cacheProgramFiles(
        {stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")).toStdString(),
         stationtest::builtProgram(QStringLiteral("daemons/olvedo/Olvedo")).toStdString()});
    olvtest::Neighbours& n = olvtest::Neighbours::get();
    const QString id = QStringLiteral("accept-60-bench");
    if (!n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), id, -1, QStringLiteral("1.6"), id,
                       QStringLiteral("first-pass"))) {
        std::fprintf(stderr, "the stand-in refused the settings\n");
        return 1;
    }
    auto daemon = olvtest::startOlvedo();
    stationtest::DaemonRunner bare(
        stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")));
    if (!daemon->waitForBusName(olvtest::kService, 15000) || !bare.start()
        || !bare.waitForBusName(QStringLiteral("station.bench.Trivial"))) {
        std::fprintf(stderr, "the daemon or the bare process did not start\n");
        return 1;
    }
    if (n.csms.waitForLine(id + QStringLiteral(" "), 15000).isEmpty()
        || !stationtest::waitFor([] { return olvtest::property("propIsOcppConnected") == QLatin1String("b true"); },
                                 10000)) {
        std::fprintf(stderr, "the daemon did not register at the CSMS\n");
        return 1;
    }

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    const std::vector<stationtest::BareRead> daemonRead{
        {olvtest::kService, QStringLiteral("/"), olvtest::kService, QStringLiteral("propIsChargingAllowed")}};
    const std::vector<stationtest::BareRead> trivialRead{{QStringLiteral("station.bench.Trivial"), QStringLiteral("/"),
                                                          QStringLiteral("station.bench.Trivial"),
                                                          QStringLiteral("propValue")}};
    // Round trips swing with the bus daemon's scheduling: the two reads take turns in short batches.
    const stationtest::AlternatedPair reads("ocpp16_property_read", "trivial_property_read",
                                            [&] { return stationtest::bareReadsOnce(bus, daemonRead); },
                                            [&] { return stationtest::bareReadsOnce(bus, trivialRead); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

    // Idle and registered: measured after the reads, once the start-up work is over.
    const long daemonKiB = stationtest::residentKiB(daemon->pid());
    const long bareKiB = stationtest::residentKiB(bare.pid());
    daemon->terminate(SIGTERM, 10000);
    bare.terminate(SIGTERM, 10000);

    const bool readOk = reads.report("", 1.3);
    bool memoryOk = false;
    if (daemonKiB > 0 && bareKiB > 0) {
        const double ratio = double(daemonKiB) / double(bareKiB);
        std::printf("idle_registered_daemon_rss / bare_qt_bus_process_rss = %.3f (%ld KiB / %ld KiB, target 1.50) %s\n",
                    ratio, daemonKiB, bareKiB, ratio <= 1.5 ? "met" : "missed");
        memoryOk = true;
    } else {
        std::printf("idle_registered_daemon_rss / bare_qt_bus_process_rss: no reading (target 1.50) missed\n");
    }
    stationtest::shutdownStation();
    return readOk && memoryOk ? 0 : 1;
}
