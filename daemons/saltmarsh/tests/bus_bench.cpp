// The daemon's bus work against the bare library doing the same:
// - a read of "chargingHistory" (three sessions) from the running Saltmarsh against a bare
//   read of a string property of the same size from a peer fake (target 1.25);
// - an iCAN energy signal from the co-processor's fake until the store's reader holds the new
//   record, against the same signal reaching a bare receiver on the bus (target 1.3).

#include "statistics/CSVDataCollector.h"
#include "store/cDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>
#include <memory>
#include <cstdio>
#include <thread>

namespace {

const QString kSaltmarsh = QStringLiteral("de.tolvik.Saltmarsh");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");

// A property read returns its value wrapped in a variant. An error reply carries a plain string
// instead, which the cast turns into an empty variant, so failed reads give an empty string and
// the caller can simply try again.
QString text(const QDBusMessage& reply)
{
    return reply.arguments().isEmpty() ? QString() : qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString();
}

// Counts the co-processor's energy signals as they arrive on its own thread.
class BareReceiver : public QObject
{
    Q_OBJECT
public:
    // Written in the receiver's thread and read by the spinning main thread, hence atomic.
    std::atomic<int> received{0};
public Q_SLOTS:
    void onSignal(const QString&) { ++received; }
};

// Has to run before the daemon starts, so that the file is complete when the daemon looks for its
// history. The texts are plain ASCII, which the size comparison in main relies on.
bool writeHistory()
{
    const QString path = station::qpath(QStringLiteral("/media/statistic/csv/history_v2.csv"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(CSVDataCollector::headerLine().toUtf8());
    ChargeSessionData session;
    session.startTime = QStringLiteral("2026-03-01T10:00:00+01:00");
    session.authCause = QStringLiteral("RFID");
    session.authToken = QStringLiteral("04A1B2C3");
    session.brand = QStringLiteral("Brand");
    session.model = QStringLiteral("Model");
    session.vehicleName = QStringLiteral("My car");
    session.cost = 2.5;
    // The three records differ in id, energy and duration: session 2 gets 3001 Wh and 7200 s,
    // session 3 gets 4501.5 Wh and 10800 s.
    for (int id = 1; id <= 3; ++id) {
        session.sessionId = id;
        session.energy = id * 1500.5;
        session.duration = id * 3600;
        file.write(CSVDataCollector::sessionLine(session).toUtf8());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    stationtest::station();
    if (!writeHistory())
        return 1;
    standin::StandinClient outside;
    standin::StandinClient fakes({"--without", kSaltmarsh}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/saltmarsh/Saltmarsh")));
    // The chain stops at the first failure, and its order matters: the fakes are up, the
    // co-processor is marked initialised and VaultKeeper is started before the daemon looks for
    // them.
    if (!outside.start() || !fakes.start() || !fakes.storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), true) ||
        !stationtest::startVaultKeeper(vaultkeeper, stationtest::VaultKeeperLog::Quiet) || !daemon.start() ||
        !daemon.waitForBusName(kSaltmarsh, 10000)) {
        std::printf("the daemon or its peers did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));

    // The history as published, and a fake's string of the same size.
    const QDBusMessage measured =
        stationtest::bareReadCall({kSaltmarsh, QStringLiteral("/"), kSaltmarsh, QStringLiteral("chargingHistory")});
    // Owning the bus name does not yet mean that the history is published, so it is read again
    // until all three sessions are there or 5 s have passed.
    QString history;
    stationtest::waitFor([&] {
        history = text(bus.call(measured));
        return QJsonDocument::fromJson(history.toUtf8()).array().size() == 3;
    }, 5000);
    if (QJsonDocument::fromJson(history.toUtf8()).array().size() != 3) {
        std::printf("the daemon publishes no history of three sessions: %s\n", qPrintable(history));
        return 1;
    }
    // The property is merely a carrier for a string of the wanted length. The size counts UTF-16
    // units, which equal the bytes on the bus only while the history is ASCII.
    fakes.storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("propTariffDataSource"), QString(history.size(), QLatin1Char('x')));
    const QDBusMessage bare = stationtest::bareReadCall({QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"),
                                                         QStringLiteral("de.tolvik.SCC"), QStringLiteral("propTariffDataSource")});
    if (text(bus.call(bare)).size() != history.size())
        return 1;
    std::printf("chargingHistory: %d characters\n", int(history.size()));

    // Interleaved, so that a busy machine slows both alike.
    double bareSeconds = 0;
    long bareRuns = 0;
    // Registering does not run anything yet; the lambda runs in runBenchmarks and refers to locals
    // of main, which must live until then. Manual time is used because each iteration also makes
    // the bare call, which must not count.
    benchmark::RegisterBenchmark("chargingHistory_read", [&](benchmark::State& state) {
        stationtest::interleavedRoundTrips(state, bus, bare, measured, bareSeconds, bareRuns);
    })->UseManualTime();
    // The sums are still 0 at this point. Benchmarks run in the order of registration, so the
    // baseline has to follow the one that fills them.
    stationtest::registerMeanBaseline("bare_string_read", bareSeconds, bareRuns);

    // The energy signal: through the reader into the store, or to a bare receiver.
    cDatabase store;
    QDBusConnection storeBus = station::connectPrivateBus(QStringLiteral("/"));
    store.startReaderThreads(&storeBus);
    QThread receiverThread;
    BareReceiver receiver;
    // A thread of its own gives the bare path the same hop between threads as the store's reader
    // has, and lets it receive while the main thread spins.
    receiver.moveToThread(&receiverThread);
    receiverThread.start();
    bus.connect(QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"), kICan,
                QStringLiteral("sigjIcanCurrentChanged"), &receiver, SLOT(onSignal(QString)));
    // The reader follows the co-processor once a first record reaches the store.
    const QJsonObject warm{{QStringLiteral("warm"), true}};
    // The bus does not keep signals for late subscribers, so the signal is sent again on every try
    // until both the reader and the receiver have had one.
    if (!stationtest::waitFor([&] {
            fakes.emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {QStringLiteral(R"({"warm":true})")});
            return store.getIcanEnergy() == warm && receiver.received > 0;
        }, 5000)) {
        std::printf("the energy signal reaches neither the store nor the receiver\n");
        return 1;
    }
    // Kept outside the lambda, which may be called several times, so that no value repeats: the
    // first iteration sends Power 1 bare and 2 measured, the next 3 and 4. With a repeated value
    // the store would match before the signal arrived.
    int round = 0;
    double bareSignalSeconds = 0;
    long bareSignalRuns = 0;
    // Spins: the main thread has no events to run meanwhile.
    const auto await = [](const std::function<bool()>& done) {
        // Yields instead of sleeping, since a sleep could outlast the round trip being measured.
        // The limit counts turns, not time, and the condition is asked once more after the last
        // one.
        for (int spins = 0; spins < 2000000 && !done(); ++spins)
            std::this_thread::yield();
        return done();
    };
    benchmark::RegisterBenchmark("icanEnergy_to_store", [&](benchmark::State& state) {
        for (auto _ : state) {
            ++round;
            const QJsonObject energy{{QStringLiteral("L1"), QJsonObject{{QStringLiteral("Power"), round}}}};
            const QString json = QString::fromUtf8(QJsonDocument(energy).toJson(QJsonDocument::Compact));
            const int before = receiver.received;
            bool ok = true;
            // Both timings include the call that makes the fake emit, so this cost weighs on both
            // sides of the ratio; the JSON is built outside them.
            bareSignalSeconds += stationtest::secondsOf([&] {
                ok = fakes.emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {json}) &&
                     await([&] { return receiver.received > before; });
            });
            ++bareSignalRuns;
            ++round;
            const QJsonObject next{{QStringLiteral("L1"), QJsonObject{{QStringLiteral("Power"), round}}}};
            const QString nextJson = QString::fromUtf8(QJsonDocument(next).toJson(QJsonDocument::Compact));
            // Only this half becomes the iteration's time. If the bare signal failed, nothing more
            // is sent and the error below ends the run.
            state.SetIterationTime(stationtest::secondsOf([&] {
                ok = ok && fakes.emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {nextJson}) &&
                     await([&] { return store.getIcanEnergy() == next; });
            }));
            // SkipWithError does not leave the loop by itself, so the return is needed.
            if (!ok) {
                state.SkipWithError("the signal did not arrive");
                return;
            }
        }
    })->UseManualTime();
    stationtest::registerMeanBaseline("bare_signal_round_trip", bareSignalSeconds, bareSignalRuns);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // Done here and not left to the store's destructor, because storeBus is declared later and
    // would be destroyed while the readers still had its address.
    store.stopReaderThreads();
    // The receiver is destroyed before its thread object, so the thread must have ended by then.
    receiverThread.quit();
    receiverThread.wait();
    daemon.terminate();
    vaultkeeper->terminate();
    // Both ratios are worked out before they are combined, so a miss in the first does not
    // suppress the report of the second. With a bare read of 100 µs, the target leaves the daemon
    // about 125 µs.
    const bool read = stationtest::reportRatio(times, "chargingHistory_read", "bare_string_read", 1.25);
    const bool signal = stationtest::reportRatio(times, "icanEnergy_to_store", "bare_signal_round_trip", 1.3);
    return read && signal ? 0 : 1;
}

#include "bus_bench.moc"
