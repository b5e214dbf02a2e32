// The store against the bare library doing the same work: an on-change set reaching another
// thread against a queued Qt signal with an int, a guarded text set and get against a bare
// lock/copy/unlock, and the iCAN initial read against 25 bare Properties.Get calls. Work in
// another thread or process is timed by the wall clock (its processor time here is little).

#include "ManualTimers.h"

#include "core/readers/PeerServices.h"
#include "core/readers/cICanReader.h"
#include "core/store/cDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <vector>

namespace {

class Sender : public QObject
{
    Q_OBJECT
signals:
    void sigValue(int value);
};

// Counts what reaches it in its own thread.
struct Receiver
{
    Receiver() { context.moveToThread(&thread); thread.start(); }
    ~Receiver() { thread.quit(); thread.wait(); }
    void waitFor(long count) const
    {
        while (received.load(std::memory_order_acquire) < count) {
        }
    }
    QThread thread;
    QObject context;
    std::atomic<long> received{0};
};

void BM_BareQueuedSignalInt(benchmark::State& state)
{
    Sender sender;
    Receiver receiver;
    QObject::connect(&sender, &Sender::sigValue, &receiver.context, [&](int) { receiver.received.fetch_add(1); },
                     Qt::QueuedConnection);
    long sent = 0;
    for (auto _ : state) {
        emit sender.sigValue(int(sent));
        receiver.waitFor(++sent);
    }
}

void BM_StoreOnChangeSetToThread(benchmark::State& state)
{
    cDatabase db;
    Receiver receiver;
    QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &receiver.context,
                     [&](int id) { if (id == iDatabase::UPID_ActiveSession) receiver.received.fetch_add(1); },
                     Qt::QueuedConnection);
    long sent = 0;
    for (auto _ : state) {
        db.setActiveSession(int(sent % 2) + 1);
        receiver.waitFor(++sent);
    }
}

const QString TextA = QStringLiteral("LED state A");
const QString TextB = QStringLiteral("LED state B");

void BM_BareLockCopyUnlock(benchmark::State& state)
{
    QMutex mutex;
    QString stored;
    long i = 0;
    for (auto _ : state) {
        {
            mutex.lock();
            stored = (++i % 2) ? TextA : TextB;
            mutex.unlock();
        }
        mutex.lock();
        QString copy = stored;
        mutex.unlock();
        benchmark::DoNotOptimize(copy);
    }
}

void BM_StoreGuardedTextSetGet(benchmark::State& state)
{
    cDatabase db;
    long i = 0;
    for (auto _ : state) {
        db.setBapLEDState((++i % 2) ? TextA : TextB);
        QString copy = db.getBapLEDState();
        benchmark::DoNotOptimize(copy);
    }
}

standin::StandinClient* fakes = nullptr;
const QString Ican = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString Eep = QStringLiteral("de.Velmora.RPMsg.EEPController");

void BM_Bare25PropertyGets(benchmark::State& state)
{
    const QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench-bare"));
    const std::vector<stationtest::BareRead> reads(
        25, {brannock::peers::coprocessorService, brannock::peers::icanPath, Ican, QStringLiteral("propIcanGridHz")});
    stationtest::bareRoundTrips(state, bus, reads);
}

void BM_ICanInitialRead(benchmark::State& state)
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench-reader"));
    cDatabase db;
    db.startReaders(&bus);
    cICanReader* reader = db.icanReader();
    if (!stationtest::waitFor([&] { return !db.getKoramId().isEmpty(); }, 5000)) {
        state.SkipWithError("no initial read");
        return;
    }
    for (auto _ : state) {
        bool complete = false;
        QMetaObject::invokeMethod(reader, [&] { complete = reader->readInitialData(); }, Qt::BlockingQueuedConnection);
        benchmark::DoNotOptimize(complete);
    }
}

BENCHMARK(BM_BareQueuedSignalInt)->MinTime(stationtest::minTime(0.2))->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreOnChangeSetToThread)->MinTime(stationtest::minTime(0.2))->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareLockCopyUnlock)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreGuardedTextSetGet)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Bare25PropertyGets)->MinTime(stationtest::minTime(0.3))->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ICanInitialRead)->MinTime(stationtest::minTime(0.3))->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    stationtest::station();
    fakes = new standin::StandinClient({}, "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
    if (!fakes->start())
        return 1;
    fakes->storeProperty(Ican, "propIcanIsInitialized", true);
    fakes->storeProperty(Eep, "propEepSysKoramIdentification", "KORAM-1");
    fakes->storeProperty(Ican, "propjIcanStateCharging", R"({"VehicleCableCurrent":5})");
    fakes->storeProperty(Ican, "propjIcanEnergy", "{}");
    fakes->storeProperty(Ican, "propjIcanCurrentLimit", "{}");
    fakes->storeProperty(Ican, "v2gPublicHashes", "{}");
    fakes->storeProperty(Ican, "v2gPrivateHashes", "{}");
    // Each row's repetitions alternate with its baseline's, so a busy spell of the bus or the
    // machine falls on both.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    bool ok = stationtest::reportRatio(times, "BM_StoreOnChangeSetToThread/min_time:0.200/repeats:5/real_time_median",
                                       "BM_BareQueuedSignalInt/min_time:0.200/repeats:5/real_time_median", 2.4);
    ok = stationtest::reportRatio(times, "BM_StoreGuardedTextSetGet/min_time:0.200/repeats:5_median",
                                  "BM_BareLockCopyUnlock/min_time:0.200/repeats:5_median", 1.5)
         && ok;
    // The read also writes four flags back and sends the phase limit (about 32 round trips
    // against 25), and round trips to another process swing with the machine's load.
    ok = stationtest::reportRatio(times, "BM_ICanInitialRead/min_time:0.300/repeats:5/real_time_median",
                                  "BM_Bare25PropertyGets/min_time:0.300/repeats:5/real_time_median", 1.5)
         && ok;
    delete fakes;
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "store_bench.moc"
