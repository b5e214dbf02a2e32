// The whole SECC daemon against a bare Qt Core + DBus process on the same bus: idle resident
// memory (target 1.5x, with what each resident set is made of), resident memory growth over 1,000 plug cycles of the process
// program (target below 1 %), whether it goes on from 1,000 to 3,000 cycles (with the heap in use
// and the parts that grew), and the time from SIGTERM to the end of the process (target 3 s).

#include "DriverFixture.h"

#include "stationtest/Process.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/VaultKeeper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>

namespace {

// Prints each part of the resident set that grew between two readings by at least 8 KiB.
void printGrowth(const std::vector<stationtest::ResidentPart>& before, const std::vector<stationtest::ResidentPart>& after)
{
    for (const stationtest::ResidentPart& part : after) {
        long was = 0;
        for (const stationtest::ResidentPart& earlier : before)
            was = earlier.name == part.name ? earlier.kiB : was;
        if (part.kiB - was >= 8)
            std::printf("  grew: %-24s %6ld KiB -> %6ld KiB\n", part.name.c_str(), was, part.kiB);
    }
}

stationtest::DaemonRunner* started(stationtest::DaemonRunner* runner, const QString& name)
{
    return runner->start() && runner->waitForBusName(name, 15000) ? runner : nullptr;
}

// Runs one command in the process program and waits for its answer.
bool driverCommand(stationtest::DaemonRunner& driver, const QString& text, const QString& answer, int timeoutMs)
{
    static int number = 0;
    const QString folder = scratch(QStringLiteral("/tmp/brannock-commands"));
    QDir().mkpath(folder);
    QFile file(scratch(QStringLiteral("/tmp/brannock-command")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    file.close();
    if (!file.rename(folder + QStringLiteral("/b%1").arg(++number, 4, 10, QLatin1Char('0'))))
        return false;
    return stationtest::waitFor([&] { return driver.output().contains(answer); }, timeoutMs);
}

void report(const char* name, double value, double target, const char* unit)
{
    std::printf("%s = %.3f%s (target %.2f%s) %s\n", name, value, unit, target, unit, value <= target ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDir().mkpath(scratch(QStringLiteral("/tmp")));
    const auto vault = stationtest::vaultKeeper();
    stationtest::DaemonRunner bare(
        stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")));
    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")),
                                     {"-i", "eth1"});
    if (!started(vault.get(), kPmng) || !started(&bare, QStringLiteral("station.bench.Trivial"))
        || !started(&daemon, kService)) {
        std::fprintf(stderr, "the daemons did not start\n");
        return 1;
    }
    // Idle: every reader has set up and the service name is owned.
    const long daemonKiB = stationtest::residentKiB(daemon.pid());
    const long bareKiB = stationtest::residentKiB(bare.pid());
    stationtest::printResidentParts("bare", bare.pid());
    stationtest::printResidentParts("Brannock", daemon.pid());
    QElapsedTimer clock;
    clock.start();
    const int exit = daemon.terminate(SIGTERM, 10000);
    const double stopMs = double(clock.elapsed());
    bare.terminate(SIGTERM, 10000);

    stationtest::DaemonRunner driver(stationtest::builtProgram(QStringLiteral("daemons/brannock/core/tests/Brannock")),
                                     {"-i", "eth1"});
    // Resident set and heap in use after 100 cycles (before), 1,100 and 3,100, each read once the
    // work a burst leaves behind is over (the driver waits for it): a leak goes on growing with
    // the cycles; pages the allocator keeps after a peak (the store's change signals queued to
    // the worker threads faster than they run) grow the resident set up to that peak.
    long beforeKiB = 0;
    long afterKiB = 0;
    long after3000KiB = 0;
    long heapAfter1000 = 0;
    long heapAfter3000 = 0;
    std::vector<stationtest::ResidentPart> partsBefore, parts1000, parts3000;
    const auto heapAfter = [&](int count) {
        const QRegularExpression line(QStringLiteral("cycles done %1 heap (\\d+) after (\\d+) ms").arg(count));
        const QRegularExpressionMatch match = line.match(driver.output());
        std::printf("%d cycles: the heap in use last changed %s ms after the last\n", count, qPrintable(match.captured(2)));
        return match.captured(1).toLong();
    };
    if (driver.start() && stationtest::waitFor([&] { return driver.output().contains("ready"); }, 15000)
        && driverCommand(driver, QStringLiteral("cycles 100"), QStringLiteral("cycles done 100 "), 60000)) {
        beforeKiB = stationtest::residentKiB(driver.pid());
        partsBefore = stationtest::residentParts(driver.pid());
        if (driverCommand(driver, QStringLiteral("cycles 1000"), QStringLiteral("cycles done 1000 "), 300000)) {
            afterKiB = stationtest::residentKiB(driver.pid());
            parts1000 = stationtest::residentParts(driver.pid());
            heapAfter1000 = heapAfter(1000);
        }
        if (afterKiB > 0
            && driverCommand(driver, QStringLiteral("cycles 2000"), QStringLiteral("cycles done 2000 "), 600000)) {
            after3000KiB = stationtest::residentKiB(driver.pid());
            parts3000 = stationtest::residentParts(driver.pid());
            heapAfter3000 = heapAfter(2000);
        }
    }
    driver.terminate(SIGTERM, 10000);
    vault->terminate(SIGTERM, 10000);

    std::printf("idle daemon %ld KiB, bare Qt bus process %ld KiB; plug cycles %ld KiB -> %ld KiB after 1,000 -> %ld "
                "KiB after 3,000, heap in use %ld KiB after 1,000 -> %ld KiB after 3,000\n",
                daemonKiB, bareKiB, beforeKiB, afterKiB, after3000KiB, heapAfter1000 / 1024, heapAfter3000 / 1024);
    std::printf("plug cycles, 100 to 1,100:\n");
    printGrowth(partsBefore, parts1000);
    std::printf("plug cycles, 1,100 to 3,100:\n");
    printGrowth(parts1000, parts3000);
    const bool read = daemonKiB > 0 && bareKiB > 0 && beforeKiB > 0 && afterKiB > 0 && after3000KiB > 0
                      && heapAfter1000 > 0 && heapAfter3000 > 0;
    if (read) {
        report("idle_daemon_rss / bare_qt_bus_process_rss", double(daemonKiB) / double(bareKiB), 1.5, "");
        report("rss_after_1000_plug_cycles / rss_before", double(afterKiB) / double(beforeKiB), 1.01, "");
        report("rss_after_3000_plug_cycles / rss_after_1000 (overhead)", double(after3000KiB) / double(afterKiB), 1.01,
               "");
    }
    report("sigterm_to_exit", stopMs / 1000.0, 3.0, " s");
    stationtest::shutdownStation();
    return read && exit == 0 ? 0 : 1;
}
