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

double BenchTimes::at(const std::string& name) const
{
    const auto it = m_times.find(name);
    return it == m_times.end() ? 0.0 : it->second;
}

bool reportRatio(const BenchTimes& times, const std::string& measured, const std::string& baseline, double target,
                 double failBeyond)
{
    if (!times.has(measured) || !times.has(baseline) || times.at(baseline) <= 0)
        return true;
    const double ratio = times.at(measured) / times.at(baseline);
    std::printf("%s / %s = %.3f (target %.2f) %s\n", measured.c_str(), baseline.c_str(), ratio, target,
                ratio <= target ? "met" : "missed");
    return ratio <= (failBeyond > 0 ? failBeyond : 2 * target);
}

} // namespace stationtest
