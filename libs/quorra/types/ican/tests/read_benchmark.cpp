// Reading the charging state and the phase measurements happens on every iCAN change in
// several daemons. Each in alternated pairs of one run: reading a record from its text against
// parsing the text alone, and reading it from the parsed object against the same keys read and
// type-checked with QJsonObject's own calls.

#include "types/ican/ChargingRecords.h"

#include <QJsonDocument>
#include <QJsonObject>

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

const QJsonObject kState = QJsonDocument::fromJson(kStateText).object();
const QJsonObject kMeasurements = QJsonDocument::fromJson(kMeasurementText).object();

bool parse(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    benchmark::DoNotOptimize(document);
    return document.isObject();
}

bool readState(const QJsonObject& object)
{
    CICanStateCharging record;
    const bool ok = record.Deserialize(object);
    benchmark::DoNotOptimize(record);
    return ok;
}

bool readMeasurements(const QJsonObject& object)
{
    ElCurrenMeasurements record;
    const bool ok = ElCurrenMeasurements::FromJSON(object, record);
    benchmark::DoNotOptimize(record);
    return ok;
}

// The state's keys, each looked up, type-checked and stored.
bool bareStateReads(const QJsonObject& object)
{
    static const char* const kInts[] = {"State_System",     "Reason_CutOff",    "Reason_Derating",
                                        "Grid_Hz",          "State_EVSE",       "PhaseDetected_L1",
                                        "PhaseDetected_L2", "PhaseDetected_L3", "VehicleCableCurrent",
                                        "ActualPhaseTerminals"};
    static const char* const kBools[] = {"State_PE_Grid", "State_GroundMonitor", "DetectStateCarCable", "ChargeLock",
                                         "PhaseSwitchingMode"};
    int ints[10];
    bool bools[5];
    for (int i = 0; i < 10; ++i) {
        const QJsonValue v = object.value(QLatin1String(kInts[i]));
        if (!v.isDouble())
            return false;
        ints[i] = v.toInt();
    }
    for (int i = 0; i < 5; ++i) {
        const QJsonValue v = object.value(QLatin1String(kBools[i]));
        if (!v.isBool())
            return false;
        bools[i] = v.toBool();
    }
    benchmark::DoNotOptimize(ints);
    benchmark::DoNotOptimize(bools);
    return true;
}

// Each phase's object found, its three numbers type-checked and stored.
bool bareMeasurementReads(const QJsonObject& object)
{
    double values[9];
    int n = 0;
    for (const char* phase : {"L1", "L2", "L3"}) {
        const auto it = object.constFind(QLatin1String(phase));
        if (it == object.constEnd())
            return false;
        const QJsonObject measurement = it.value().toObject();
        for (const char* key : {"Ampere", "Power", "Volts"}) {
            const QJsonValue v = measurement.value(QLatin1String(key));
            if (!v.isDouble())
                return false;
            values[n++] = v.toDouble();
        }
    }
    benchmark::DoNotOptimize(values);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    stationtest::AlternatedPair stateText(
        "ReadState", "ParseState", [] { return readState(QJsonDocument::fromJson(kStateText).object()); },
        [] { return parse(kStateText); });
    stationtest::AlternatedPair measurementText(
        "ReadMeasurements", "ParseMeasurements",
        [] { return readMeasurements(QJsonDocument::fromJson(kMeasurementText).object()); },
        [] { return parse(kMeasurementText); });
    stationtest::AlternatedPair stateObject("ReadStateObject", "BareStateReads", [] { return readState(kState); },
                                            [] { return bareStateReads(kState); });
    stationtest::AlternatedPair measurementObject("ReadMeasurementsObject", "BareMeasurementReads",
                                                  [] { return readMeasurements(kMeasurements); },
                                                  [] { return bareMeasurementReads(kMeasurements); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

    bool ok = stateText.report({}, 1.6);
    ok = measurementText.report({}, 1.6) && ok;
    ok = stateObject.report({}, 0.32) && ok;
    ok = measurementObject.report({}, 0.80) && ok;
    return ok ? 0 : 1;
}
