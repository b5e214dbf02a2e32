// CPU of the idle stack main thread against a bare thread that sleeps 10 ms in a loop, both
// measured as the process's CPU time over the same wall time.

#include "v2g/session/EntityMainThread.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr auto kWindow = std::chrono::milliseconds(300);

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The process's CPU seconds over one window with a bare thread that sleeps 10 ms in a loop.
double bareSleepingThread()
{
    std::atomic<bool> stop{false};
    const double before = processCpuSeconds();
    std::thread thread([&] {
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    std::this_thread::sleep_for(kWindow);
    stop = true;
    thread.join();
    return processCpuSeconds() - before;
}

// The same with the stack's main thread, idle.
double idleEntityMainThread()
{
    V2G::VV2GTPEntityMainThread thread;
    thread.setStep([](std::uint16_t) { return V2G::VV2GTPEntityMainThread::kNothingDue; }); // an idle stack
    const double before = processCpuSeconds();
    thread.start();
    std::this_thread::sleep_for(kWindow);
    thread.stop();
    return processCpuSeconds() - before;
}

// Each iteration is a pair of windows, which of them first alternating, so that a busy spell of
// the machine falls on both; the row's figure is the median of the pairs' ratios.
constexpr int kPairs = 9;
std::vector<double> g_ratios;
double g_bareSeconds = 0;
long g_bareRuns = 0;

void BM_IdleEntityMainThread(benchmark::State& state)
{
    g_ratios.clear();
    for (auto _ : state) {
        const bool bareFirst = g_ratios.size() % 2 == 1;
        double bare = bareFirst ? bareSleepingThread() : 0;
        const double idle = idleEntityMainThread();
        if (!bareFirst)
            bare = bareSleepingThread();
        state.SetIterationTime(idle);
        g_bareSeconds += bare;
        ++g_bareRuns;
        g_ratios.push_back(bare > 0 ? idle / bare : 0);
    }
}

} // namespace

BENCHMARK(BM_IdleEntityMainThread)->UseManualTime()->Iterations(kPairs);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::registerMeanBaseline("BM_BareSleepingThread", g_bareSeconds, g_bareRuns);
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    qInstallMessageHandler(nullptr);
    std::sort(g_ratios.begin(), g_ratios.end());
    const bool idle = stationtest::reportRatioOf(
        "BM_IdleEntityMainThread", g_ratios.empty() ? 0 : g_ratios[g_ratios.size() / 2], "BM_BareSleepingThread", 1.0,
        0.41, "median of " + std::to_string(g_ratios.size()) + " alternated pairs");
    return idle ? 0 : 1;
}
