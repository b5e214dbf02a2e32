// One decision step of automatic phase switching against the store work it cannot avoid:
// the same store reads and one write of the phase-switch information, in the daemon's own store.

#include "PhaseThresholds.h"
#include "RecordingPhaseApp.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/phase/cAutomaticPhaseSwitch.h"

#include "clients/branding/cBranding.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <vector>

namespace {

// Charging on three phases at a power that needs no switch: every condition and rule is
// evaluated, nothing is logged but the service line, which the benchmark does not print.
void prepare(cDatabase& db)
{
    makeSwitchPossible(db);
    db.setICanEVSEState(5);
    db.setChargeState(5);
    db.setCurrentUsedNumberOfPhases(3);
    db.setActualPhaseTerminals(3);
    db.setRecommendedTotalPower(11000);
}

// The information object as the handler's start publishes it (fifteen keys): the baseline's write
// compares and copies the same object the handler's does.
QJsonObject publishedInfo()
{
    cDatabase db;
    prepare(db);
    PhaseSwitch::cAutomaticPhaseSwitch automatic(db, nullptr);
    automatic.Init();
    return db.getPhaseSwitchInfo();
}

void BM_StoreReadsAndInfoWrite(benchmark::State& state)
{
    cDatabase db;
    prepare(db);
    db.setPhaseSwitchInfo(publishedInfo());
    int evMax = -1;
    long i = 0;
    for (auto _ : state) {
        QJsonObject info = db.getPhaseSwitchInfo();
        if (db.getChargeState() != 0)
            evMax = qMax(evMax, db.getCurrentUsedNumberOfPhases());
        info[QStringLiteral("EVmaxNumberOfPhases")] = evMax + int(++i % 2); // a change, so the write notifies
        db.setPhaseSwitchInfo(info);
        bool ok = db.getPhaseSwitchInfo().value(QStringLiteral("SwitchPossible")).toBool();
        ok = ok && db.getPhaseSwitchEnabled() && db.getAutoPhaseSwitchEnabled();
        ok = ok && unsigned(db.getICanEVSEState()) <= 5 && !db.getHlcLimitation() && db.getChargeState() != 2;
        const int sum = db.getICanEVSEState() + db.getCurrentUsedNumberOfPhases() + db.getRecommendedTotalPower();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_AutomaticSwitchHandler(benchmark::State& state)
{
    cDatabase db;
    prepare(db);
    RecordingPhaseApp app;
    PhaseSwitch::cAutomaticPhaseSwitch automatic(db, &app);
    automatic.Init();
    long i = 0;
    for (auto _ : state) {
        // Plugged out and in again, so the vehicle's maximum and the information change.
        db.setChargeState(++i % 2 ? 5 : 0);
        benchmark::DoNotOptimize(automatic.automaticSwitchHandler());
    }
}

BENCHMARK(BM_StoreReadsAndInfoWrite)->MinTime(stationtest::minTime(0.1))->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AutomaticSwitchHandler)->MinTime(stationtest::minTime(0.1))->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    // The brand's thresholds from a scratch feature list; log lines are not what is measured.
    stationtest::ScratchRoot root;
    if (!useThresholdsFeature(root, true, compactText(kThresholds)))
        return 1;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    // The two rows' repetitions alternate, so a busy spell of the machine falls on both.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    // The baseline is the daemon's own store doing the handler's reads and its one write: what
    // the decision itself costs on top of them.
    const bool met = stationtest::reportOverhead(times, "BM_AutomaticSwitchHandler/min_time:0.100/repeats:5_median",
                                                 "BM_StoreReadsAndInfoWrite/min_time:0.100/repeats:5_median", 1.8);
    return met ? 0 : 1;
}
