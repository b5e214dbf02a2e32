// Benchmark ratios: the verdict against the target, a miss that never fails, and a row that
// did not run.
#include "stationtest/BenchTimes.h"

#include <gtest/gtest.h>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// The accumulated time is in seconds and covers all iterations; with a single one, 150 becomes
// 1.5e-7 s and reads as 150 ns again.
Run run(const std::string& name, double nanoseconds)
{
    Run r;
    r.run_name.function_name = name;
    r.iterations = 1;
    r.real_accumulated_time = nanoseconds * 1e-9;
    r.time_unit = benchmark::kNanosecond;
    return r;
}

// The result and the printed text of one report, so that a test can check both.
struct Verdict
{
    bool passed;
    std::string line;
};

// Against "base" the other rows give ratios of 1.5, 2.5 and 4. The last name carries an argument
// and a suffix, for the lookup by bare name.
stationtest::BenchTimes sample()
{
    stationtest::BenchTimes times;
    times.ReportRuns({run("base", 100), run("fast", 150), run("slow", 250), run("args/8/real_time", 400)});
    return times;
}

template <typename Report>
Verdict captured(Report&& report)
{
    // The capture must begin before the report prints, and fetching the text ends it, which leaves
    // stdout free for the next case.
    testing::internal::CaptureStdout();
    const bool passed = report();
    return {passed, testing::internal::GetCapturedStdout()};
}

// A miss is printed and never fails: only a row without a time does.
TEST(BenchTimes, EveryLineEndsWithTheVerdictAndOnlyAMissingRowFails)
{
    // A ratio equal to the target is met, as 150 / 100 against 1.5 shows. 250 / 100 misses both
    // 2.0 and 0.1 and still passes, while a missing row fails even with a target of 1e9.
    const struct
    {
        const char* measured;
        const char* baseline;
        double target;
        bool passed;
        const char* line;
    } cases[] = {
        {"fast", "base", 2.0, true, "fast / base = 1.500 (target 2.00) met\n"},
        {"fast", "base", 1.5, true, "fast / base = 1.500 (target 1.50) met\n"},
        {"slow", "base", 2.0, true, "slow / base = 2.500 (target 2.00) missed\n"},
        {"slow", "base", 0.1, true, "slow / base = 2.500 (target 0.10) missed\n"},
        // Found by the name before its arguments.
        {"args", "base", 4.0, true, "args / base = 4.000 (target 4.00) met\n"},
        {"absent", "base", 1e9, false, "absent / base: no time for absent (target 1000000000.00) missed\n"},
        {"fast", "nobase", 2.0, false, "fast / nobase: no time for nobase (target 2.00) missed\n"},
    };
    const stationtest::BenchTimes times = sample();
    for (const auto& c : cases) {
        const Verdict v = captured([&] { return stationtest::reportRatio(times, c.measured, c.baseline, c.target); });
        EXPECT_EQ(v.passed, c.passed) << c.measured << " " << c.target;
        // The whole output is compared, so an extra line or a missing newline fails too.
        EXPECT_EQ(v.line, c.line);
    }
}

// Same ratio and verdict as the plain report, with "overhead" in front, both for a miss that
// passes and for a missing baseline that fails.
TEST(BenchTimes, AnOverheadLineSaysSo)
{
    const stationtest::BenchTimes times = sample();
    Verdict v = captured([&] { return stationtest::reportOverhead(times, "slow", "base", 2.0); });
    EXPECT_TRUE(v.passed);
    EXPECT_EQ(v.line, "overhead slow / base = 2.500 (target 2.00) missed\n");
    v = captured([&] { return stationtest::reportOverhead(times, "slow", "gone", 2.0); });
    EXPECT_FALSE(v.passed);
    EXPECT_EQ(v.line, "overhead slow / gone: no time for gone (target 2.00) missed\n");
}

// Here the figures are handed over directly and not looked up in rows. 3000 / 2000 just meets 1.5,
// and 3100 / 2000 = 1.55 misses it but passes. A measured value of 0 or a baseline of -1 counts as
// not measured and fails. The note stands between target and verdict, and an empty one leaves no
// extra space.
TEST(BenchTimes, ValuesMeasuredByTheBenchmarkItself)
{
    const struct
    {
        double measured;
        double baseline;
        const char* note;
        bool passed;
        const char* line;
    } cases[] = {
        {3000, 2000, "", true, "rss / bare_rss = 1.500 (target 1.50) met\n"},
        {3100, 2000, "(3100 KiB)", true, "rss / bare_rss = 1.550 (target 1.50) (3100 KiB) missed\n"},
        {0, 2000, "", false, "rss / bare_rss: not measured (target 1.50) missed\n"},
        {3000, -1, "", false, "rss / bare_rss: not measured (target 1.50) missed\n"},
    };
    for (const auto& c : cases) {
        const Verdict v = captured(
            [&] { return stationtest::reportRatioOf("rss", c.measured, "bare_rss", c.baseline, 1.5, c.note); });
        EXPECT_EQ(v.passed, c.passed) << c.measured;
        EXPECT_EQ(v.line, c.line);
    }
}

} // namespace
