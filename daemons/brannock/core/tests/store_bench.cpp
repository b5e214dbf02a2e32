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
#include <cstdio>
#include <vector>

namespace {

class Sender : public QObject
{
    Q_OBJECT
signals:
    void sigValue(int value);
};

// A queued Qt signal with an int to another thread against the store's on-change set, both
// received by the same thread (how long a wake takes depends on where the scheduler keeps that
// thread); each change is waited for, a run is several changes.
struct ToThread
{
    static constexpr int kChanges = 16;
    ToThread()
    {
        context.moveToThread(&thread);
        thread.start();
        QObject::connect(&sender, &Sender::sigValue, &context, [this](int) { bareReceived.fetch_add(1); },
                         Qt::QueuedConnection);
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &context,
                         [this](int id) {
                             if (id == iDatabase::UPID_ActiveSession)
                                 storeReceived.fetch_add(1);
                         },
                         Qt::QueuedConnection);
    }
    ~ToThread()
    {
        thread.quit();
        thread.wait();
    }
    static void waitFor(const std::atomic<long>& received, long count)
    {
        while (received.load(std::memory_order_acquire) < count) {
        }
    }
    bool bareRun()
    {
        for (int i = 0; i < kChanges; ++i) {
            emit sender.sigValue(int(bareSent));
            waitFor(bareReceived, ++bareSent);
        }
        return true;
    }
    bool storeRun()
    {
        for (int i = 0; i < kChanges; ++i) {
            db.setActiveSession(int(storeSent % 2) + 1);
            waitFor(storeReceived, ++storeSent);
        }
        return true;
    }
    QThread thread;
    QObject context;
    Sender sender;
    std::atomic<long> bareReceived{0};
    long bareSent = 0;
    cDatabase db;
    std::atomic<long> storeReceived{0};
    long storeSent = 0;
};

const QString TextA = QStringLiteral("LED state A");
const QString TextB = QStringLiteral("LED state B");

struct GuardedText
{
    bool bareRun()
    {
        {
            mutex.lock();
            stored = (++bareCount % 2) ? TextA : TextB;
            mutex.unlock();
        }
        mutex.lock();
        QString copy = stored;
        mutex.unlock();
        benchmark::DoNotOptimize(copy);
        return true;
    }
    bool storeRun()
    {
        db.setBapLEDState((++storeCount % 2) ? TextA : TextB);
        QString copy = db.getBapLEDState();
        benchmark::DoNotOptimize(copy);
        return true;
    }
    QMutex mutex;
    QString stored;
    long bareCount = 0;
    cDatabase db;
    long storeCount = 0;
};

const QString Ican = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString Eep = QStringLiteral("de.Velmora.RPMsg.EEPController");

// The iCAN reader's initial read in its thread, and 25 bare Properties.Get calls on a connection
// of their own.
struct InitialRead
{
    bool start()
    {
        db.startReaders(&readerBus);
        reader = db.icanReader();
        return reader && stationtest::waitFor([&] { return !db.getKoramId().isEmpty(); }, 5000);
    }
    bool bareRun() { return stationtest::bareReadsOnce(bareBus, reads); }
    bool readerRun()
    {
        bool complete = false;
        QMetaObject::invokeMethod(reader, [&] { complete = reader->readInitialData(); }, Qt::BlockingQueuedConnection);
        return complete;
    }
    QDBusConnection bareBus = station::connectPrivateBus(QStringLiteral("bench-bare"));
    const std::vector<stationtest::BareRead> reads = std::vector<stationtest::BareRead>(
        25, {brannock::peers::coprocessorService, brannock::peers::icanPath, Ican, QStringLiteral("propIcanGridHz")});
    QDBusConnection readerBus = station::connectPrivateBus(QStringLiteral("bench-reader"));
    cDatabase db;
    cICanReader* reader = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    stationtest::station();
    auto* fakes = new standin::StandinClient({}, "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
    if (!fakes->start())
        return 1;
    fakes->storeProperty(Ican, "propIcanIsInitialized", true);
    fakes->storeProperty(Eep, "propEepSysKoramIdentification", "KORAM-1");
    fakes->storeProperty(Ican, "propjIcanStateCharging", R"({"VehicleCableCurrent":5})");
    fakes->storeProperty(Ican, "propjIcanEnergy", "{}");
    fakes->storeProperty(Ican, "propjIcanCurrentLimit", "{}");
    fakes->storeProperty(Ican, "v2gPublicHashes", "{}");
    fakes->storeProperty(Ican, "v2gPrivateHashes", "{}");
    bool ok = true;
    {
        // Each row's batches alternate with its baseline's, so a busy spell of the bus or the
        // machine falls on both.
        ToThread toThread;
        stationtest::AlternatedPair onChange("BM_StoreOnChangeSetToThread", "BM_BareQueuedSignalInt",
                                             [&] { return toThread.storeRun(); }, [&] { return toThread.bareRun(); });
        GuardedText text;
        stationtest::AlternatedPair guarded("BM_StoreGuardedTextSetGet", "BM_BareLockCopyUnlock",
                                            [&] { return text.storeRun(); }, [&] { return text.bareRun(); });
        InitialRead initial;
        const bool readerUp = initial.start();
        if (!readerUp)
            std::fprintf(stderr, "the iCAN reader made no initial read\n");
        stationtest::AlternatedPair initialRead("BM_ICanInitialRead", "BM_Bare25PropertyGets",
                                                [&] { return readerUp && initial.readerRun(); },
                                                [&] { return readerUp && initial.bareRun(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        ok = onChange.report("", 1.4) && ok;
        ok = guarded.report("", 1.5) && ok;
        // The read also writes four flags back and sends the phase limit (about 32 round trips
        // against 25).
        ok = initialRead.report("", 1.8) && ok;
    }
    delete fakes;
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "store_bench.moc"
