// The signal map: its heap (target at most 64 KiB for the 428 values), no allocation when a
// value of its own width is stored, and the speed of such a store against the bare Qt work
// it wraps, a write lock and a byte-array assignment (target 2x).

#include "ican/ciCanSignalMap.h"

#include "stationtest/Allocations.h"
#include "stationtest/BenchTimes.h"

#include <QByteArray>
#include <QReadWriteLock>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>

namespace {

constexpr size_t kHeapTarget = 64 * 1024;
constexpr int kStores = 1000;

const QByteArray kCurrent = QByteArray::fromHex("f6ff");

size_t mapHeap()
{
    const size_t before = mallinfo2().uordblks;
    auto* map = new ciCanSignalMap;
    const size_t used = mallinfo2().uordblks - before;
    delete map;
    return used;
}

long storeAllocations()
{
    const ciCanSignalMap map;
    const QByteArray power = QByteArray::fromHex("f6ffffff");
    const QByteArray level = QByteArray::fromHex("80");
    const long before = stationtest::allocationCount();
    for (int i = 0; i < kStores; ++i) {
        map.store(52, kCurrent);
        map.store(54, power);
        map.store(46, level);
    }
    return stationtest::allocationCount() - before;
}

} // namespace

int main(int argc, char** argv)
{
    bool speed = false;
    {
        const ciCanSignalMap map;
        QReadWriteLock lock;
        QByteArray raw;
        // The two rows' batches alternate, so a busy spell of the machine or a frequency step
        // falls on both.
        const stationtest::AlternatedPair pair(
            "map_store", "bare_store",
            [&] {
                benchmark::DoNotOptimize(map.store(52, kCurrent));
                return true;
            },
            [&] {
                QWriteLocker locker(&lock);
                raw = kCurrent;
                benchmark::DoNotOptimize(raw.constData());
                return true;
            });
        stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
        stationtest::runBenchmarks(argc, argv, times);
        speed = pair.report("", 2.0);
    }

    const size_t heap = mapHeap();
    std::printf("signal map heap: %zu bytes (target %zu) %s\n", heap, kHeapTarget, heap <= kHeapTarget ? "met" : "missed");
    const long probe = stationtest::allocationCount();
    benchmark::DoNotOptimize(QByteArray(64, 'x').data());
    if (stationtest::allocationCount() == probe) {
        std::printf("allocation counter not active\n");
        return 1;
    }
    const long allocations = storeAllocations();
    std::printf("allocations for %d stores of own width: %ld (target 0) %s\n", 3 * kStores, allocations,
                allocations == 0 ? "met" : "missed");
    return speed && heap <= kHeapTarget && allocations == 0 ? 0 : 1;
}
