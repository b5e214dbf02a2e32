// Adding a CSMS profile to a stack of 10 and of 1,000 profiles, against the bare work of the
// same addition: a std::map keyed as the stack keys its lists taking the profile in place of
// the held one, with the profile's JSON text written by nlohmann. Each iteration hands over a
// held id again at its level, so the stack keeps its size. The stored lists are written once
// per turn of the event loop, which the loop here never reaches.
//
// Target 7.6x at both sizes: the stack also runs the CSMS rules, looks up the id and the stack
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

#include <cstdio>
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

// A stack of the size, each run handing over a held id again at its level.
struct StackAdd
{
    explicit StackAdd(int size)
        : size(size)
    {
        stack.onPersistencyInitialized();
        for (int n = 0; n < size; ++n)
            stack.addProfile(csmsProfile(n), libsmartcharge::ChargingLimitSourceEnum::CSO);
        for (int n = 0; n < size; ++n)
            again.push_back(csmsProfile(n));
    }
    bool run()
    {
        benchmark::DoNotOptimize(stack.addProfile(again[next], libsmartcharge::ChargingLimitSourceEnum::CSO));
        next = (next + 1) % again.size();
        return true;
    }
    bool keptItsSize() const { return stack.getProfiles(2).size() == std::size_t(size); }
    const int size;
    ChargeProfileStack stack{g_clock, g_vault};
    std::vector<libsmartcharge::ChargingProfile> again;
    std::size_t next = 0;
};

struct KeyOrder
{
    bool operator()(const std::pair<int, int>& a, const std::pair<int, int>& b) const
    {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
};

struct MapAdd
{
    explicit MapAdd(int size)
    {
        for (int n = 0; n < size; ++n) {
            again.push_back(csmsProfile(n));
            map.emplace(std::pair{n, n + 1}, std::pair{again.back(), QString()});
        }
    }
    bool run()
    {
        libsmartcharge::ChargingProfile p = again[next];
        const nlohmann::json j = p;
        const std::pair key{p.stackLevel, p.id};
        map.erase(key);
        benchmark::DoNotOptimize(map.emplace(key, std::pair{std::move(p), QString::fromStdString(j.dump())}));
        next = (next + 1) % again.size();
        return true;
    }
    std::map<std::pair<int, int>, std::pair<libsmartcharge::ChargingProfile, QString>, KeyOrder> map;
    std::vector<libsmartcharge::ChargingProfile> again;
    std::size_t next = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::stationWithoutBus();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("LIMA"), QStringLiteral("profile stack addition benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("LIMA"), QStringLiteral("benchmark context"));
    bool met = true;
    {
        // Each row's batches alternate with its baseline's, so a busy spell of the machine or a
        // frequency step falls on both.
        StackAdd stack10(10), stack1000(1000);
        MapAdd map10(10), map1000(1000);
        const stationtest::AlternatedPair pair10("BM_StackAdd/10", "BM_MapAdd/10", [&] { return stack10.run(); },
                                                 [&] { return map10.run(); });
        const stationtest::AlternatedPair pair1000("BM_StackAdd/1000", "BM_MapAdd/1000",
                                                   [&] { return stack1000.run(); }, [&] { return map1000.run(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        met = pair10.report("", 4.4) && met;
        met = pair1000.report("", 4.3) && met;
        for (const StackAdd* stack : {&stack10, &stack1000})
            if (!stack->keptItsSize()) {
                std::printf("the stack of %d lost profiles\n", stack->size);
                met = false;
            }
    }
    stationtest::shutdownStation();
    return met ? 0 : 1;
}
