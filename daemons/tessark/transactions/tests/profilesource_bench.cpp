// Rebuilding a mirrored list of 20 profiles from the SECC daemon's "$"-joined text, against
// parsing the same 20 texts with nlohmann-json alone, the two taking turns in short batches
// (target: within 2.1x).

#include "readers/GetProfileHandler.h"
#include "stationtest/BenchTimes.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Used on both sides: the number of texts that are joined or parsed singly, and the count the
// handler must report after a rebuild.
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
    // Six periods one hour apart, starting at 0 to 18000 s; the first value cycles through 16, 17
    // and 18.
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

// The daemon's log sink is outside what is measured.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet);
    const QString joined = texts().join(QLatin1Char('$'));
    GetProfileHandler handler;
    std::vector<std::string> parts;
    // Converted before timing, so the JSON side pays for parsing alone. texts() builds from
    // constants, so this second call yields the same 20 texts as the joined string.
    for (const QString& t : texts())
        parts.push_back(t.toStdString());
    const stationtest::AlternatedPair pair(
        "BM_RebuildList", "BM_NlohmannParse",
        [&] {
            handler.onCSOProfilesUpdated(joined);
            return handler.ProfileCount() == kProfiles;
        },
        [&] {
            for (const std::string& part : parts)
                benchmark::DoNotOptimize(nlohmann::json::parse(part));
            return true;
        });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // Checked once more after the runs: a fast rebuild that lost profiles still gives exit code 1.
    const bool rebuilt = handler.GetProfiles(3).size() == kProfiles;
    // A null handler brings back Qt's default one, so what report() may log through Qt is not
    // swallowed.
    qInstallMessageHandler(nullptr);
    return pair.report("", 2.1) && rebuilt ? 0 : 1;
}
