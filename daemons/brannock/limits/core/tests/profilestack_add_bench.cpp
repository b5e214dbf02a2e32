// Adding a CSMS profile to a stack of 10 and of 1,000 profiles, against the bare work of the
// same addition: a std::map keyed as the stack keys its lists taking the profile in place of
// the held one, with the profile's JSON text written by nlohmann. Each iteration hands over a
// held id again at its level, so the stack keeps its size. The stored lists are written once
// per turn of the event loop, which the loop here never reaches.
//
// Target 13x at both sizes: the stack also runs the CSMS rules, looks up the id and the stack
// level's other profiles, keeps the expiry set and logs its line to a private dlt-daemon (most
// of its time); what the two rows show together is that the cost grows with the stack no faster
// than the map's.

#include "LimitsFixture.h"
#include "ProfileFixture.h"

#include "limits/core/ChargeProfileStack.h"

#include "logwell/DLT_Logs.h"
#include "stationtest/BenchTimes.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <map>

namespace {

ManualClock g_clock;
MemoryVault g_vault;

libsmartcharge::ChargingProfile csmsProfile(int n)
{
    libsmartcharge::ChargingProfile p = make({.stackLevel = n, .periods = {{0, 16.0}, {1800, 10.0}}, .id = n + 1});
    p.evseId = 0;
    return p;
}

void BM_StackAdd(benchmark::State& state)
{
    const int size = int(state.range(0));
    ChargeProfileStack stack(g_clock, g_vault);
    stack.onPersistencyInitialized();
    for (int n = 0; n < size; ++n)
        stack.addProfile(csmsProfile(n), libsmartcharge::ChargingLimitSourceEnum::CSO);
    std::vector<libsmartcharge::ChargingProfile> again;
    for (int n = 0; n < size; ++n)
        again.push_back(csmsProfile(n));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stack.addProfile(again[next], libsmartcharge::ChargingLimitSourceEnum::CSO));
        next = (next + 1) % again.size();
    }
    if (stack.getProfiles(2).size() != std::size_t(size))
        state.SkipWithError("the stack lost profiles");
}

struct KeyOrder
{
    bool operator()(const std::pair<int, int>& a, const std::pair<int, int>& b) const
    {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
};

void BM_MapAdd(benchmark::State& state)
{
    const int size = int(state.range(0));
    std::map<std::pair<int, int>, std::pair<libsmartcharge::ChargingProfile, QString>, KeyOrder> map;
    std::vector<libsmartcharge::ChargingProfile> again;
    for (int n = 0; n < size; ++n) {
        again.push_back(csmsProfile(n));
        map.emplace(std::pair{n, n + 1}, std::pair{again.back(), QString()});
    }
    std::size_t next = 0;
    for (auto _ : state) {
        libsmartcharge::ChargingProfile p = again[next];
        const nlohmann::json j = p;
        const std::pair key{p.stackLevel, p.id};
        map.erase(key);
        benchmark::DoNotOptimize(map.emplace(key, std::pair{std::move(p), QString::fromStdString(j.dump())}));
        next = (next + 1) % again.size();
    }
}

BENCHMARK(BM_StackAdd)->Arg(10)->Arg(1000)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MapAdd)->Arg(10)->Arg(1000)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::stationWithoutBus();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("LIMA"), QStringLiteral("profile stack addition benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("LIMA"), QStringLiteral("benchmark context"));
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    bool met = true;
    for (const char* size : {"10", "1000"}) {
        const std::string suffix = std::string("/") + size + "/min_time:0.100/repeats:3_median";
        met = stationtest::reportRatio(times, "BM_StackAdd" + suffix, "BM_MapAdd" + suffix, 13.0) && met;
    }
    stationtest::shutdownStation();
    return met ? 0 : 1;
}
