// CPU of the idle stack main thread against a bare thread that sleeps 10 ms in a loop, both
// measured as the process's CPU time over the same wall time.

#include "v2g/session/EntityMainThread.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

namespace {

constexpr auto kWindow = std::chrono::milliseconds(300);

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_BareSleepingThread(benchmark::State& state)
{
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        const double before = processCpuSeconds();
        std::thread thread([&] {
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        std::this_thread::sleep_for(kWindow);
        stop = true;
        thread.join();
        state.SetIterationTime(processCpuSeconds() - before);
    }
}

void BM_IdleEntityMainThread(benchmark::State& state)
{
    for (auto _ : state) {
        V2G::VV2GTPEntityMainThread thread;
        thread.setStep([](std::uint16_t) { return V2G::VV2GTPEntityMainThread::kNothingDue; }); // an idle stack
        const double before = processCpuSeconds();
        thread.start();
        std::this_thread::sleep_for(kWindow);
        thread.stop();
        state.SetIterationTime(processCpuSeconds() - before);
    }
}

} // namespace

BENCHMARK(BM_BareSleepingThread)->UseManualTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_IdleEntityMainThread)->UseManualTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    qInstallMessageHandler(nullptr);
    const bool idle =
        stationtest::reportRatio(times, "BM_IdleEntityMainThread/iterations:3/repeats:3/manual_time_median",
                                 "BM_BareSleepingThread/iterations:3/repeats:3/manual_time_median", 1.5);
    return idle ? 0 : 1;
}
