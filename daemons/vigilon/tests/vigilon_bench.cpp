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

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool reportFlat(const char* what, long before, long after)
{
    const bool met = after - before <= 1024;
    std::printf("resident memory over %s: %ld KiB -> %ld KiB (target within 1024 KiB) %s\n", what, before, after,
                met ? "met" : "missed");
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

    benchmark::RegisterBenchmark("bare_open_close", [&](benchmark::State& state) {
        for (auto _ : state) {
            const int fd = ::open(plain.constData(), O_RDWR | O_CLOEXEC);
            benchmark::DoNotOptimize(fd);
            ::close(fd);
        }
    });
    benchmark::RegisterBenchmark("running_pass", [&](benchmark::State& state) {
        for (auto _ : state)
            if (vigilon::triggerBkops(device) != 0)
                state.SkipWithError("trigger failed");
    });

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();

    for (int i = 0; i < 1000; ++i)
        vigilon::triggerBkops(device);
    long before = stationtest::residentKiB(::getpid());
    for (int i = 0; i < 10000; ++i)
        vigilon::triggerBkops(device);
    const bool passesFlat = reportFlat("10000 patrol passes", before, stationtest::residentKiB(::getpid()));

    MemoryStore store;
    TemperatureWorker worker(QStringLiteral("Temp_CPU"), &store, nullptr);
    const char* zones[] = {"61000\n", "70000\n", "50000\n", "\n"};
    for (int i = 0; i < 1000; ++i)
        worker.checkTemperature();
    QCoreApplication::processEvents();
    before = stationtest::residentKiB(::getpid());
    for (int i = 0; i < 10000; ++i) {
        if (i % 100 == 0)
            s.root.writeFile(QStringLiteral("/sys/class/thermal/thermal_zone0/temp"), zones[(i / 100) % 4]);
        worker.checkTemperature();
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const bool judgementsFlat = reportFlat("10000 temperature judgements", before, stationtest::residentKiB(::getpid()));

    stationtest::shutdownStation();
    const bool passOk = stationtest::reportRatio(times, "running_pass", "bare_open_close", 2.0);
    return passOk && passesFlat && judgementsFlat ? 0 : 1;
}
