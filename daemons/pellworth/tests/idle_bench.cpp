// The idle daemon as the station starts it, on the private bus: its resident memory against a
// bare Qt Core + DBus process on the same bus (target 1.7x), each with what its resident set is
// made of, and whether the TLS library is mapped at idle.

#include "DltReader.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

bool mapsTls(pid_t pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libssl");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both programs' files cached first: their resident sets do not depend on the page cache.
    stationtest::cacheProgramFiles(
        {stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")).toStdString(),
         stationtest::builtProgram(QStringLiteral("daemons/pellworth/pellworth")).toStdString()});
    stationtest::station();
    // Its log as the log daemon passes it on (libdlt's own printed copy can lose a line's text
    // when threads log at once).
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/pellworth/pellworth")), QStringList{});
    stationtest::DaemonRunner bare(
        stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")));
    if (!dlt.start() || !daemon.start() || !bare.start() || !bare.waitForBusName(QStringLiteral("station.bench.Trivial"))) {
        std::fprintf(stderr, "a process did not start\n");
        return 1;
    }
    // Idle: once its readers have started and the HTTP side is set up.
    if (!stationtest::waitFor(
            [&] {
                dlt.readLines();
                return dlt.lines().filter(QStringLiteral("create Api Handler")).size() > 0;
            },
            15000)) {
        std::fprintf(stderr, "the daemon did not start: %s\n%s\n", qPrintable(daemon.output()),
                     qPrintable(dlt.lines().join(QLatin1Char('\n'))));
        return 1;
    }
    // Then settled: the resident set the same over a second.
    long settled = stationtest::residentKiB(daemon.pid());
    stationtest::waitFor(
        [&] {
            const long before = settled;
            stationtest::waitFor([] { return false; }, 1000);
            settled = stationtest::residentKiB(daemon.pid());
            return settled == before;
        },
        15000);
    const long daemonKiB = stationtest::residentKiB(daemon.pid());
    const long bareKiB = stationtest::residentKiB(bare.pid());
    const bool tls = mapsTls(daemon.pid());
    stationtest::printResidentParts("bare", bare.pid());
    stationtest::printResidentParts("pellworth", daemon.pid());
    std::printf("TLS library mapped at idle: %s\n", tls ? "yes" : "no");
    daemon.terminate(SIGTERM, 10000);
    bare.terminate(SIGTERM, 10000);
    const bool memoryOk = stationtest::reportRatioOf(
        "idle_daemon_rss", double(daemonKiB), "bare_qt_bus_process_rss", double(bareKiB), 1.7,
        "(" + std::to_string(daemonKiB) + " / " + std::to_string(bareKiB) + " KiB)");
    stationtest::shutdownStation();
    return memoryOk && !tls ? 0 : 1;
}
