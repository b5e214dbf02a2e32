// A RUNNING pass of the patrol (open, read EXT_CSD, enable BKOPS, close) against the fake
// eMMC, against a bare open and close of a plain file; resident memory over 10,000 passes and
// over 10,000 temperature judgements.

#include "MemoryStore.h"

#include "patrol/MmcDevice.h"
#include "temperature/TemperatureWorker.h"

#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// A leak of 20 bytes a run shows half as much again over 10,000 runs.
constexpr long kAllowanceKiB = 128;

bool reportFlat(const char* what, long before, long after)
{
    const bool met = after - before <= kAllowanceKiB;
    std::printf("resident memory over %s: %ld KiB -> %ld KiB (target within %ld KiB) %s\n", what, before, after,
                kAllowanceKiB, met ? "met" : "missed");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::Station& s = stationtest::stationWithoutBus();
    s.root.writeFile(QStringLiteral("/dev/mmcblk2"), "bkops=1\n");
    s.root.writeFile(QStringLiteral("/etc/plain"), "plain\n");
    s.root.writeFile(QStringLiteral("/sys/class/thermal/thermal_zone0/temp"), "61000\n");
    const QByteArray deviceName = QFile::encodeName(station::qpath(QStringLiteral("/dev/mmcblk2")));
    const char* device = deviceName.constData();
    const QByteArray plain = QFile::encodeName(station::qpath(QStringLiteral("/etc/plain")));

    // Runs of a few microseconds: the pass takes turns with its baseline in batches, so a busy
    // spell of the machine falls on both.
    const stationtest::AlternatedPair pass(
        "running_pass", "bare_open_close", [device] { return vigilon::triggerBkops(device) == 0; },
        [&plain] {
            const int fd = ::open(plain.constData(), O_RDWR | O_CLOEXEC);
            benchmark::DoNotOptimize(fd);
            return ::close(fd) == 0;
        });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

    for (int i = 0; i < 1000; ++i)
        vigilon::triggerBkops(device);
    long before = stationtest::residentKiB(::getpid());
    for (int i = 0; i < 10000; ++i)
        vigilon::triggerBkops(device);
    const bool passesFlat = reportFlat("10000 patrol passes", before, stationtest::residentKiB(::getpid()));

    MemoryStore store;
    TemperatureWorker worker(QStringLiteral("Temp_CPU"), &store, nullptr);
    // Normal, warning, error and unreadable readings in turn, a hundred of each.
    const char* zones[] = {"61000\n", "70000\n", "50000\n", "\n"};
    const auto judgements = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (i % 100 == 0)
                s.root.writeFile(QStringLiteral("/sys/class/thermal/thermal_zone0/temp"), zones[(i / 100) % 4]);
            worker.checkTemperature();
            if (i % 1000 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    };
    // A first round of every kind of reading: the first of the kinds that log set up what their
    // lines need (some 700 KiB), and the heap takes some thousand rounds to settle.
    judgements(10000);
    before = stationtest::residentKiB(::getpid());
    judgements(10000);
    const bool judgementsFlat = reportFlat("10000 temperature judgements", before, stationtest::residentKiB(::getpid()));

    stationtest::shutdownStation();
    const bool passOk = pass.report("", 2.0);
    return passOk && passesFlat && judgementsFlat ? 0 : 1;
}
