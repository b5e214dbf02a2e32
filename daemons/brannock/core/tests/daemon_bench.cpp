// The whole SECC daemon against a bare Qt Core + DBus process on the same bus: idle resident
// memory (target 1.7x, with what each resident set is made of), the resident set and the heap
// in use of the process program over the last 1,000 of 4,100 plug cycles, past the peak of the
// queued store changes (target below 1 % each, with the parts that grew), and the time from SIGTERM to the end of the process (target 3 s).

#include "DriverFixture.h"

#include "stationtest/Process.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/VaultKeeper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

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

// Runs one command in the process program and waits for its answer, printed after `from`.
bool driverCommand(stationtest::DaemonRunner& driver, const QString& text, const QString& answer, int from,
                   int timeoutMs)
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
    // A driver that has ended answers nothing more: no wait for the rest of the bound.
    return stationtest::waitFor([&] { return driver.output().indexOf(answer, from) >= 0 || !driver.isRunning(); }, timeoutMs)
           && driver.output().indexOf(answer, from) >= 0;
}

// How many processes the kernel's OOM killer has ended since boot (/proc/vmstat), -1 unread.
long oomKills()
{
    QFile vmstat(QStringLiteral("/proc/vmstat"));
    if (!vmstat.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : vmstat.readAll().split('\n'))
        if (line.startsWith("oom_kill "))
            return line.mid(9).toLong();
    return -1;
}

// Seconds from SIGTERM until the child has ended, looked at every 100 us (a look every 5 ms,
// as a runner's stop makes, would round a stop of some milliseconds to its steps); the child is
// left unreaped for its runner. Below 0 when it did not end within 10 s.
double secondsToEnd(pid_t pid)
{
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    for (;;) {
        siginfo_t info{};
        const bool ended =
            ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (ended)
            return seconds;
        if (seconds > 10)
            return -1;
        ::usleep(100);
    }
}

void report(const char* name, double value, double target, const char* unit)
{
    std::printf("%s = %.3f%s (target %.2f%s) %s\n", name, value, unit, target, unit, value <= target ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both programs' files cached first: their resident sets do not depend on the page cache.
    stationtest::cacheProgramFiles(
        {stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")).toStdString(),
         stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")).toStdString()});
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
    const double stopSeconds = secondsToEnd(daemon.pid());
    const int exit = daemon.terminate(SIGTERM, 10000);
    bare.terminate(SIGTERM, 10000);

    stationtest::DaemonRunner driver(stationtest::builtProgram(QStringLiteral("daemons/brannock/core/tests/Brannock")),
                                     {"-i", "eth1"});
    // Without glibc's per-thread caches: the heap in use counts a chunk parked in a thread's
    // cache as used, and with 22 threads freeing each other's chunks the caches fill size class
    // by size class over tens of thousands of cycles (0.5 to 1 % of the heap per 1,000 cycles
    // at 3,100), which would hide a leak of that size. And in one arena: each arena glibc adds
    // for a thread that allocates while the others' are taken keeps free room of its own after
    // a trim, so on a loaded machine the resident set grew 500-600 KiB per 1,000 cycles in the
    // arenas with the heap in use still to the KiB (the heap in use counts every arena); in one
    // arena it did not grow from 3,100 to 4,100 cycles.
    driver.addEnvironment(QStringLiteral("GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1"));
    // Plug cycles in bursts of 100, 2,000, 1,000 and 1,000, each read once every thread has run
    // what the burst queued to it and the heap has settled (the driver waits for both). Without a
    // modem the V2G thread spends its attempts in the 30 s wait after a failed SLAC start and takes
    // its queue only between them: a burst piles up there every store change it makes, and the
    // thread's event list keeps the room of its longest pile. The 2,000 cycles set that peak and
    // no shorter burst passes it; the next 1,000 settle. The driver gives the arenas' free pages
    // back before each reading: the heap's free pages stay with the largest pile the thread's
    // waits let through, which is not always the 2,000 cycles' on a loaded machine (the resident
    // set then grew 4 % past the peak's, with the heap in use still). From 3,100 to 4,100 cycles
    // the heap in use and the resident set stand still, unless something leaks.
    struct Reading
    {
        long rssKiB = 0;
        long heap = 0;
        std::vector<stationtest::ResidentPart> parts;
    };
    Reading before, peak, settled, after;
    const auto burst = [&](int count, int timeoutMs, Reading& reading) {
        const int from = driver.output().size();
        if (!driverCommand(driver, QStringLiteral("cycles %1").arg(count), QStringLiteral("cycles done %1 ").arg(count),
                           from, timeoutMs))
            return false;
        reading.rssKiB = stationtest::residentKiB(driver.pid());
        reading.parts = stationtest::residentParts(driver.pid());
        const QRegularExpression line(QStringLiteral("cycles done %1 heap (\\d+) after (-?\\d+) ms of queued work, "
                                                     "steady (\\d+) ms after, cycles (\\d+) ms")
                                          .arg(count));
        const QRegularExpressionMatch match = line.match(driver.output(), from);
        std::printf("%d cycles in %s ms; the threads ran their queues %s ms after, the heap last changed %s ms after "
                    "that\n",
                    count, qPrintable(match.captured(4)), qPrintable(match.captured(2)), qPrintable(match.captured(3)));
        reading.heap = match.captured(2).toLong() >= 0 ? match.captured(1).toLong() : 0;
        return reading.heap > 0;
    };
    const long oomBefore = oomKills();
    const bool driverReady =
        driver.start() && stationtest::waitFor([&] { return driver.output().contains("ready") || !driver.isRunning(); }, 15000)
        && driver.output().contains("ready");
    int bursts = 0;
    if (driverReady && burst(100, 240000, before) && ++bursts && burst(2000, 600000, peak) && ++bursts
        && burst(1000, 600000, settled) && ++bursts && burst(1000, 600000, after))
        ++bursts;
    // Without all four readings there is no memory row: why, before the driver is stopped.
    if (bursts < 4) {
        static const char* const readings[] = {"after 100 cycles", "after 2,100", "after 3,100", "after 4,100"};
        const QString end = driver.unexpectedEnd(15);
        std::printf("no plug-cycle memory rows: %d of 4 readings taken, missing from the one %s on; the driver %s\n", bursts,
                    readings[bursts],
                    !end.isEmpty()       ? "ended first:"
                    : !driverReady       ? "did not get ready within 15 s"
                    : driver.isRunning() ? "still runs (its burst did not end in time, or its line did not read)"
                                         : "had ended");
        if (!end.isEmpty())
            std::printf("%s\n", qPrintable(end));
        const long oom = oomKills();
        if (oomBefore >= 0 && oom >= 0)
            std::printf("the kernel's OOM killer ended %ld processes meanwhile (/proc/vmstat oom_kill)\n", oom - oomBefore);
    }
    driver.terminate(SIGTERM, 10000);
    vault->terminate(SIGTERM, 10000);

    std::printf("idle daemon %ld KiB, bare Qt bus process %ld KiB; plug cycles %ld KiB -> %ld KiB after 2,100 -> %ld "
                "KiB after 3,100 -> %ld KiB after 4,100, heap in use %ld KiB -> %ld KiB -> %ld KiB -> %ld KiB\n",
                daemonKiB, bareKiB, before.rssKiB, peak.rssKiB, settled.rssKiB, after.rssKiB, before.heap / 1024,
                peak.heap / 1024, settled.heap / 1024, after.heap / 1024);
    std::printf("plug cycles, 100 to 2,100 (up to the peak of the queued changes):\n");
    printGrowth(before.parts, peak.parts);
    std::printf("plug cycles, 2,100 to 3,100:\n");
    printGrowth(peak.parts, settled.parts);
    std::printf("plug cycles, 3,100 to 4,100:\n");
    printGrowth(settled.parts, after.parts);
    const bool read = daemonKiB > 0 && bareKiB > 0 && before.heap > 0 && peak.heap > 0 && settled.heap > 0
                      && after.heap > 0 && before.rssKiB > 0 && peak.rssKiB > 0 && settled.rssKiB > 0
                      && after.rssKiB > 0;
    if (read) {
        report("idle_daemon_rss / bare_qt_bus_process_rss", double(daemonKiB) / double(bareKiB), 1.7, "");
        report("rss_after_4100_plug_cycles / rss_after_3100 (overhead, past the peak of the queued changes)",
               double(after.rssKiB) / double(settled.rssKiB), 1.01, "");
        report("heap_in_use_after_4100_plug_cycles / heap_in_use_after_3100 (overhead, past the peak of the queued "
               "changes)",
               double(after.heap) / double(settled.heap), 1.01, "");
    }
    // Its figure (some 5-9 ms) swings too much for a ratio: the target is the bound of a stop.
    report("sigterm_to_exit (bound: a stop well within the 5 s the local run waits before SIGKILL)", stopSeconds * 1000,
           3000, " ms");
    stationtest::shutdownStation();
    return read && exit == 0 ? 0 : 1;
}
