// The composite limit with 1,000 TxDefault profiles of which only the lowest applies, against a
// bare scan of the same 1,000 profiles in a vector: the one valid at that time with the highest
// level, and the limit of its period then, with the same six log lines the stack writes sent
// through the bare DLT library to the same private dlt-daemon (the stack also takes the phases,
// the purposes and the unit into account). Without the lines in the baseline the row read 4.7 or
// 7.9 by turns, as the daemon's reading of the stack's lines fell into its runs or not.

#include "LimitsFixture.h"
#include "ProfileFixture.h"

#include "limits/core/ChargeProfileStack.h"

#include "logwell/DLT_Logs.h"
#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>
#include <dlt/dlt.h>

#include <cstdio>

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

DltContext g_bareContext;

// The stack's six lines of an evaluation, written by the bare library.
void bareLines(double limit)
{
    static const QByteArray next = kNow.addSecs(3600).toString(Qt::ISODateWithMs).toUtf8();
    char text[160];
    DLT_LOG(g_bareContext, DLT_LOG_INFO, DLT_STRING("getting composite limit"));
    std::snprintf(text, sizeof text, "found tx default profile %g", limit);
    DLT_LOG(g_bareContext, DLT_LOG_INFO, DLT_STRING(text));
    for (const char* which : {"tx      ", "max     ", "default ", "external"}) {
        std::snprintf(text, sizeof text, "[ChargeProfileStack] next check %s---------------> %s", which,
                      next.constData());
        DLT_LOG(g_bareContext, DLT_LOG_INFO, DLT_STRING(text));
    }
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
        bareLines(limit);
        return true;
    }
    std::vector<libsmartcharge::ChargingProfile> profiles;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // On one core with the private dlt-daemon started below and the log library's thread, so
    // that the daemon reads each side's lines on the core that wrote them.
    stationtest::pinToCurrentCore();
    stationtest::stationWithoutBus();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("LIMP"), QStringLiteral("profile stack benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("LIMP"), QStringLiteral("benchmark context"));
    dlt_register_context(&g_bareContext, "BARE", "bare scan");
    bool met = false;
    {
        ChargeProfileStack stack(g_clock, g_vault);
        fill(stack, 1000);
        const BareScan bare;
        // Each row's batches alternate with its baseline's, so a busy spell of the machine or a
        // frequency step falls on both. One evaluation in some takes 1.7 times as long as in the
        // others (the log lines' way to the daemon): batches of about ten runs hold both kinds, so
        // that the pairs' median does not flip between the two.
        const stationtest::AlternatedPair pair("BM_ThousandProfiles", "BM_BareScanThousand",
                                               [&] { return compositeLimit(stack); }, [&] { return bare.run(); },
                                               stationtest::PairShape{151, 500e-6});
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        // About 1.3 times its quiet median (1.89-2.08 over three runs pinned to two cores).
        met = pair.report("", 2.6);
    }
    stationtest::shutdownStation();
    return met ? 0 : 1;
}
