// The one-second step over 1000 periodic monitors of which none is due, against a bare loop
// over the same records doing the same tests, the two taking turns in short batches (target 1.4).

#include "ModelFixture.h"

#include "devicemodel/DeviceModel.h"
#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace monitoring_bench {

struct BenchSource : devicemodel::IModelDataSource
{
    bool ReadEichrechtEnabled() const override { return false; }
    double ReadMaxPower() const override { return 11000.0; }
};

// The monitors are installed at kStart with an interval of 3600 s and the step runs at kNow, 30 s
// later, so none of them can fall due.
const ocpp::type::DateTime kStart(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
const ocpp::type::DateTime kNow(QDateTime(QDate(2026, 3, 1), QTime(12, 0, 30), Qt::UTC));

// 1000 Periodic monitors of one hour on the variables of the EVSE and the temperature points.
struct Station
{
    Station()
    {
        const auto custom = ocpp2::type::EventNotificationEnum(ocpp2_enum_decl::EventNotificationEnum::CustomMonitor);
        QVector<ocpp2::cmodel::IVariable*> targets;
        for (ocpp2::cmodel::IComponent* c : {static_cast<ocpp2::cmodel::IComponent*>(&model.EVSE),
                                             static_cast<ocpp2::cmodel::IComponent*>(&model.TemperatureSensor)}) {
            // Only variables that support monitoring are taken, because AddMonitor refuses the
            // others and the count would fall short of 1000.
            for (auto* v : c->GetVariables()) {
                if (v->GetCharacteristics().supportsMonitoring)
                    targets.append(v);
            }
        }
        for (int i = 0; i < 1000; ++i) {
            ocpp2::cmodel::IVariable* v = targets[i % targets.size()];
            ocpp2::type::VariableMonitoring m;
            m.id = 1001 + i;
            // When i has gone once through the targets the severity rises by one. With 40 targets,
            // i = 40 returns to the first variable with severity 1. It stays below 1000, so the
            // severity limit of the step filters nothing out.
            m.severity = i / targets.size(); // distinct per variable: no duplicates
            m.type = ocpp2_enum_decl::MonitorEnum::Periodic;
            m.value = 3600;
            ocpp2::type::SetMonitoringResult result;
            v->GetComponent()->AddMonitor(*v, m, custom, kStart, result);
        }
        for (auto* c : model.GetComponents()) {
            // The records are copied after the last monitor is installed, so the bare loop sees
            // the same ones without going through the components.
            for (const auto& r : c->GetMonitors())
                bare.push_back(r);
        }
    }
    // The model holds pointers to these three members, so they are declared before it and outlive
    // it.
    BenchSource source;
    dmtest::RecordingObserver observer;
    dmtest::RecordingProvider provider;
    devicemodel::DeviceModel model{&source, &observer, &provider};
    std::vector<ocpp2::cmodel::MonitoringRecord> bare;
};

Station& station()
{
    static Station s;
    return s;
}

// Applies the same severity, variable, transaction and due tests as the baseline for the step.
// Returning false means that a monitor was due and the measurement is not the intended one.
bool bareLoop()
{
    int due = 0;
    for (auto& r : station().bare) {
        if (r.monitor.severity <= 1000 && r.variable && !r.monitor.transaction && r.IsDue(kNow))
            ++due;
    }
    benchmark::DoNotOptimize(due);
    return due == 0;
}

bool periodicStep()
{
    static int counter = 0;
    // Kept between calls so that the step is not charged for creating them. They stay empty as
    // long as nothing is due.
    static std::vector<ocpp2::type::EventData> lessSevere, queued;
    station().model.ProcessPeriodicMonitors(kNow, false, 1000, counter, lessSevere, queued);
    benchmark::DoNotOptimize(lessSevere.size() + queued.size());
    return lessSevere.empty() && queued.empty();
}

} // namespace monitoring_bench

int main(int argc, char** argv)
{
    const stationtest::AlternatedPair pair("PeriodicStep", "BareLoop", monitoring_bench::periodicStep,
                                           monitoring_bench::bareLoop);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    std::printf("monitors installed: %zu\n", monitoring_bench::station().bare.size());
    // The exit code follows the ratio of the two loops, so a step slower than 1.4 times the bare
    // loop makes the program fail.
    return pair.report("", 1.4) ? 0 : 1;
}
