/*
 * Collects the time of each benchmark row while the console reporter prints it, then turns pairs
 * of rows into ratios held against a target. Rows reach the ratios by name through m_times, or as
 * paired samples of an AlternatedPair, and both ways end in reportRatioOf. Reports therefore come
 * after runBenchmarks, and a baseline row computed from another row's measurements has to run
 * after that row.
 */
#include "stationtest/BenchTimes.h"

#include "stationtest/Process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <sched.h>

namespace stationtest {

namespace {
// Every benchmark links this file: the peers it starts end with it, as a test's do.
[[maybe_unused]] const bool g_endsDescendants = (endDescendantsAtExit(), true);

// A row's name without its "/min_time:..." part, which follows STATION_BENCH_MIN_TIME: the
// ratios name their rows the same under CTest and in full runs.
std::string withoutMinTime(std::string name)
{
    // "BM_Get/min_time:0.050/real_time" becomes "BM_Get/real_time". With no later "/", the count
    // passed to erase is huge and the rest of the name goes.
    const std::string::size_type at = name.find("/min_time:");
    if (at != std::string::npos)
        name.erase(at, name.find('/', at + 1) - at);
    return name;
}
} // namespace

void BenchTimes::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred || !run.iterations)
            continue;
        // Known by the full name and by the name before its first "/" (arguments, real_time, ...).
        const std::string name = withoutMinTime(run.benchmark_name());
        // The time is in the row's own unit, so two rows compared by name need the same one. A
        // repeated full name keeps its last time, while the short name keeps the first, because
        // emplace does not overwrite.
        m_times[name] = run.GetAdjustedRealTime();
        m_times.emplace(name.substr(0, name.find('/')), run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
}

void registerMeanBaseline(const std::string& name, const double& totalSeconds, const long& runs)
{
    // The totals are captured by reference and read when the row runs: they must outlive the run
    // and be filled by then. With no runs the time is 0, which the ratio reports count as not
    // measured.
    benchmark::RegisterBenchmark(name.c_str(), [&totalSeconds, &runs](benchmark::State& state) {
        const double each = runs > 0 ? totalSeconds / double(runs) : 0;
        for (auto _ : state)
            state.SetIterationTime(each);
    })->UseManualTime()->Iterations(1);
}

double minTime(double seconds)
{
    const char* cap = std::getenv("STATION_BENCH_MIN_TIME");
    // The cap only shortens: 2 s under a cap of 0.5 gives 0.5, while 0.1 s stays. Unset, zero or
    // non-numeric text leaves the given time.
    const double capSeconds = cap != nullptr ? std::atof(cap) : 0.0;
    return capSeconds > 0 ? std::min(seconds, capSeconds) : seconds;
}

void runBenchmarks(int& argc, char** argv, BenchTimes& times)
{
    // Initialize takes the flags it knows out of argc and argv, hence the reference.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
}

int pinToCurrentCore()
{
    const int core = ::sched_getcpu();
    if (core < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    // Pid 0 means the calling thread; threads and processes it starts later inherit the mask,
    // those already running keep theirs.
    return ::sched_setaffinity(0, sizeof(set), &set) == 0 ? core : -1;
}

bool BenchTimes::has(const std::string& name) const
{
    return m_times.count(withoutMinTime(name)) != 0;
}

double BenchTimes::at(const std::string& name) const
{
    const auto it = m_times.find(withoutMinTime(name));
    return it == m_times.end() ? 0.0 : it->second;
}

namespace {

bool reportTimes(const BenchTimes& times, const std::string& prefix, const std::string& measured,
                 const std::string& baseline, double target)
{
    // A row that did not run (misspelt, filtered out, failed) is no evidence: it fails.
    for (const std::string* name : {&measured, &baseline}) {
        if (!times.has(*name) || times.at(*name) <= 0) {
            std::printf("%s%s / %s: no time for %s (target %.2f) missed\n", prefix.c_str(), measured.c_str(),
                        baseline.c_str(), name->c_str(), target);
            return false;
        }
    }
    return reportRatioOf(prefix + withoutMinTime(measured), times.at(measured), withoutMinTime(baseline),
                         times.at(baseline), target);
}

} // namespace

bool reportRatio(const BenchTimes& times, const std::string& measured, const std::string& baseline, double target)
{
    return reportTimes(times, {}, measured, baseline, target);
}

bool reportOverhead(const BenchTimes& times, const std::string& measured, const std::string& ownBaseline,
                    double target)
{
    return reportTimes(times, "overhead ", measured, ownBaseline, target);
}

bool reportRatioOf(const std::string& measured, double measuredValue, const std::string& baseline,
                   double baselineValue, double target, const std::string& note)
{
    if (measuredValue <= 0 || baselineValue <= 0) {
        std::printf("%s / %s: not measured (target %.2f) missed\n", measured.c_str(), baseline.c_str(), target);
        return false;
    }
    // 3.0 against 2.0 with target 1.25 prints 1.500 and "missed", yet returns true: the result
    // tells whether there was a measurement, not whether the target was met.
    const double ratio = measuredValue / baselineValue;
    std::printf("%s / %s = %.3f (target %.2f)%s%s %s\n", measured.c_str(), baseline.c_str(), ratio, target,
                note.empty() ? "" : " ", note.c_str(), ratio <= target ? "met" : "missed");
    return true;
}

double AlternatedPair::medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    // Works on a copy, since nth_element reorders it. An even count gives the upper middle value:
    // 3 for {4, 1, 3, 2}.
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

long AlternatedPair::batchOf(double firstSeconds, long firstRuns, double batchSeconds)
{
    // 0.75 s for 2 runs is 0.375 s each, so a batch of 1 s takes 3 runs. Without first runs the
    // batch is one run; the 1e-9 floor avoids a division by zero.
    const double each = firstRuns > 0 ? firstSeconds / double(firstRuns) : batchSeconds;
    return std::max(1L, long(std::ceil(batchSeconds / std::max(each, 1e-9))));
}

void AlternatedPair::registerBaseline()
{
    benchmark::RegisterBenchmark(m_baselineName.c_str(), [this](benchmark::State& state) {
        const double each = baselineSeconds();
        for (auto _ : state)
            state.SetIterationTime(each);
        if (each <= 0)
            state.SkipWithError(("measured with " + m_measuredName + ", which did not run").c_str());
        state.counters["batch"] = double(m_batch);
    })->UseManualTime()->Iterations(1);
}

namespace {
// The pairs' ratios, sorted; empty when the pair did not run.
std::vector<double> pairRatios(const std::vector<double>& measured, const std::vector<double>& baseline)
{
    std::vector<double> ratios;
    if (measured.size() != baseline.size())
        return ratios;
    // A pair without a baseline time becomes infinite and sorts last, so it counts against the
    // measured side instead of dropping out.
    for (size_t i = 0; i < measured.size(); ++i)
        ratios.push_back(baseline[i] > 0 ? measured[i] / baseline[i] : HUGE_VAL);
    std::sort(ratios.begin(), ratios.end());
    return ratios;
}

double quantileOf(const std::vector<double>& sorted, double q)
{
    // Nearest rank: of 10 ratios, 0.25, 0.5 and 0.75 pick indexes 2, 5 and 7. The list must not be
    // empty, or size() - 1 wraps around.
    return sorted[size_t(q * double(sorted.size() - 1) + 0.5)];
}
} // namespace

bool AlternatedPair::report(const std::string& prefix, double target) const
{
    const std::vector<double> ratios = pairRatios(m_measured, m_baseline);
    if (ratios.empty()) {
        std::printf("%s%s / %s: not measured (target %.2f) missed\n", prefix.c_str(), m_measuredName.c_str(),
                    m_baselineName.c_str(), target);
        return false;
    }
    char note[128];
    std::snprintf(note, sizeof(note), "median of %zu alternated pairs of %ld runs, quartiles %.3f-%.3f",
                  ratios.size(), m_batch, quantileOf(ratios, 0.25), quantileOf(ratios, 0.75));
    // The median is already a ratio, so it is passed against a baseline of 1.0 and printed
    // unchanged.
    return reportRatioOf(prefix + m_measuredName, quantileOf(ratios, 0.5), m_baselineName, 1.0, target, note);
}

} // namespace stationtest
