// The RAM check's tick without a memtester run against the same work with bare calls: a read
// and parse of the same "/proc/meminfo" and the one trouble-code call every tick must make,
// sent as a bare D-Bus message without a reply to the same service; also the tick against
// the read alone, as an overhead row, since that call is most of a tick; the process and its
// peers on one core. Resident memory over 1,000 benchmark runs with the stand-in programs.

#include "MemoryStore.h"

#include "benchmarks/EMMCBenchmark.h"
#include "benchmarks/RamBenchmark.h"
#include "ram/MemtesterProcess.h"
#include "ram/RamWorker.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kMemInfo = "MemTotal:        1000000 kB\nMemFree:          600000 kB\nMemAvailable:     700000 kB\n"
                             "Buffers:           10000 kB\nCached:           100000 kB\nSwapCached:            0 kB\n";

// The same read and the same two numbers with plain C calls.
double bareFreeRam(const char* path)
{
    char text[4096];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    const ssize_t size = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    text[size > 0 ? size : 0] = '\0';
    unsigned long long total = 0;
    unsigned long long available = 0;
    if (const char* at = std::strstr(text, "MemTotal:"))
        total = std::strtoull(at + 9, nullptr, 10);
    if (const char* at = std::strstr(text, "MemAvailable:"))
        available = std::strtoull(at + 13, nullptr, 10);
    return total ? double(available) * 100.0 / double(total) : -1;
}

// The tick's trouble-code call as the bare library sends it: the same method, code and
// service, built anew each time as the proxy does, no reply wanted.
void bareTroubleCodeCall(const QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"),
                                                       QStringLiteral("de.tolvik.Faultwarden"),
                                                       QStringLiteral("SetDTCPassive"));
    call << RamWorker::kTroubleCode;
    bus.send(call);
}

void install(const char* name)
{
    const QString path = station::qpath(QStringLiteral("/usr/bin/") + name);
    QFile::copy(stationtest::builtProgram("platform/sim/benchstubs/bench-stub.sh"), path);
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

// This process, its threads and the processes it starts on the one core it runs on now: most
// of a tick is the wake-ups of the bus threads and daemons, whose cost over several cores
// changes with where each lands (half as much again from one run to the next); on one core it
// does not.
void pinToThisCore()
{
    stationtest::pinToCurrentCore();
}

} // namespace

int main(int argc, char** argv)
{
    pinToThisCore();
    QCoreApplication app(argc, argv);
    stationtest::Station& s = stationtest::station();
    s.root.writeFile(QStringLiteral("/proc/meminfo"), kMemInfo);
    s.root.writeFile(QStringLiteral("/proc/uptime"), "100.00 200.00\n");
    s.root.makeDir(QStringLiteral("/usr/bin"));
    s.root.makeDir(QStringLiteral("/media/statistic"));
    const QByteArray memInfoPath = QFile::encodeName(station::qpath(QStringLiteral("/proc/meminfo")));
    standin::StandinClient fakes({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    standin::StandinClient standin;
    if (!standin.start() || !fakes.start() || !fakes.setServiceRegistered(QStringLiteral("de.tolvik.Faultwarden"), true)) {
        std::printf("peers did not start\n");
        return 1;
    }

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    MemoryStore store;
    store.set(QStringLiteral("MemtesterInterval"), 0); // ticks without runs
    MemtesterProcess memtester;
    RamWorker ram(&store, &memtester, &bus);
    ram.onInitialize();
    stationtest::waitFor([&] { return ram.isIdle(); }, 5000);

    // The tick takes turns with each baseline, so a busy spell of the machine, or of the bus
    // daemon behind the sends, falls on both; twenty ticks a run, as one of tens of microseconds
    // is mostly the wake-ups of the bus threads, which come and go.
    constexpr int kTicks = 20;
    const auto tick = [&] {
        for (int i = 0; i < kTicks; ++i) {
            ram.runTest();
            QCoreApplication::processEvents();
        }
        return true;
    };
    const stationtest::AlternatedPair withCall("ram_tick", "bare_meminfo_and_trouble_code_call", tick, [&] {
        for (int i = 0; i < kTicks; ++i) {
            benchmark::DoNotOptimize(bareFreeRam(memInfoPath.constData()));
            bareTroubleCodeCall(bus);
            QCoreApplication::processEvents();
        }
        return true;
    });
    const stationtest::AlternatedPair readAlone("ram_tick", "bare_meminfo", tick, [&] {
        for (int i = 0; i < kTicks; ++i)
            benchmark::DoNotOptimize(bareFreeRam(memInfoPath.constData()));
        return true;
    });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

    // 1,000 measurements with the stand-in programs, half flash reads, half RAM runs.
    install("flash-bench");
    install("tinymembench");
    s.root.writeFile(QStringLiteral("/usr/bin/flash-bench.out"),
                     "{\"tests\": [{\"bandwidth_megabytes_per_second\": 12.5}]}\n");
    s.root.writeFile(QStringLiteral("/usr/bin/tinymembench.out"), "{\"tests\": [{\"speed_megabytes_per_second\": 900}]}\n");
    store.set(QStringLiteral("ReadBenchmarkInterval_EMMCBenchmark"), QStringLiteral("0"));
    store.set(QStringLiteral("BenchmarkInterval_RamBenchmark"), QStringLiteral("0"));
    EMMCBenchmark flash(&store, 0);
    RamBenchmark ramBench(&store, 0);
    auto measure = [&](int runs) {
        for (int i = 0; i < runs; ++i) {
            // waitForFinished delivers the finished signal, so the result is stored on return.
            if (i % 2 == 0) {
                flash.checkSchedule();
                flash.readProcess().waitForFinished(5000);
            } else {
                ramBench.checkSchedule();
                ramBench.process().waitForFinished(5000);
            }
            // And what was handed to deleteLater, as the daemon's loop deletes it: each start of
            // a process object hands over the notifiers of its last run (some 540 bytes), which
            // a loop never entered would keep.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    measure(50);
    const long before = stationtest::residentKiB(::getpid());
    measure(1000);
    const long after = stationtest::residentKiB(::getpid());
    // A leak of 100 bytes a run shows half as much again.
    constexpr long kAllowanceKiB = 64;
    const bool flat = after - before <= kAllowanceKiB;
    std::printf("resident memory over 1000 benchmark runs: %ld KiB -> %ld KiB (target within %ld KiB) %s\n", before,
                after, kAllowanceKiB, flat ? "met" : "missed");
    const bool stored = flash.lastReadBenchmarkValue() == 12.5 && ramBench.lastBenchmarkValue() == 900;

    stationtest::shutdownStation();
    // Every tick sends the trouble-code daemon the code's state (the check's rule), one message
    // that wants no reply: that send, not the RAM reading, is most of what the tick costs, so
    // the fair baseline sends it too, and the tick against the read alone is an overhead row.
    const bool tickOk = withCall.report("", 1.3);
    // The tick against the read alone, and beside it what its baseline leaves out: the tick's
    // time beyond the read is the call.
    const bool readOk = readAlone.report("overhead ", 6.5);
    std::printf("the read without the tick's trouble-code call: %.0f of the tick's %.0f ns are not the read\n",
                (readAlone.measuredSeconds() - readAlone.baselineSeconds()) * 1e9 / kTicks,
                readAlone.measuredSeconds() * 1e9 / kTicks);
    return tickOk && readOk && flat && stored ? 0 : 1;
}
