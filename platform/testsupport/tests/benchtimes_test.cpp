// Benchmark ratios: the verdict against the target, the margin of the exit status, and a
// row that did not run.
#include "stationtest/BenchTimes.h"

#include <gtest/gtest.h>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

Run run(const std::string& name, double nanoseconds)
{
    Run r;
    r.run_name.function_name = name;
    r.iterations = 1;
    r.real_accumulated_time = nanoseconds * 1e-9;
    r.time_unit = benchmark::kNanosecond;
    return r;
}

struct Verdict
{
    bool passed;
    std::string line;
};

Verdict ratio(const std::string& measured, double target, double failBeyond = 0)
{
    stationtest::BenchTimes times;
    times.ReportRuns({run("base", 100), run("fast", 150), run("slow", 250), run("args/8/real_time", 400)});
    testing::internal::CaptureStdout();
    const bool passed = stationtest::reportRatio(times, measured, "base", target, failBeyond);
    return {passed, testing::internal::GetCapturedStdout()};
}

TEST(BenchTimes, EveryLineEndsWithTheVerdictAgainstTheTarget)
{
    const struct
    {
        const char* measured;
        double target;
        double failBeyond;
        bool passed;
        const char* line;
    } cases[] = {
        {"fast", 2.0, 0, true, "fast / base = 1.500 (target 2.00) met\n"},
        {"fast", 1.5, 0, true, "fast / base = 1.500 (target 1.50) met\n"},
        // Within the margin of the exit status, still printed as a miss.
        {"slow", 2.0, 0, true, "slow / base = 2.500 (target 2.00) missed\n"},
        {"slow", 2.0, 2.4, false, "slow / base = 2.500 (target 2.00) missed\n"},
        {"slow", 1.0, 0, false, "slow / base = 2.500 (target 1.00) missed\n"},
        // Found by the name before its arguments.
        {"args", 4.0, 0, true, "args / base = 4.000 (target 4.00) met\n"},
        // A row that did not run fails.
        {"absent", 1e9, 1e9, false, "absent / base: no time for absent (target 1000000000.00) missed\n"},
    };
    for (const auto& c : cases) {
        const Verdict v = ratio(c.measured, c.target, c.failBeyond);
        EXPECT_EQ(v.passed, c.passed) << c.measured << " " << c.target;
        EXPECT_EQ(v.line, c.line);
    }
}

TEST(BenchTimes, AMissingBaselineFails)
{
    stationtest::BenchTimes times;
    times.ReportRuns({run("measured", 100)});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stationtest::reportRatio(times, "measured", "baseline", 2.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "measured / baseline: no time for baseline (target 2.00) missed\n");
}

} // namespace
