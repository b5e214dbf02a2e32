#pragma once
// Google Benchmark's console report that also keeps each benchmark's real time per iteration
// (by name, without "/iterations:..." and the like), for ratios within one run. Header-only:
// only benchmark programs include it.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace buspeers {

class BenchReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            m_times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
        }
    }

    // Real time of a against b; 0 when either is missing.
    double ratio(const std::string& a, const std::string& b) const
    {
        const auto x = m_times.find(a);
        const auto y = m_times.find(b);
        if (x == m_times.end() || y == m_times.end() || y->second <= 0)
            return 0;
        return x->second / y->second;
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace buspeers
