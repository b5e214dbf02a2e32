// One step of the application machine over all regions against a bare queued signal
// delivered to an object in the same thread; and no heap allocation per step after init.

#include "RecordingScc.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/machine/AppsStateMachine.h"

#include "stationtest/Allocations.h"
#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

class Sender : public QObject
{
    Q_OBJECT
signals:
    void sigEvent(int event);
};

class Receiver : public QObject
{
    Q_OBJECT
public slots:
    void onEvent(int event) { last = event; }

public:
    int last = 0;
};

void BM_BareQueuedSignalSameThread(benchmark::State& state)
{
    Sender sender;
    Receiver receiver;
    QObject::connect(&sender, &Sender::sigEvent, &receiver, &Receiver::onEvent, Qt::QueuedConnection);
    int event = 0;
    for (auto _ : state) {
        emit sender.sigEvent(++event);
        QCoreApplication::sendPostedEvents(&receiver);
    }
    benchmark::DoNotOptimize(receiver.last);
}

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

void BM_ProcessEventAllRegions(benchmark::State& state)
{
    Rig rig;
    long i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.step(i++));
}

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

BENCHMARK(BM_BareQueuedSignalSameThread)->MinTime(0.1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessEventAllRegions)->MinTime(0.1)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool speed = stationtest::reportRatio(times, "BM_ProcessEventAllRegions/min_time:0.100/repeats:5_median",
                                                "BM_BareQueuedSignalSameThread/min_time:0.100/repeats:5_median", 2.0);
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

#include "machine_bench.moc"
