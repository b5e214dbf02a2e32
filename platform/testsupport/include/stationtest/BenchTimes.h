#pragma once
// Benchmarks compare against a baseline measured in the same run; this collects the times
// and reports the ratios.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace stationtest {

// Console output as usual, plus the adjusted real time of every successful run, by its full
// name and by the name before its first "/".
class BenchTimes : public benchmark::ConsoleReporter
{
public:
    using benchmark::ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override;

    bool has(const std::string& name) const { return m_times.count(name) != 0; }
    double at(const std::string& name) const;

private:
    std::map<std::string, double> m_times;
};

// Prints "<measured> / <baseline> = ratio (target t) met|missed". True unless the ratio is beyond
// failBeyond (default twice the target: CI runs on a loaded two-core machine). Missing runs
// (filtered out) count as passed.
bool reportRatio(const BenchTimes& times, const std::string& measured, const std::string& baseline, double target,
                 double failBeyond = 0);

} // namespace stationtest
