// Payload codecs against the JSON library's own work on the same text, in the same run:
// decoding a SetChargingProfileRequest of 3 schedules x 1024 periods against parsing its text,
// and encoding it against dumping the parsed value; writing a NotifyReportRequest of 500
// report entries to text against building and dumping the same nlohmann value by hand, and
// reading it back against parsing the text alone (target 2x each). Fails only far beyond.
#include "messages/DeviceModel.h"
#include "messages/SmartCharging.h"

#include "stationtest/BenchTimes.h"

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

// The report as the charge point core builds it, and the same value built by hand.
ocpp2::message::NotifyReportRequest report()
{
    using namespace ocpp2::type;
    ocpp2::message::NotifyReportRequest request;
    request.generatedAt = ocpp::type::DateTime::FromString(QStringLiteral("2026-03-01T10:15:30Z"));
    request.requestId = 4;
    request.seqNo = 0;
    request.tbc = false;
    for (int i = 0; i < 500; ++i) {
        ReportData data;
        data.component.name = QStringLiteral("SampledDataCtrlr");
        data.component.evse = EVSE{1 + i % 2, std::nullopt};
        data.variable.name = QStringLiteral("TxEndedInterval");
        data.variable.instance = QString::number(i);
        VariableAttribute attribute;
        attribute.type = ocpp2_enum_decl::AttributeEnum::Actual;
        attribute.mutability = ocpp2_enum_decl::MutabilityEnum::ReadWrite;
        attribute.persistent = true;
        attribute.value = QString::number(i * 10);
        data.variableAttribute.push_back(attribute);
        VariableCharacteristics characteristics;
        characteristics.dataType = ocpp2_enum_decl::DataEnum::integer;
        characteristics.supportsMonitoring = false;
        characteristics.unit = QStringLiteral("s");
        data.variableCharacteristics = characteristics;
        request.reportData.push_back(data);
    }
    return request;
}

json reportByHand()
{
    json entries = json::array();
    for (int i = 0; i < 500; ++i) {
        entries.push_back({{"component", {{"name", "SampledDataCtrlr"}, {"evse", {{"id", 1 + i % 2}}}}},
                           {"variable", {{"name", "TxEndedInterval"}, {"instance", std::to_string(i)}}},
                           {"variableAttribute",
                            json::array({{{"type", "Actual"}, {"mutability", "ReadWrite"}, {"persistent", true},
                                          {"value", std::to_string(i * 10)}}})},
                           {"variableCharacteristics", {{"dataType", "integer"}, {"supportsMonitoring", false}, {"unit", "s"}}}});
    }
    return {{"generatedAt", "2026-03-01T10:15:30Z"}, {"requestId", 4}, {"seqNo", 0}, {"tbc", false}, {"reportData", entries}};
}

void BuildAndDumpReport(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(reportByHand().dump());
}

void EncodeReport(benchmark::State& state)
{
    const ocpp2::message::NotifyReportRequest request = report();
    for (auto _ : state) {
        json j;
        to_json(j, request);
        benchmark::DoNotOptimize(j.dump());
    }
}

void ParseReport(benchmark::State& state)
{
    const std::string text = reportByHand().dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text));
}

void DecodeReport(benchmark::State& state)
{
    const std::string text = reportByHand().dump();
    for (auto _ : state) {
        ocpp2::message::NotifyReportRequest request;
        from_json(json::parse(text), request);
        benchmark::DoNotOptimize(request);
    }
}

BENCHMARK(ParseProfile);
BENCHMARK(DecodeProfile);
BENCHMARK(DumpProfile);
BENCHMARK(EncodeProfile);
BENCHMARK(BuildAndDumpReport);
BENCHMARK(EncodeReport);
BENCHMARK(ParseReport);
BENCHMARK(DecodeReport);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    bool ok = stationtest::reportRatio(times, "DecodeProfile", "ParseProfile", 2.0, 6.0);
    ok = stationtest::reportRatio(times, "EncodeProfile", "DumpProfile", 2.0, 6.0) && ok;
    ok = stationtest::reportRatio(times, "EncodeReport", "BuildAndDumpReport", 2.0, 6.0) && ok;
    ok = stationtest::reportRatio(times, "DecodeReport", "ParseReport", 2.0, 6.0) && ok;
    return ok ? 0 : 1;
}
