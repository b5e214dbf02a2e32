// Reading the charging state and the phase measurements happens on every iCAN change in
// several daemons: reading a record from its text must cost little more than parsing the text.
// Prints the ratio (parse + read) / (parse alone) per record (target 1.3).

#include "types/ican/ChargingRecords.h"

#include <QJsonDocument>

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace iCan::data;

namespace {

const QByteArray kStateText = R"({"ActualPhaseTerminals":3,"ChargeLock":true,"DetectStateCarCable":true,)"
                              R"("Grid_Hz":50,"PhaseDetected_L1":1,"PhaseDetected_L2":1,"PhaseDetected_L3":1,)"
                              R"("PhaseSwitchingMode":false,"Reason_CutOff":0,"Reason_Derating":0,"State_EVSE":3,)"
                              R"("State_GroundMonitor":true,"State_PE_Grid":true,"State_System":4,"VehicleCableCurrent":32})";
const QByteArray kMeasurementText =
    R"({"L1":{"Ampere":15.93,"Frequency":50.01,"Power":3662.4,"Volts":229.9},)"
    R"("L2":{"Ampere":16.02,"Power":3690.1,"Volts":230.3},"L3":{"Ampere":15.88,"Power":3651.7,"Volts":229.6}})";

void ParseState(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(kStateText));
}

void ReadState(benchmark::State& state)
{
    CICanStateCharging record;
    for (auto _ : state) {
        const bool ok = record.Deserialize(QJsonDocument::fromJson(kStateText).object());
        benchmark::DoNotOptimize(ok);
    }
}

void ParseMeasurements(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(kMeasurementText));
}

void ReadMeasurements(benchmark::State& state)
{
    ElCurrenMeasurements record;
    for (auto _ : state) {
        const bool ok = ElCurrenMeasurements::FromJSON(QJsonDocument::fromJson(kMeasurementText).object(), record);
        benchmark::DoNotOptimize(ok);
    }
}

BENCHMARK(ParseState);
BENCHMARK(ReadState);
BENCHMARK(ParseMeasurements);
BENCHMARK(ReadMeasurements);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();

    const bool state = stationtest::reportRatio(times, "ReadState", "ParseState", 1.3);
    const bool measurements = stationtest::reportRatio(times, "ReadMeasurements", "ParseMeasurements", 1.3);
    return state && measurements ? 0 : 1;
}
