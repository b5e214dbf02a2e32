// Composite schedules for N and 2N daily-recurring profiles over a week, and reading a profile
// text against parsing the same text with nlohmann alone, each pair in alternated batches.

#include "smartcharge/CSmartChargingProfilesStack.h"

#include <nlohmann/json.hpp>

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace libsmartcharge;

const QDateTime kT0(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
constexpr int kWeek = 7 * 86400;

// Recurring profile i has stack level i, so n profiles make n layers, and each starts 600 s
// earlier than the one before, which shifts its period changes against theirs.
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
    // Four periods of six hours whose neighbours differ in limit, so they cannot merge: profile 5
    // gets 6500, 6600, 6000 and 6100.
    for (int k = 0; k < 4; ++k)
        s.chargingSchedulePeriod.push_back({6000.0 + 100 * ((i + k) % 7), k * 21600, 3, std::nullopt});
    p.chargingSchedule = {s};
    return p;
}

// A stack of n daily profiles, its week's composite schedule made on every run.
class Composite
{
public:
    explicit Composite(int n) : m_stack(1, 230, 3)
    {
        std::vector<ChargingProfile> profiles;
        for (int i = 0; i < n; ++i)
            profiles.push_back(daily(i));
        // Filling the stack belongs to the setup; run measures only the composing.
        m_stack.UpdateAndActivateProfiles(profiles, kT0);
    }
    bool run()
    {
        // Made anew on every run because CreateCompositeSchedule appends periods to what it is
        // given.
        CompositeSchedule result;
        m_stack.CreateCompositeSchedule(kT0, kWeek, result, 22000, ChargingRateUnitEnum::A);
        benchmark::DoNotOptimize(result);
        return true;
    }

private:
    CSmartChargingProfilesStack m_stack;
};

// A text with 24 hourly periods, written through ChargingProfile's conversion operator on return.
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

constexpr int kN = 24;

} // namespace

int main(int argc, char** argv)
{
    // Each pair of rows alternates in batches of the same run.
    Composite once(kN), twice(2 * kN);
    // The lambdas capture the stacks by reference, so both must live until runBenchmarks returns.
    stationtest::AlternatedPair composites("composite/" + std::to_string(2 * kN), "composite/" + std::to_string(kN),
                                           [&] { return twice.run(); }, [&] { return once.run(); });
    const QString text = profileText();
    // Converted outside the measured lambda, so the nlohmann row pays for parsing alone.
    const std::string plain = text.toStdString();
    stationtest::AlternatedPair profile(
        "profile_text_read", "nlohmann_parse",
        [&] {
            const ChargingProfile read(text);
            benchmark::DoNotOptimize(read);
            return true;
        },
        [&] {
            const nlohmann::json parsed = nlohmann::json::parse(plain);
            benchmark::DoNotOptimize(parsed);
            return parsed.is_object();
        });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = composites.report({}, 3.0);
    // report is called before the && so that a failure of the first pair does not skip the second
    // report. The exit code is 1 if either returns false.
    ok = profile.report({}, 1.8) && ok;
    return ok ? 0 : 1;
}
