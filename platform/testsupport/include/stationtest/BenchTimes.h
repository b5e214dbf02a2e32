#pragma once
// Benchmarks compare against a baseline measured in the same run; this collects the times
// and reports the ratios.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

// Pins the calling thread, and the threads and processes it starts afterwards, to the core it
// runs on now. For rows whose work hops between threads or processes that take turns: on one
// core the figure is the work of all of them, not where the scheduler put each one and how
// long a sleeping core took to wake. The core, or -1 when it could not be pinned.
int pinToCurrentCore();

// Wall-clock seconds of one run, for manual-time benchmarks that interleave the measured work
// with its baseline.
template <typename Run>
double secondsOf(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How an AlternatedPair measures: the number of pairs and the length of a batch (by default
// AlternatedPair::kPairs and kBatchSeconds). Rows of a millisecond or more take fewer pairs, so
// that the run stays short.
struct PairShape
{
    int pairs = 151;
    double batchSeconds = 50e-6;
};

// Two rows measured in the same moments. Each iteration of the measured row is one pair: a batch
// of the measured work and a batch of the baseline, which of them first alternating pair by pair,
// so a preemption, a frequency step or a busy spell of the machine falls on both rows of a pair
// instead of on all repetitions of one. A batch lasts about the shape's batch seconds, long
// against the clock's resolution and short against the scheduler's tick. The ratio is the median of the
// pairs' ratios. The runs return false when they failed; a run that returns a double instead
// times itself (the seconds of its measured part, negative when it failed), for work that needs
// set-up or clean-up around it on every run.
class AlternatedPair
{
public:
    static constexpr double kBatchSeconds = 50e-6;
    static constexpr int kPairs = 151;

    // Registers the measured row and, after it, the baseline row (one iteration: the median of
    // the baseline's batches). Lives as long as the benchmarks run and report.
    template <typename Measured, typename Baseline>
    AlternatedPair(std::string measured, std::string baseline, Measured runMeasured, Baseline runBaseline,
                   PairShape shape = PairShape());
    AlternatedPair(const AlternatedPair&) = delete;
    AlternatedPair& operator=(const AlternatedPair&) = delete;

    // Seconds of one run, the median over the pairs' batches; 0 when the row did not run.
    double measuredSeconds() const { return medianOf(m_measured); }
    double baselineSeconds() const { return medianOf(m_baseline); }

    // "<prefix><measured> / <baseline> = <median pair ratio> (target t) <pairs, batch, quartiles>
    // met|missed"; false only when the pair did not run.
    bool report(const std::string& prefix, double target) const;

private:
    // One run: its own seconds when it times itself, else -1 for its wall time.
    template <typename Run>
    static double once(Run& run, bool& ok)
    {
        if constexpr (std::is_same_v<std::decay_t<decltype(run())>, double>) {
            const double seconds = run();
            ok = seconds >= 0 && ok;
            return seconds < 0 ? 0.0 : seconds;
        } else {
            ok = run() && ok;
            return -1;
        }
    }
    template <typename Run>
    static double batchSeconds(Run& run, long batch, bool& ok)
    {
        double timed = 0;
        const double wall = secondsOf([&] {
            for (long i = 0; i < batch; ++i)
                timed += once(run, ok);
        });
        return timed < 0 ? wall : timed;
    }
    static double medianOf(std::vector<double> v);
    // Runs in a batch of about the shape's batch seconds, from the time of a millisecond of runs.
    static long batchOf(double firstSeconds, long firstRuns, double batchSeconds);
    void registerBaseline();

    std::string m_measuredName, m_baselineName;
    PairShape m_shape;
    long m_batch = 0;
    std::vector<double> m_measured, m_baseline; // seconds per run, by pair
};

template <typename Measured, typename Baseline>
AlternatedPair::AlternatedPair(std::string measured, std::string baseline, Measured runMeasured,
                               Baseline runBaseline, PairShape shape)
    : m_measuredName(std::move(measured)), m_baselineName(std::move(baseline)), m_shape(shape)
{
    benchmark::RegisterBenchmark(m_measuredName.c_str(), [this, runMeasured, runBaseline](benchmark::State& state) mutable {
        bool ok = true;
        // A millisecond of runs to warm up (first connections, caches, a core's clock), then
        // one to size the batches by.
        long firstRuns = 0;
        double first = 0;
        for (int phase = 0; phase < 2; ++phase) {
            firstRuns = 0;
            first = secondsOf([&] {
                const auto start = std::chrono::steady_clock::now();
                while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1)) {
                    once(runMeasured, ok);
                    once(runBaseline, ok);
                    ++firstRuns;
                }
            });
        }
        m_batch = batchOf(first / 2, firstRuns, m_shape.batchSeconds);
        m_measured.clear();
        m_baseline.clear();
        for (auto _ : state) {
            const bool baselineFirst = m_measured.size() % 2 == 1;
            double baselineTime = baselineFirst ? batchSeconds(runBaseline, m_batch, ok) : 0;
            const double measuredTime = batchSeconds(runMeasured, m_batch, ok);
            if (!baselineFirst)
                baselineTime = batchSeconds(runBaseline, m_batch, ok);
            m_measured.push_back(measuredTime / double(m_batch));
            m_baseline.push_back(baselineTime / double(m_batch));
            state.SetIterationTime(m_measured.back());
        }
        if (!ok) {
            m_measured.clear();
            m_baseline.clear();
            state.SkipWithError("a run failed");
        }
        state.counters["batch"] = double(m_batch);
    })->UseManualTime()->Iterations(m_shape.pairs);
    registerBaseline();
}

} // namespace stationtest
