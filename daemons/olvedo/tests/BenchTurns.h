#pragma once
// Runs of milliseconds against their baseline: the two take turns, one run each (which of them
// first alternating), so that a busy spell of the machine or a slow flush of the disk falls on
// both sides of a turn; the row is the median of the turns' ratios, the table shows each side's
// mean. Runs of microseconds take turns in batches (stationtest::AlternatedPair).

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace olvtest {

class BenchTurns
{
public:
    // Registers the measured row and, after it, the baseline row. Each run returns false when
    // it failed; `prepare`, untimed, runs before each turn. Lives as long as the benchmarks run
    // and report.
    template <typename Measured, typename Baseline, typename Prepare = void (*)()>
    BenchTurns(std::string measured, std::string baseline, int turns, Measured runMeasured, Baseline runBaseline,
               Prepare prepare = [] {})
        : m_measured(std::move(measured)), m_baseline(std::move(baseline))
    {
        benchmark::RegisterBenchmark(m_measured.c_str(), [this, runMeasured, runBaseline, prepare](benchmark::State& state) mutable {
            bool ok = true;
            for (auto _ : state) {
                prepare();
                const bool baselineFirst = m_ratios.size() % 2 == 1;
                double bare = baselineFirst ? stationtest::secondsOf([&] { ok = runBaseline() && ok; }) : 0;
                const double own = stationtest::secondsOf([&] { ok = runMeasured() && ok; });
                if (!baselineFirst)
                    bare = stationtest::secondsOf([&] { ok = runBaseline() && ok; });
                m_ratios.push_back(own / bare);
                m_baselineSeconds += bare;
                ++m_count;
                state.SetIterationTime(own);
            }
            if (!ok) {
                m_ratios.clear();
                state.SkipWithError("a run failed");
            }
        })->UseManualTime()->Iterations(turns);
        stationtest::registerMeanBaseline(m_baseline, m_baselineSeconds, m_count);
    }
    BenchTurns(const BenchTurns&) = delete;
    BenchTurns& operator=(const BenchTurns&) = delete;

    // "<prefix><measured> / <baseline> = <median> (target t) (median of n turns) met|missed";
    // false only when the row did not run.
    bool report(const std::string& prefix, double target)
    {
        if (m_ratios.empty())
            return stationtest::reportRatioOf(prefix + m_measured, 0, m_baseline, 0, target);
        std::nth_element(m_ratios.begin(), m_ratios.begin() + std::ptrdiff_t(m_ratios.size() / 2), m_ratios.end());
        return stationtest::reportRatioOf(prefix + m_measured, m_ratios[m_ratios.size() / 2], m_baseline, 1.0, target,
                                          "(median of " + std::to_string(m_ratios.size()) + " turns)");
    }

private:
    std::string m_measured, m_baseline;
    std::vector<double> m_ratios;
    double m_baselineSeconds = 0;
    long m_count = 0;
};

} // namespace olvtest
