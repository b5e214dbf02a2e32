#pragma once
// A row and its baseline whose runs take a millisecond or more, measured in turns: each
// iteration of the row is one run of each, which first alternating pair by pair, so a busy
// spell of the machine falls on both; the ratio is the median of the pairs' ratios. (Batches of
// AlternatedPair's length and number would take seconds here.)

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace stationtest {

class TakingTurns
{
public:
    // Each side returns the seconds of its timed part, below 0 when it failed. Registers the
    // measured row; lives as long as the benchmarks run and report.
    template <typename Measured, typename Baseline>
    TakingTurns(std::string measured, std::string baseline, int pairs, Measured runMeasured, Baseline runBaseline)
        : m_measuredName(std::move(measured)), m_baselineName(std::move(baseline))
    {
        benchmark::RegisterBenchmark(m_measuredName.c_str(), [this, runMeasured, runBaseline](benchmark::State& state) mutable {
            m_measured.clear();
            m_baseline.clear();
            for (auto _ : state) {
                const bool baselineFirst = m_measured.size() % 2 == 1;
                double baselineSeconds = baselineFirst ? runBaseline() : 0;
                const double measuredSeconds = runMeasured();
                if (!baselineFirst)
                    baselineSeconds = runBaseline();
                if (measuredSeconds < 0 || baselineSeconds < 0) {
                    m_measured.clear();
                    m_baseline.clear();
                    state.SkipWithError("a run failed");
                    break;
                }
                m_measured.push_back(measuredSeconds);
                m_baseline.push_back(baselineSeconds);
                state.SetIterationTime(measuredSeconds);
            }
        })->UseManualTime()->Iterations(pairs)->Unit(benchmark::kMicrosecond);
    }
    TakingTurns(const TakingTurns&) = delete;
    TakingTurns& operator=(const TakingTurns&) = delete;

    // "<prefix><measured> / <baseline> = <median pair ratio> (target t) <pairs, quartiles>
    // met|missed"; false only when the row did not run.
    bool report(double target, const std::string& prefix = {}) const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < m_measured.size(); ++i)
            if (m_baseline[i] > 0)
                ratios.push_back(m_measured[i] / m_baseline[i]);
        if (ratios.empty())
            return stationtest::reportRatioOf(prefix + m_measuredName, 0, m_baselineName, 0, target);
        std::sort(ratios.begin(), ratios.end());
        const auto at = [&](double q) { return ratios[size_t(q * double(ratios.size() - 1) + 0.5)]; };
        char note[96];
        std::snprintf(note, sizeof note, "median of %zu pairs taking turns, quartiles %.3f-%.3f", ratios.size(),
                      at(0.25), at(0.75));
        return stationtest::reportRatioOf(prefix + m_measuredName, at(0.5), m_baselineName, 1.0, target, note);
    }

private:
    std::string m_measuredName, m_baselineName;
    std::vector<double> m_measured, m_baseline; // seconds, by pair
};

} // namespace stationtest
