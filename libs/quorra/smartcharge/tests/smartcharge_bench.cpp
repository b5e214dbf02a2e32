// Composite schedules for N and 2N daily-recurring profiles over a week (2N within 3x of N),
// and reading a profile text against parsing the same text with nlohmann alone (within 2x).

#include "smartcharge/CSmartChargingProfilesStack.h"

#include <nlohmann/json.hpp>

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace libsmartcharge;

const QDateTime kT0(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
constexpr int kWeek = 7 * 86400;

// Nanoseconds per iteration of each case's last run, for the ratios printed at the end.
std::map<std::string, double> g_nsPerCall;

template <typename Body>
void timed(benchmark::State& state, const std::string& name, Body body)
{
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begin;
    g_nsPerCall[name] = elapsed.count() / static_cast<double>(state.iterations());
}

ChargingProfile daily(int i)
{
    ChargingProfile p;
    p.id = i;
    p.stackLevel = i;
    p.chargingProfileKind = ChargingProfileKindEnum::Recurring;
    p.chargingProfilePurpose = ChargingProfilePurposeEnum::TxDefaultProfile;
    p.recurrencyKind = RecurrencyKindEnum::Daily;
    ChargingSchedule s;
    s.id = 1;
    s.startSchedule = kT0.addSecs(-600 * i);
    for (int k = 0; k < 4; ++k)
        s.chargingSchedulePeriod.push_back({6000.0 + 100 * ((i + k) % 7), k * 21600, 3, std::nullopt});
    p.chargingSchedule = {s};
    return p;
}

void composite(benchmark::State& state)
{
    std::vector<ChargingProfile> profiles;
    for (int i = 0; i < state.range(0); ++i)
        profiles.push_back(daily(i));
    CSmartChargingProfilesStack stack(1, 230, 3);
    stack.UpdateAndActivateProfiles(profiles, kT0);
    timed(state, "composite/" + std::to_string(state.range(0)), [&] {
        CompositeSchedule result;
        stack.CreateCompositeSchedule(kT0, kWeek, result, 22000, ChargingRateUnitEnum::A);
        benchmark::DoNotOptimize(result);
    });
}

QString profileText()
{
    ChargingProfile p = daily(3);
    p.chargingProfileKind = ChargingProfileKindEnum::Absolute;
    p.validFrom = kT0;
    p.validTo = kT0.addDays(30);
    p.transactionId = QStringLiteral("4711");
    ChargingSchedule& s = p.chargingSchedule[0];
    s.chargingSchedulePeriod.clear();
    for (int k = 0; k < 24; ++k)
        s.chargingSchedulePeriod.push_back({16.0 + k % 3, k * 3600, 3, std::nullopt});
    s.duration = 86400;
    return p;
}

void parseProfile(benchmark::State& state)
{
    const QString text = profileText();
    timed(state, "profile", [&] { benchmark::DoNotOptimize(ChargingProfile(text)); });
}

void parseJsonOnly(benchmark::State& state)
{
    const std::string text = profileText().toStdString();
    timed(state, "json", [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}

constexpr int kN = 24;

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("composite_week", composite)->Arg(kN)->Arg(2 * kN)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("parse_profile", parseProfile);
    benchmark::RegisterBenchmark("parse_json_only", parseJsonOnly);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const auto time = [](const std::string& name) {
        const auto it = g_nsPerCall.find(name);
        return it == g_nsPerCall.end() ? 0.0 : it->second;
    };
    const std::string twice = "composite/" + std::to_string(2 * kN);
    const std::string once = "composite/" + std::to_string(kN);
    bool ok = stationtest::reportRatioOf(twice, time(twice), once, time(once), 3.0);
    ok = stationtest::reportRatioOf("profile_text_read", time("profile"), "nlohmann_parse", time("json"), 2.0) && ok;
    return ok ? 0 : 1;
}
