// One step of the application machine over all regions, plugged in and out, as an overhead
// ratio (no library runs this machine): against the least any table-driven machine does for
// the same events, a scan of the same transition tables from the same states with the guard's
// questions to the application and the store. And no heap allocation per step after init.

#include "RecordingScc.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/machine/AppTables.h"
#include "states/machine/AppsStateMachine.h"

#include "stationtest/Allocations.h"
#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Plugged in and out: each step runs the CAN, charging, SLAC and time regions, the charging
// guard asks the application and the store.
struct Rig
{
    Rig()
    {
        machine.setDatabase(&db);
        machine.setSCC(&scc);
        machine.init();
        machine.processEvent(AppsStates::evInitDone);
    }
    int step(long i)
    {
        return machine.processEvent(i % 2 ? AppsStates::evCarDisconnect : AppsStates::evCarConnect);
    }
    cDatabase db;
    RecordingScc scc;
    AppsStates::AppsStateMachine machine{nullptr};
};

// The rows of the running regions for the event, from the states the machine is in, and the
// guard of the plug-in rows asked as the machine asks it.
struct BareTableScan
{
    BareTableScan()
    {
        for (int region : regions)
            current[region] = rig.machine.currentState(region);
    }
    bool run()
    {
        using namespace AppsStates;
        const int event = ++i % 2 ? evCarDisconnect : evCarConnect;
        // The guard's questions, asked on every step: the store's locked reads weigh on both
        // sides alike (a scan of the tables alone, some 30 ns, swung twice as much as the step
        // with the load on its core's sibling).
        const bool hlc = !rig.scc.isUpdateOn() && rig.db.getHLCAllowed() && rig.db.getSeccHlcRequest();
        for (int region : regions) {
            const TransitionTable table = transitionTable(region);
            for (int r = 0; r < table.count; ++r) {
                const Transition& row = table.rows[r];
                if (row.from != current[region] || row.event != event)
                    continue;
                bool holds = true;
                if (row.guard == gUnpluggedToBasic || row.guard == gUnpluggedToHlc)
                    holds = row.guard == gUnpluggedToHlc ? hlc : !hlc;
                if (holds) {
                    current[region] = row.to;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(current);
        return true;
    }
    Rig rig;
    const int regions[4] = {AppsStates::rgCAN, AppsStates::rgCharging, AppsStates::rgSLAC, AppsStates::rgTime};
    int current[AppsStates::kRegionCount] = {};
    long i = 0;
};

long stepAllocations(int steps)
{
    Rig rig;
    rig.step(0);
    rig.step(1);
    const long before = stationtest::allocationCount();
    for (int i = 0; i < steps; ++i)
        rig.step(i);
    return stationtest::allocationCount() - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    bool speed = false;
    {
        // Each row's batches alternate with its baseline's, so a busy spell of the machine or a
        // frequency step falls on both.
        Rig rig;
        long i = 0;
        BareTableScan bare;
        const stationtest::AlternatedPair pair(
            "BM_ProcessEventAllRegions", "BM_BareTableScan",
            [&] {
                benchmark::DoNotOptimize(rig.step(i++));
                return true;
            },
            [&] { return bare.run(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        // The scan takes 28 ns in most runs and 55 ns in some (the step about 100 ns either way),
        // so the row reads 3.2-3.5 or about 2.0 by the run: about 1.3 times the former.
        speed = pair.report("overhead ", 4.4);
    }
    const long probe = stationtest::allocationCount();
    benchmark::DoNotOptimize(QByteArray(64, 'x').data());
    if (stationtest::allocationCount() == probe) {
        std::printf("allocation counter not active\n");
        return 1;
    }
    constexpr int kSteps = 1000;
    const long allocations = stepAllocations(kSteps);
    std::printf("allocations for %d steps: %ld (target 0) %s\n", kSteps, allocations, allocations == 0 ? "met" : "missed");
    return speed && allocations == 0 ? 0 : 1;
}

