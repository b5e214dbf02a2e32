// Rebuilding a mirrored list of 20 profiles from the SECC daemon's "$"-joined text, against
// parsing the same 20 texts with nlohmann-json alone (target: within 2x).

#include "readers/GetProfileHandler.h"
#include "stationtest/BenchTimes.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kProfiles = 20;
const QDateTime kT0(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);

QString profileText(int i)
{
    libsmartcharge::ChargingProfile p;
    p.id = i;
    p.stackLevel = i % 5;
    p.chargingProfileKind = libsmartcharge::ChargingProfileKindEnum::Absolute;
    p.chargingProfilePurpose = libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile;
    p.validFrom = kT0;
    p.validTo = kT0.addDays(30);
    libsmartcharge::ChargingSchedule s;
    s.id = 1;
    s.startSchedule = kT0;
    s.duration = 86400;
    for (int k = 0; k < 6; ++k)
        s.chargingSchedulePeriod.push_back({16.0 + k % 3, k * 3600, 3, std::nullopt});
    p.chargingSchedule = {s};
    return p;
}

QStringList texts()
{
    QStringList out;
    for (int i = 0; i < kProfiles; ++i)
        out.append(profileText(i));
    return out;
}

void BM_RebuildList(benchmark::State& state)
{
    const QString joined = texts().join(QLatin1Char('$'));
    GetProfileHandler handler;
    for (auto _ : state) {
        handler.onCSOProfilesUpdated(joined);
        benchmark::DoNotOptimize(handler.ProfileCount());
    }
    if (handler.GetProfiles(3).size() != kProfiles)
        state.SkipWithError("list not rebuilt");
}

void BM_NlohmannParse(benchmark::State& state)
{
    std::vector<std::string> parts;
    for (const QString& t : texts())
        parts.push_back(t.toStdString());
    for (auto _ : state) {
        for (const std::string& part : parts)
            benchmark::DoNotOptimize(nlohmann::json::parse(part));
    }
}

BENCHMARK(BM_RebuildList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMicrosecond);

// The daemon's log sink is outside what is measured.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    qInstallMessageHandler(quiet);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    qInstallMessageHandler(nullptr);
    return stationtest::reportRatio(times, "BM_RebuildList", "BM_NlohmannParse", 2.0) ? 0 : 1;
}
