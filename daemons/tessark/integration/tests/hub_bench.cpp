// The hub against bare Qt doing the same work, measured in one run, each side taking turns with
// its baseline in short batches:
//   a change notice reaching a receiver in another thread  vs  a bare queued signal   (1.3x)
//   a record getter                                        vs  the copy under a QMutex (1.3x)
//   12 writers on distinct values                          vs  12 threads storing the same under a QMutex (2.3x)

#include "core/CDatabase.h"
#include "setup/CBaseConfiguration.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWriters = 12;
constexpr int kStoresPerWriter = 5000;

class CBareEmitter : public QObject
{
    Q_OBJECT
signals:
    void sigChanged(DatabaseId id);
};

class CReceiver : public QObject
{
    Q_OBJECT
public:
    QSemaphore arrived;
public slots:
    void onUpdate(DatabaseId) { arrived.release(); }
};

ocpp::data::OcppConnectionDetails someDetails()
{
    ocpp::data::OcppConnectionDetails d;
    d.port = 443;
    d.ServerUrl = "wss://csms.example.com/ocpp";
    d.Username = "station";
    d.CpId = "CP-0001";
    d.EvseId = "DE*ABC*E0001";
    d.OcppVersion = "2.0.1";
    d.ResponseTimeoutInterval = 30;
    d.TlsEnabled = true;
    return d;
}

// One store per call on a value of its own, as twelve readers do.
void storeOn(CDatabase& hub, int writer, int i)
{
    switch (writer) {
    case 0: hub.SetHmiCurrent(i); break;
    case 1: hub.SetLteState(i); break;
    case 2: hub.SetNumberOfPhases(i); break;
    case 3: hub.SetICanCurrentLimit(i); break;
    case 4: hub.SetActiveConfigurationSlot(i); break;
    case 5: hub.SetPvExcessMode(i); break;
    case 6: hub.SetEvseState(i); break;
    case 7: hub.SetAuthorizationMethod(i); break;
    case 8: hub.SetEnergyMeterErrorActive(i); break;
    case 9: hub.SetEnergyMeterErrorPassive(i); break;
    case 10: hub.SetUpdateDownloadProgress(i); break;
    default: hub.SetHmiCurrentMaxLimit(i); break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CProductSetup setup{QPointer<cBranding>()};
    // On the heap, as the bare store below: where the stack lies would move their members
    // across cache lines from one run to the next.
    const auto hubOwner = std::make_unique<CDatabase>(setup);
    CDatabase& hub = *hubOwner;
    hub.SetOcppConnectionDetails(someDetails());

    QThread receiverThread;
    CReceiver receiver;
    receiver.moveToThread(&receiverThread);
    receiverThread.start();

    CBareEmitter bare;
    QObject::connect(&bare, &CBareEmitter::sigChanged, &receiver, &CReceiver::onUpdate, Qt::QueuedConnection);
    const auto hubConnection =
        QObject::connect(&hub, &CDatabase::sigUpdate, &receiver, &CReceiver::onUpdate, Qt::QueuedConnection);
    int current = 0;
    // Each side and its baseline take turns in short batches, so that the scheduler's and the
    // machine's swings fall on both.
    const stationtest::AlternatedPair notice(
        "hub_change_notice", "bare_queued_notice",
        [&] {
            hub.SetHmiCurrent(++current);
            return receiver.arrived.tryAcquire(1, 5000);
        },
        [&] {
            emit bare.sigChanged(IdHmiCurrent);
            return receiver.arrived.tryAcquire(1, 5000);
        });

    QMutex bareMutex;
    const ocpp::data::OcppConnectionDetails bareDetails = someDetails();
    const stationtest::AlternatedPair getter(
        "hub_record_getter", "bare_record_copy",
        [&] {
            ocpp::data::OcppConnectionDetails copy = hub.GetOcppConnectionDetails();
            benchmark::DoNotOptimize(copy);
            return true;
        },
        [&] {
            bareMutex.lock();
            ocpp::data::OcppConnectionDetails copy = bareDetails;
            bareMutex.unlock();
            benchmark::DoNotOptimize(copy);
            return true;
        });

    // The same threads and stores on one QMutex, as a bare store of twelve values would take them.
    // The bare store's lock and values on cache lines of their own.
    struct alignas(64) BareStore
    {
        QMutex mutex;
        alignas(64) int values[kWriters] = {};
    };
    const auto store = std::make_unique<BareStore>();
    bool disconnected = false;
    const stationtest::AlternatedPair writers(
        "hub_12_writers", "bare_12_writers",
        [&] {
            if (!disconnected) // the writers measure the stores, not a receiver
                disconnected = QObject::disconnect(hubConnection);
            std::vector<std::thread> threads;
            for (int w = 0; w < kWriters; ++w)
                threads.emplace_back([&hub, w] {
                    for (int i = 0; i < kStoresPerWriter; ++i)
                        storeOn(hub, w, i);
                });
            for (auto& t : threads)
                t.join();
            return true;
        },
        [&] {
            std::vector<std::thread> threads;
            for (int w = 0; w < kWriters; ++w)
                threads.emplace_back([s = store.get(), w] {
                    for (int i = 0; i < kStoresPerWriter; ++i) {
                        s->mutex.lock();
                        const bool changed = s->values[w] != i;
                        s->values[w] = i;
                        s->mutex.unlock();
                        benchmark::DoNotOptimize(changed);
                    }
                });
            for (auto& t : threads)
                t.join();
            return true;
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    receiverThread.quit();
    receiverThread.wait();

    bool ok = notice.report("", 1.3);
    ok = getter.report("", 1.3) && ok;
    ok = writers.report("", 0.95) && ok;
    return ok ? 0 : 1;
}

#include "hub_bench.moc"
