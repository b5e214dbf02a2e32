// The idle daemon, registered at a strict CSMS: its resident memory against a bare Qt Core +
// DBus process on the same bus (target 1.6x), each with what its resident set is made of, and a
// property read of "de.velmora.OCPP2" through QtDBus against the same read of that process's
// trivial service, the two taking turns in short batches (target 1.3x).

#include "BootedStation.h"

#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

namespace {

long residentKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both programs' files cached first: their resident sets do not depend on the page cache.
    stationtest::cacheProgramFiles(
        {stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")).toStdString(),
         stationtest::builtProgram(QStringLiteral("daemons/tessark/Tessark")).toStdString()});
    boottest::BootedStation station(QStringLiteral("accept-60-bench"));
    stationtest::DaemonRunner bare(
        stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")));
    if (!station.startPeers() || !station.startDaemon()) {
        std::fprintf(stderr, "%s\n", qPrintable(station.error));
        return 1;
    }
    if (!bare.start() || !bare.waitForBusName(QStringLiteral("station.bench.Trivial"))) {
        std::fprintf(stderr, "the bare process did not start\n");
        return 1;
    }
    const bool registered = !station.csmsLine("BOOT ").isEmpty() && stationtest::waitFor([] {
        return boottest::busctlProperty("propIsOcppConnected") == QLatin1String("b true");
    }, 10000);
    if (!registered) {
        std::fprintf(stderr, "the daemon did not register at the CSMS\n");
        return 1;
    }

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    const std::vector<stationtest::BareRead> daemonRead{{QStringLiteral("de.velmora.OCPP2"), QStringLiteral("/"),
                                                         QStringLiteral("de.velmora.OCPP2"),
                                                         QStringLiteral("propIsOcppConnected")}};
    const std::vector<stationtest::BareRead> trivialRead{{QStringLiteral("station.bench.Trivial"),
                                                          QStringLiteral("/"), QStringLiteral("station.bench.Trivial"),
                                                          QStringLiteral("propValue")}};
    // Round trips swing with the bus daemon's scheduling: the two reads take turns in short batches.
    const stationtest::AlternatedPair reads("ocpp2_property_read", "trivial_property_read",
                                            [&] { return stationtest::bareReadsOnce(bus, daemonRead); },
                                            [&] { return stationtest::bareReadsOnce(bus, trivialRead); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

    // Idle and registered: measured after the reads, once the start-up work is over.
    const long daemonKiB = residentKiB(station.daemon->pid());
    const long bareKiB = residentKiB(bare.pid());
    stationtest::printResidentParts("bare", bare.pid());
    stationtest::printResidentParts("Tessark", station.daemon->pid());
    station.daemon->terminate(SIGTERM, 10000);
    bare.terminate(SIGTERM, 10000);

    const bool readOk = reads.report("", 1.3);
    const bool memoryOk = stationtest::reportRatioOf(
        "idle_registered_daemon_rss", double(daemonKiB), "bare_qt_bus_process_rss", double(bareKiB), 1.6,
        "(" + std::to_string(daemonKiB) + " / " + std::to_string(bareKiB) + " KiB)");
    stationtest::shutdownStation();
    return readOk && memoryOk ? 0 : 1;
}
