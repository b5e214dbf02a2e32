// Payload codecs against the JSON library's own work on the same text, in the same run:
// decoding a SetChargingProfileRequest of 3 schedules x 1024 periods against parsing its text,
// and encoding it against dumping the parsed value (target 2x each). Fails only far beyond.
#include "messages/SmartCharging.h"

#include "BenchRatios.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using nlohmann::json;

const std::string& profileText()
{
    static const std::string text = [] {
        json schedules = json::array();
        for (int s = 0; s < 3; ++s) {
            json periods = json::array();
            for (int p = 0; p < 1024; ++p)
                periods.push_back({{"startPeriod", p * 60}, {"limit", 6.0 + (p % 26)}, {"numberPhases", 3}});
            schedules.push_back({{"id", s + 1}, {"chargingRateUnit", "A"}, {"chargingSchedulePeriod", periods}});
        }
        const json request = {{"evseId", 1},
                              {"chargingProfile",
                               {{"id", 7},
                                {"stackLevel", 1},
                                {"chargingProfileKind", "Absolute"},
                                {"chargingProfilePurpose", "TxDefaultProfile"},
                                {"validFrom", "2026-03-01T00:00:00Z"},
                                {"chargingSchedule", schedules}}}};
        return request.dump();
    }();
    return text;
}

void ParseProfile(benchmark::State& state)
{
    const std::string& text = profileText();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text));
}

void DecodeProfile(benchmark::State& state)
{
    const json parsed = json::parse(profileText());
    for (auto _ : state) {
        ocpp2::message::SetChargingProfileRequest request;
        from_json(parsed, request);
        benchmark::DoNotOptimize(request);
    }
}

void DumpProfile(benchmark::State& state)
{
    const json parsed = json::parse(profileText());
    for (auto _ : state)
        benchmark::DoNotOptimize(parsed.dump());
}

void EncodeProfile(benchmark::State& state)
{
    const auto request = json::parse(profileText()).get<ocpp2::message::SetChargingProfileRequest>();
    for (auto _ : state) {
        json j;
        to_json(j, request);
        benchmark::DoNotOptimize(j);
    }
}

BENCHMARK(ParseProfile);
BENCHMARK(DecodeProfile);
BENCHMARK(DumpProfile);
BENCHMARK(EncodeProfile);

} // namespace

int main(int argc, char** argv)
{
    return ocpp2test::runBenchRatios(argc, argv, {{"DecodeProfile", "ParseProfile", 2.0}, {"EncodeProfile", "DumpProfile", 2.0}}, 3.0);
}
