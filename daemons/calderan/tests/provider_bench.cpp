// The provider's costs against the bare work: a nine-entry list read under contention against
// a plain mutex and copy under the same contention, a queued id against a bare queued signal,
// and no allocation per setter call once warm.
#include "provider/CDatabase.h"

#include "stationtest/Allocations.h"
#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace {

QList<cMeasurement> nineEntries(double value)
{
    QList<cMeasurement> list;
    for (unsigned id = 1; id <= 9; ++id)
        list << cMeasurement(id, value);
    return list;
}

// Two writers beside the reader, as the SHIP and iCAN threads write while the bus reads.
template <typename WriteList, typename WriteVolts>
void withWriters(benchmark::State& state, WriteList writeList, WriteVolts writeVolts,
                 const std::function<void()>& read)
{
    std::atomic<bool> stop{false};
    std::thread listWriter([&] {
        const QList<cMeasurement> a = nineEntries(1), b = nineEntries(2);
        for (int i = 0; !stop; ++i)
            writeList(i % 2 ? a : b);
    });
    std::thread voltsWriter([&] {
        for (int i = 0; !stop; ++i)
            writeVolts(220 + i % 20);
    });
    for (auto _ : state)
        read();
    stop = true;
    listWriter.join();
    voltsWriter.join();
}

void ProviderReadContended(benchmark::State& state)
{
    CDatabase db;
    db.SetMeasurementList(nineEntries(0));
    withWriters(
        state, [&](const QList<cMeasurement>& list) { db.SetMeasurementList(list); },
        [&](double volts) { db.SetVoltsL1(volts); },
        [&] {
            QList<cMeasurement> list;
            db.GetMeasurementList(list);
            benchmark::DoNotOptimize(list.size());
        });
}

// The same list and value behind one plain mutex, written by the same two writers.
void BareMutexCopyContended(benchmark::State& state)
{
    std::mutex mutex;
    QList<cMeasurement> stored = nineEntries(0);
    double volts = 0;
    withWriters(
        state,
        [&](const QList<cMeasurement>& list) {
            std::lock_guard<std::mutex> lock(mutex);
            stored = list;
        },
        [&](double value) {
            std::lock_guard<std::mutex> lock(mutex);
            volts = value;
        },
        [&] {
            QList<cMeasurement> list;
            {
                std::lock_guard<std::mutex> lock(mutex);
                list = stored;
            }
            benchmark::DoNotOptimize(list.size());
        });
    benchmark::DoNotOptimize(volts);
}

class Bare : public QObject
{
    Q_OBJECT
signals:
    void sigValue(int value);
};

void ProviderQueuedId(benchmark::State& state)
{
    CDatabase db;
    QObject receiver;
    int got = 0;
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &receiver, [&](int id) { got = id; },
                     Qt::QueuedConnection);
    for (auto _ : state) {
        got = 0;
        db.SetStateOfCharge(50);
        while (got != StateOfCharge)
            QCoreApplication::processEvents();
    }
}

void BareQueuedSignal(benchmark::State& state)
{
    Bare sender;
    QObject receiver;
    int got = 0;
    QObject::connect(&sender, &Bare::sigValue, &receiver, [&](int id) { got = id; }, Qt::QueuedConnection);
    for (auto _ : state) {
        got = 0;
        emit sender.sigValue(StateOfCharge);
        while (got != StateOfCharge)
            QCoreApplication::processEvents();
    }
}

BENCHMARK(ProviderReadContended)->UseRealTime();
BENCHMARK(BareMutexCopyContended)->UseRealTime();
BENCHMARK(ProviderQueuedId)->UseRealTime();
BENCHMARK(BareQueuedSignal)->UseRealTime();

// Setter calls of every kind of value (the logging ones left out), no receiver; the values
// were stored once before.
long setterAllocations(long calls)
{
    CDatabase db;
    const QList<cMeasurement> list = nineEntries(3);
    const QList<cZezCurrentlimit> limits{cZezCurrentlimit(1, 1, 1, 0, 37, 6, 32, 1, true, 16)};
    const QString text = QStringLiteral("services");
    auto round = [&](long i) {
        db.SetMeasurementList(list);
        db.SetLoadControlLimits(limits);
        db.SetVoltsL1(double(i % 7));
        db.SetStateOfCharge(int(i % 100));
        db.SetFoundServicesList(text);
        db.SetFailsafeLimits(EEBus::Data::CFailsafeLimitsDesr());
    };
    for (long i = 0; i < 100; ++i)
        round(i);
    const long before = stationtest::allocationCount();
    for (long i = 0; i < calls / 6; ++i)
        round(i);
    return stationtest::allocationCount() - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportRatio(times, "ProviderReadContended", "BareMutexCopyContended", 2.7);
    ok = stationtest::reportRatio(times, "ProviderQueuedId", "BareQueuedSignal", 1.3) && ok;
    constexpr long kCalls = 1000000;
    const long allocations = setterAllocations(kCalls);
    std::printf("allocations for %ld setter calls after warm-up: %ld (target 0) %s\n", kCalls, allocations,
                allocations == 0 ? "met" : "missed");
    return ok && allocations == 0 ? 0 : 1;
}

#include "provider_bench.moc"
