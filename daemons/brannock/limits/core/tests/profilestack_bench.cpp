// The composite limit with 1,000 TxDefault profiles of which only the lowest applies, against a
// bare scan of the same 1,000 profiles in a vector: the one valid at that time with the highest
// level, and the limit of its period then (target 6.6x: the stack also takes the phases, the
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

// The composite limit of the stack.
bool compositeLimit(ChargeProfileStack& stack)
{
    double limit = -1.0;
    int phases = 3;
    benchmark::DoNotOptimize(stack.getCompositeLimit(kNow, limit, phases, true, true));
    benchmark::DoNotOptimize(limit);
    return true;
}

// The same profiles in a vector: the valid one with the highest level, its period's limit.
struct BareScan
{
    BareScan()
    {
        profiles.push_back(make({.stackLevel = 0, .periods = {{0, 16.0}}}));
        for (int level = 1; level < 1000; ++level)
            profiles.push_back(make({.stackLevel = level, .validTo = kNow.addSecs(-1), .id = level + 1}));
    }
    bool run() const
    {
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
        return true;
    }
    std::vector<libsmartcharge::ChargingProfile> profiles;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::stationWithoutBus();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("LIMP"), QStringLiteral("profile stack benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("LIMP"), QStringLiteral("benchmark context"));
    bool met = false;
    {
        ChargeProfileStack stack(g_clock, g_vault);
        fill(stack, 1000);
        const BareScan bare;
        // Each row's batches alternate with its baseline's, so a busy spell of the machine or a
        // frequency step falls on both.
        const stationtest::AlternatedPair pair("BM_ThousandProfiles", "BM_BareScanThousand",
                                               [&] { return compositeLimit(stack); }, [&] { return bare.run(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        met = pair.report("", 6.6);
    }
    stationtest::shutdownStation();
    return met ? 0 : 1;
}
