// The composite limit with 1,000 TxDefault profiles of which only the lowest applies, against a
// bare scan of the same 1,000 profiles in a vector: the one valid at that time with the highest
// level, and the limit of its period then (target 12x: the stack also takes the phases, the
// purposes and the unit into account and logs the result to a private dlt-daemon).

#include "LimitsFixture.h"
#include "ProfileFixture.h"

#include "limits/core/ChargeProfileStack.h"

#include "logwell/DLT_Logs.h"
#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

namespace {

ManualClock g_clock;
MemoryVault g_vault;

// The lowest level applies; every higher one comes into force only in an hour (an expired
// one would leave the stack).
void fill(ChargeProfileStack& stack, int count)
{
    stack.addProfile(make({.stackLevel = 0, .periods = {{0, 16.0}}}), libsmartcharge::ChargingLimitSourceEnum::CSO);
    for (int level = 1; level < count; ++level) {
        libsmartcharge::ChargingProfile later = make({.stackLevel = level, .id = level + 1});
        later.validFrom = kNow.addSecs(3600);
        stack.addProfile(later, libsmartcharge::ChargingLimitSourceEnum::CSO);
    }
}

void run(benchmark::State& state, int count)
{
    ChargeProfileStack stack(g_clock, g_vault);
    fill(stack, count);
    for (auto _ : state) {
        double limit = -1.0;
        int phases = 3;
        benchmark::DoNotOptimize(stack.getCompositeLimit(kNow, limit, phases, true, true));
        benchmark::DoNotOptimize(limit);
    }
}

void BM_BareScanThousand(benchmark::State& state)
{
    std::vector<libsmartcharge::ChargingProfile> profiles;
    profiles.push_back(make({.stackLevel = 0, .periods = {{0, 16.0}}}));
    for (int level = 1; level < 1000; ++level)
        profiles.push_back(make({.stackLevel = level, .validTo = kNow.addSecs(-1), .id = level + 1}));
    for (auto _ : state) {
        const libsmartcharge::ChargingProfile* valid = nullptr;
        for (const auto& p : profiles) {
            if ((p.validFrom.isValid() && p.validFrom > kNow) || (p.validTo.isValid() && p.validTo <= kNow))
                continue;
            if (!valid || p.stackLevel > valid->stackLevel)
                valid = &p;
        }
        double limit = -1.0;
        if (valid && !valid->chargingSchedule.empty()) {
            const auto& schedule = valid->chargingSchedule.front();
            const qint64 elapsed = schedule.startSchedule.secsTo(kNow);
            for (const auto& period : schedule.chargingSchedulePeriod)
                if (period.startPeriod <= elapsed)
                    limit = period.limit;
        }
        benchmark::DoNotOptimize(limit);
    }
}

void BM_ThousandProfiles(benchmark::State& state)
{
    run(state, 1000);
}

BENCHMARK(BM_BareScanThousand)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ThousandProfiles)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::stationWithoutBus();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("LIMP"), QStringLiteral("profile stack benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("LIMP"), QStringLiteral("benchmark context"));
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool met = stationtest::reportRatio(times, "BM_ThousandProfiles/min_time:0.100/repeats:3_median",
                                              "BM_BareScanThousand/min_time:0.100/repeats:3_median", 12.0);
    stationtest::shutdownStation();
    return met ? 0 : 1;
}
