// A peer's change signal through a reader into the store against the bare bus doing the
// same work: the signal sent on one connection and received on another in a thread of its
// own. The peer here is the thermal-management daemon's name, owned by the benchmark.

#include "ManualTimers.h"

#include "core/readers/PeerServices.h"
#include "core/store/cDatabase.h"

#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <atomic>

namespace {

const QString Interface = QStringLiteral("de.Velmora.frostline");
const QString Signal = QStringLiteral("currentReductionChanged");

// The peer: owns the name and sends the change signal.
QDBusConnection& peer()
{
    static QDBusConnection connection = [] {
        QDBusConnection c = station::connectPrivateBus(QStringLiteral("bench-peer"));
        c.registerService(brannock::peers::frostlineService);
        return c;
    }();
    return connection;
}

void send(double value)
{
    QDBusMessage signal = QDBusMessage::createSignal(brannock::peers::frostlinePath, Interface, Signal);
    signal << value;
    peer().send(signal);
}

std::atomic<long> received{0};

void waitForCount(long count)
{
    while (received.load(std::memory_order_acquire) < count) {
    }
}

class BareReceiver : public QObject
{
    Q_OBJECT
public slots:
    void onReduction(double) { received.fetch_add(1, std::memory_order_release); }
};

void BM_BareSignalToOtherThread(benchmark::State& state)
{
    QThread thread;
    BareReceiver receiver;
    receiver.moveToThread(&thread);
    thread.start();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench-bare"));
    bus.connect(QString(), brannock::peers::frostlinePath, Interface, Signal, &receiver, SLOT(onReduction(double)));
    // The match rule is in place once a first signal comes through.
    received = 0;
    send(1.0);
    if (!stationtest::waitFor([] { return received.load() >= 1; }, 5000)) {
        state.SkipWithError("no signal");
        thread.quit();
        thread.wait();
        return;
    }
    long count = received.load();
    long i = 0;
    for (auto _ : state) {
        send((++i % 2) ? 10.0 : 20.0);
        waitForCount(++count);
    }
    bus.disconnect(QString(), brannock::peers::frostlinePath, Interface, Signal, &receiver, SLOT(onReduction(double)));
    thread.quit();
    thread.wait();
}

void BM_SignalThroughReaderIntoStore(benchmark::State& state)
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench-reader"));
    cDatabase db;
    QObject::connect(
        &db, &iDatabase::sigUpdatedDatabaseData, &db,
        [](int id) {
            if (id == iDatabase::UPID_ThermoDecreaseValue)
                received.fetch_add(1, std::memory_order_release);
        },
        Qt::DirectConnection);
    stationtest::LogCapture log;
    db.startReaders(&bus);
    // The reader follows the signal before it tries its first read (which fails: the peer
    // here serves no properties).
    if (!stationtest::waitFor([&] { return log.contains("[cThermoReader] Could not initialize from ThermoManager"); },
                              5000)) {
        state.SkipWithError("the reader never followed");
        return;
    }
    long count = received.load();
    double last = db.getThermoDecreaseValue();
    for (auto _ : state) {
        last = last == 10.0 ? 20.0 : 10.0;
        send(last);
        waitForCount(++count);
    }
}

BENCHMARK(BM_BareSignalToOtherThread)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SignalThroughReaderIntoStore)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    stationtest::station();
    peer();
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool ok = stationtest::reportRatio(times, "BM_SignalThroughReaderIntoStore/min_time:0.200/repeats:5_median",
                                             "BM_BareSignalToOtherThread/min_time:0.200/repeats:5_median", 2.0);
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "readers_bench.moc"
