// The provider's costs against the bare work: a nine-entry list read under contention against
// a plain mutex and copy under the same contention, a queued id against a bare queued signal,
// and no allocation per setter call once warm.
#include "provider/CDatabase.h"

#include "stationtest/Allocations.h"
#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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

// The provider's list and value, and the same behind one plain mutex; two writers beside the
// reader, as the SHIP and iCAN threads write while the bus reads. The writers write to the
// store whose row runs, so that both rows read under the same contention at the same moments,
// and wait while neither runs.
struct Contended
{
    Contended()
    {
        db.SetMeasurementList(nineEntries(0));
        listWriter = std::thread([this] {
            const QList<cMeasurement> a = nineEntries(1), b = nineEntries(2);
            for (int i = 0; !stop; ++i) {
                const QList<cMeasurement>& list = i % 2 ? a : b;
                if (runs == Runs::None) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else if (runs == Runs::Provider) {
                    db.SetMeasurementList(list);
                } else {
                    std::lock_guard<std::mutex> lock(mutex);
                    stored = list;
                }
            }
        });
        voltsWriter = std::thread([this] {
            for (int i = 0; !stop; ++i) {
                const double value = 220 + i % 20;
                if (runs == Runs::None) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else if (runs == Runs::Provider) {
                    db.SetVoltsL1(value);
                } else {
                    std::lock_guard<std::mutex> lock(mutex);
                    volts = value;
                }
            }
        });
    }
    ~Contended()
    {
        stop = true;
        listWriter.join();
        voltsWriter.join();
    }
    // A run is many reads: the writers take a moment to turn to the other store.
    static constexpr int kReads = 1000;
    bool providerRead()
    {
        runs = Runs::Provider;
        for (int i = 0; i < kReads; ++i) {
            QList<cMeasurement> list;
            db.GetMeasurementList(list);
            benchmark::DoNotOptimize(list.size());
        }
        return true;
    }
    bool bareRead()
    {
        runs = Runs::Bare;
        for (int i = 0; i < kReads; ++i) {
            QList<cMeasurement> list;
            {
                std::lock_guard<std::mutex> lock(mutex);
                list = stored;
            }
            benchmark::DoNotOptimize(list.size());
        }
        return true;
    }
    CDatabase db;
    std::mutex mutex;
    QList<cMeasurement> stored = nineEntries(0);
    double volts = 0;
    enum class Runs { None, Provider, Bare };
    std::atomic<Runs> runs{Runs::None};
    std::atomic<bool> stop{false};
    std::thread listWriter;
    std::thread voltsWriter;
};

class Bare : public QObject
{
    Q_OBJECT
signals:
    void sigValue(int value);
};

// A queued id from the provider, and a bare queued signal, to a receiver in this thread.
struct Queued
{
    Queued()
    {
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &receiver, [this](int id) { got = id; },
                         Qt::QueuedConnection);
        QObject::connect(&sender, &Bare::sigValue, &receiver, [this](int id) { got = id; }, Qt::QueuedConnection);
    }
    bool provider()
    {
        got = 0;
        db.SetStateOfCharge(50);
        while (got != StateOfCharge)
            QCoreApplication::processEvents();
        return true;
    }
    bool bare()
    {
        got = 0;
        emit sender.sigValue(StateOfCharge);
        while (got != StateOfCharge)
            QCoreApplication::processEvents();
        return true;
    }
    CDatabase db;
    Bare sender;
    QObject receiver;
    int got = 0;
};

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
    bool ok = false;
    {
        Contended contended;
        // The two rows' batches alternate, so a busy spell of the machine falls on both.
        const stationtest::AlternatedPair pair("ProviderReadContended", "BareMutexCopyContended",
                                               [&] { return contended.providerRead(); },
                                               [&] { return contended.bareRead(); });
        Queued queued;
        const stationtest::AlternatedPair queuedPair("ProviderQueuedId", "BareQueuedSignal",
                                                     [&] { return queued.provider(); }, [&] { return queued.bare(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        contended.runs = Contended::Runs::None;
        ok = pair.report("", 1.6);
        ok = queuedPair.report("", 1.3) && ok;
    }
    constexpr long kCalls = 1000000;
    const long allocations = setterAllocations(kCalls);
    std::printf("allocations for %ld setter calls after warm-up: %ld (target 0) %s\n", kCalls, allocations,
                allocations == 0 ? "met" : "missed");
    return ok && allocations == 0 ? 0 : 1;
}

#include "provider_bench.moc"
