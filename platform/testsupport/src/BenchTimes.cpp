#include "stationtest/BenchTimes.h"

#include <cstdio>

namespace stationtest {

void BenchTimes::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred || !run.iterations)
            continue;
        // Known by the full name and by the name before its first "/" (arguments, real_time, ...).
        const std::string name = run.benchmark_name();
        m_times[name] = run.GetAdjustedRealTime();
        m_times.emplace(name.substr(0, name.find('/')), run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
}

void registerMeanBaseline(const std::string& name, const double& totalSeconds, const long& runs)
{
    benchmark::RegisterBenchmark(name.c_str(), [&totalSeconds, &runs](benchmark::State& state) {
        const double each = runs > 0 ? totalSeconds / double(runs) : 0;
        for (auto _ : state)
            state.SetIterationTime(each);
    })->UseManualTime()->Iterations(1);
}

void runBenchmarks(int& argc, char** argv, BenchTimes& times)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
}

double BenchTimes::at(const std::string& name) const
{
    const auto it = m_times.find(name);
    return it == m_times.end() ? 0.0 : it->second;
}

bool reportRatio(const BenchTimes& times, const std::string& measured, const std::string& baseline, double target,
                 double failBeyond)
{
    // A row that did not run (misspelt, filtered out, failed) is no evidence: it fails.
    for (const std::string* name : {&measured, &baseline}) {
        if (!times.has(*name) || times.at(*name) <= 0) {
            std::printf("%s / %s: no time for %s (target %.2f) missed\n", measured.c_str(), baseline.c_str(),
                        name->c_str(), target);
            return false;
        }
    }
    const double ratio = times.at(measured) / times.at(baseline);
    std::printf("%s / %s = %.3f (target %.2f) %s\n", measured.c_str(), baseline.c_str(), ratio, target,
                ratio <= target ? "met" : "missed");
    return ratio <= (failBeyond > 0 ? failBeyond : 2 * target);
}

} // namespace stationtest
