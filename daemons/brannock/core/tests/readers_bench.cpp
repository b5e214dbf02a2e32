// A peer's change signal through a reader into the store against the bare bus doing the
// same work: the signal sent on one connection and received on another in the reader's thread.
// The peer here is the thermal-management daemon's name, owned by the benchmark.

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
#include <chrono>
#include <cstdio>
#include <thread>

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

// The reader follows its path; the baseline's receiver another one, so that each signal reaches
// only one of them.
const QString BarePath = QStringLiteral("/bench/bare");

void send(const QString& path, double value)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, Interface, Signal);
    signal << value;
    peer().send(signal);
}

std::atomic<long> bareReceived{0};
std::atomic<long> storeReceived{0};
QThread* readerThread = nullptr;

bool waitForCount(const std::atomic<long>& received, long count)
{
    const auto start = std::chrono::steady_clock::now();
    // Yields: the bus daemon and the receiving thread share this core.
    while (received.load(std::memory_order_acquire) < count) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
            return false;
        std::this_thread::yield();
    }
    return true;
}

class BareReceiver : public QObject
{
    Q_OBJECT
public slots:
    void onReduction(double) { bareReceived.fetch_add(1, std::memory_order_release); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The private bus daemon, the reader's thread and this one on one core: each signal's figure
    // is the work of all three, not where the scheduler put them and how long a core took to
    // wake (over runs on two cores the row read 1.1 to 1.65).
    stationtest::pinToCurrentCore();
    ManualTimerFactory::installed();
    stationtest::station();
    peer();
    bool ok = false;
    {
        QDBusConnection readerBus = station::connectPrivateBus(QStringLiteral("bench-reader"));
        cDatabase db;
        QObject::connect(
            &db, &iDatabase::sigUpdatedDatabaseData, &db,
            [](int id) {
                if (id == iDatabase::UPID_ThermoDecreaseValue) {
                    readerThread = QThread::currentThread();
                    storeReceived.fetch_add(1, std::memory_order_release);
                }
            },
            Qt::DirectConnection);
        stationtest::LogCapture log;
        db.startReaders(&readerBus);
        // The reader follows the signal before it tries its first read (which fails: the peer
        // here serves no properties).
        bool up = stationtest::waitFor(
            [&] { return log.contains("[cThermoReader] Could not initialize from ThermoManager"); }, 5000);
        double last = db.getThermoDecreaseValue() == 10.0 ? 20.0 : 10.0;
        send(brannock::peers::frostlinePath, last);
        up = up && waitForCount(storeReceived, 1);
        // The bare receiver lives in the reader's thread: both rows wake the same thread.
        BareReceiver receiver;
        if (up)
            receiver.moveToThread(readerThread);
        QDBusConnection bareBus = station::connectPrivateBus(QStringLiteral("bench-bare"));
        bareBus.connect(QString(), BarePath, Interface, Signal, &receiver, SLOT(onReduction(double)));
        // The match rule is in place once a first signal comes through.
        send(BarePath, 1.0);
        up = up && waitForCount(bareReceived, 1);
        if (!up)
            std::fprintf(stderr, "the reader or the bare receiver never followed\n");
        long bareCount = bareReceived.load();
        long storeCount = storeReceived.load();
        long i = 0;
        // Each row's batches alternate with its baseline's, so a busy spell of the bus or the
        // machine falls on both.
        const stationtest::AlternatedPair pair(
            "BM_SignalThroughReaderIntoStore", "BM_BareSignalToOtherThread",
            [&] {
                last = last == 10.0 ? 20.0 : 10.0;
                send(brannock::peers::frostlinePath, last);
                return up && waitForCount(storeReceived, ++storeCount);
            },
            [&] {
                send(BarePath, (++i % 2) ? 10.0 : 20.0);
                return up && waitForCount(bareReceived, ++bareCount);
            });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        ok = pair.report("", 1.6);
        bareBus.disconnect(QString(), BarePath, Interface, Signal, &receiver, SLOT(onReduction(double)));
        if (up)
            QMetaObject::invokeMethod(&receiver, [&] { receiver.moveToThread(app.thread()); },
                                      Qt::BlockingQueuedConnection);
    }
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "readers_bench.moc"
