// The hub against bare Qt doing the same work, measured in one run:
//   a change notice reaching a receiver in another thread  vs  a bare queued signal   (1.4x)
//   a record getter                                        vs  the copy under a QMutex (1.4x)
//   12 writers on distinct values                          vs  12 threads storing the same under a QMutex (2x)

#include "core/CDatabase.h"
#include "setup/CBaseConfiguration.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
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
    CDatabase hub(setup);
    hub.SetOcppConnectionDetails(someDetails());

    QThread receiverThread;
    CReceiver receiver;
    receiver.moveToThread(&receiverThread);
    receiverThread.start();

    CBareEmitter bare;
    QObject::connect(&bare, &CBareEmitter::sigChanged, &receiver, &CReceiver::onUpdate, Qt::QueuedConnection);
    benchmark::RegisterBenchmark("bare_queued_notice", [&](benchmark::State& state) {
        for (auto _ : state) {
            emit bare.sigChanged(IdHmiCurrent);
            if (!receiver.arrived.tryAcquire(1, 5000))
                state.SkipWithError("notice lost");
        }
    });

    const auto hubConnection =
        QObject::connect(&hub, &CDatabase::sigUpdate, &receiver, &CReceiver::onUpdate, Qt::QueuedConnection);
    int current = 0;
    benchmark::RegisterBenchmark("hub_change_notice", [&](benchmark::State& state) {
        for (auto _ : state) {
            hub.SetHmiCurrent(++current);
            if (!receiver.arrived.tryAcquire(1, 5000))
                state.SkipWithError("notice lost");
        }
    });

    QMutex bareMutex;
    const ocpp::data::OcppConnectionDetails bareDetails = someDetails();
    benchmark::RegisterBenchmark("bare_record_copy", [&](benchmark::State& state) {
        for (auto _ : state) {
            bareMutex.lock();
            ocpp::data::OcppConnectionDetails copy = bareDetails;
            bareMutex.unlock();
            benchmark::DoNotOptimize(copy);
        }
    });
    benchmark::RegisterBenchmark("hub_record_getter", [&](benchmark::State& state) {
        for (auto _ : state) {
            ocpp::data::OcppConnectionDetails copy = hub.GetOcppConnectionDetails();
            benchmark::DoNotOptimize(copy);
        }
    });

    // The same threads and stores on one QMutex, as a bare store of twelve values would take them.
    benchmark::RegisterBenchmark("bare_12_writers", [&](benchmark::State& state) {
        int values[kWriters] = {};
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> writers;
            for (int w = 0; w < kWriters; ++w)
                writers.emplace_back([&bareMutex, &values, w] {
                    for (int i = 0; i < kStoresPerWriter; ++i) {
                        bareMutex.lock();
                        const bool changed = values[w] != i;
                        values[w] = i;
                        bareMutex.unlock();
                        benchmark::DoNotOptimize(changed);
                    }
                });
            for (auto& t : writers)
                t.join();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(took.count()); // both sides store kWriters x kStoresPerWriter times
        }
    })->UseManualTime()->Iterations(5);
    benchmark::RegisterBenchmark("hub_12_writers", [&](benchmark::State& state) {
        QObject::disconnect(hubConnection); // the writers measure the stores, not a receiver
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> writers;
            for (int w = 0; w < kWriters; ++w)
                writers.emplace_back([&hub, w] {
                    for (int i = 0; i < kStoresPerWriter; ++i)
                        storeOn(hub, w, i);
                });
            for (auto& t : writers)
                t.join();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(took.count()); // both sides store kWriters x kStoresPerWriter times
        }
    })->UseManualTime()->Iterations(5);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    receiverThread.quit();
    receiverThread.wait();

    const bool notice = stationtest::reportRatio(times, "hub_change_notice", "bare_queued_notice", 1.4);
    const bool getter = stationtest::reportRatio(times, "hub_record_getter", "bare_record_copy", 1.4);
    const bool writers = stationtest::reportRatio(times, "hub_12_writers", "bare_12_writers", 2.0);
    return notice && getter && writers ? 0 : 1;
}

#include "hub_bench.moc"
