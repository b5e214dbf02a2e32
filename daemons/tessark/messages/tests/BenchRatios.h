#pragma once
// Runs the registered benchmarks and prints each measured/baseline ratio of one run; the
// result is non-zero only when a ratio misses its target by a wide margin.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

namespace ocpp2test {

struct BenchRatio
{
    const char* measured;
    const char* baseline;
    double target;
};

inline int runBenchRatios(int argc, char** argv, std::initializer_list<BenchRatio> ratios, double failFactor = 2.0)
{
    class Collector : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
        std::map<std::string, double> times;
    };
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    bool farOff = false;
    for (const BenchRatio& r : ratios) {
        if (!collector.times.count(r.measured) || !collector.times.count(r.baseline))
            continue;
        const double ratio = collector.times[r.measured] / collector.times[r.baseline];
        std::printf("%s / %s = %.3f (target %.1f)\n", r.measured, r.baseline, ratio, r.target);
        farOff = farOff || ratio > r.target * failFactor;
    }
    return farOff ? 1 : 0;
}

} // namespace ocpp2test
