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

// The handler's store reads and its one write of the information, in a store of their own.
struct StoreReadsAndInfoWrite
{
    StoreReadsAndInfoWrite()
    {
        prepare(db);
        db.setPhaseSwitchInfo(publishedInfo());
    }
    bool run()
    {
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
        return true;
    }
    cDatabase db;
    int evMax = -1;
    long i = 0;
};

struct AutomaticSwitchHandler
{
    AutomaticSwitchHandler()
    {
        prepare(db);
        automatic.Init();
    }
    bool run()
    {
        // Plugged out and in again, so the vehicle's maximum and the information change.
        db.setChargeState(++i % 2 ? 5 : 0);
        benchmark::DoNotOptimize(automatic.automaticSwitchHandler());
        return true;
    }
    cDatabase db;
    RecordingPhaseApp app;
    PhaseSwitch::cAutomaticPhaseSwitch automatic{db, &app};
    long i = 0;
};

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

    // The two rows' batches alternate, so a busy spell of the machine falls on both.
    bool met = false;
    {
        AutomaticSwitchHandler handler;
        StoreReadsAndInfoWrite store;
        const stationtest::AlternatedPair pair("BM_AutomaticSwitchHandler", "BM_StoreReadsAndInfoWrite",
                                               [&] { return handler.run(); }, [&] { return store.run(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        // The baseline is the daemon's own store doing the handler's reads and its one write:
        // what the decision itself costs on top of them.
        met = pair.report("overhead ", 1.7);
    }
    return met ? 0 : 1;
}
