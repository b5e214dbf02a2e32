#pragma once
// Benchmarks compare against a baseline measured in the same run; this collects the times
// and reports the ratios.

#include <benchmark/benchmark.h>

#include <chrono>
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

    // Names with or without their "/min_time:..." part.
    bool has(const std::string& name) const;
    double at(const std::string& name) const;

private:
    std::map<std::string, double> m_times;
};

// Prints "<measured> / <baseline> = ratio (target t) met|missed", the verdict against the
// target. A miss is only printed: timings shift with the load of the machine, so the exit
// status never depends on them (scripts/test.sh lists the misses at its end). False only when
// a row has no time (not run, filtered out, failed): that line says so and ends in "missed".
bool reportRatio(const BenchTimes& times, const std::string& measured, const std::string& baseline, double target);

// Where no bare library does the same work, the baseline is our own lower layer (the codec
// under an adapter, say): the line then starts with "overhead " and tells what the layer on top
// costs, not how it stands against a library.
bool reportOverhead(const BenchTimes& times, const std::string& measured, const std::string& ownBaseline,
                    double target);

// The same line for two values measured by the benchmark itself (seconds, bytes, KiB), with an
// optional note before the verdict; false only when either value is not above 0.
bool reportRatioOf(const std::string& measured, double measuredValue, const std::string& baseline,
                   double baselineValue, double target, const std::string& note = {});

// The baseline row of an interleaved manual-time run: one iteration whose time is the mean of
// the baseline's runs, read when the row runs (after the measured benchmark registered before it).
void registerMeanBaseline(const std::string& name, const double& totalSeconds, const long& runs);

// Runs every registered benchmark with the command line into the times.
void runBenchmarks(int& argc, char** argv, BenchTimes& times);

// A benchmark's own minimum time, at most STATION_BENCH_MIN_TIME when that is set: CTest sets
// it, since its runs are a smoke test, and scripts/bench.sh does not, for the full time.
double minTime(double seconds);

// Wall-clock seconds of one run, for manual-time benchmarks that interleave the measured work
// with its baseline.
template <typename Run>
double secondsOf(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace stationtest
