// Faultwarden through the bus, every peer absent: GetDTCs against a bare round trip to the
// daemon (org.freedesktop.DBus.Peer.Ping, target 2x), and SetDTCActive until its
// SigNewActiveDTC arrives, awaited in an event loop, against the bus work of the same done with
// bare Qt from here (target 1.9x): that round trip, the freeze-frame collection's reads of the
// absent peers and files, and a signal sent through the bus until it is received.

#include "BareCollection.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

namespace {

const QString kService = QStringLiteral("de.tolvik.Faultwarden");

QDBusMessage method(const QString& name, const QVariantList& args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kService, name);
    message.setArguments(args);
    return message;
}

// Counts the signals and ends a waiting loop at the first one.
class NewActiveCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
    QEventLoop* waiting = nullptr;
public Q_SLOTS:
    void onNewActive(int)
    {
        ++count;
        if (waiting)
            waiting->quit();
    }
    void onBare() { onNewActive(0); }
};

// Waits in an event loop until the signal came (or the bound passed): no polling interval
// adds to the time measured.
bool waitForSignal(NewActiveCounter& counter, int before, int timeoutMs)
{
    if (counter.count > before)
        return true;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(timeoutMs);
    counter.waiting = &loop;
    loop.exec();
    counter.waiting = nullptr;
    return counter.count > before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/faultwarden/Faultwarden")));
    if (!daemon.start() || !daemon.waitForBusName(kService)) {
        std::fprintf(stderr, "Faultwarden did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    NewActiveCounter counter;
    bus.connect(kService, QStringLiteral("/"), kService, QStringLiteral("SigNewActiveDTC"), &counter,
                SLOT(onNewActive(int)));

    QDBusMessage ping = QDBusMessage::createMethodCall(kService, QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"),
                                                       QStringLiteral("Ping"));
    const QDBusMessage getDtcs = method(QStringLiteral("GetDTCs"));
    benchmark::RegisterBenchmark("peer_ping", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bus.call(ping));
    });
    benchmark::RegisterBenchmark("get_dtcs", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bus.call(getDtcs));
    });
    benchmark::RegisterBenchmark("set_active_to_new_active_signal", [&](benchmark::State& state) {
        const int code = 0x300001;
        for (auto _ : state) {
            const int before = counter.count;
            bus.call(method(QStringLiteral("SetDTCActive"), {code, QStringLiteral("bench")}));
            waitForSignal(counter, before, 10000);
            state.PauseTiming();
            bus.call(method(QStringLiteral("SetDTCPassive"), {code}));
            bus.call(method(QStringLiteral("PurgeDTCsFromPWR")));
            state.ResumeTiming();
        }
    })->Iterations(200);
    const std::vector<QDBusMessage> reads = faultwardentest::collectionReads();
    NewActiveCounter bareCounter;
    const QString barePath = QStringLiteral("/bench"), bareInterface = QStringLiteral("station.bench.Bare");
    bus.connect(QString(), barePath, bareInterface, QStringLiteral("Activated"), &bareCounter, SLOT(onBare()));
    benchmark::RegisterBenchmark("bare_activation", [&](benchmark::State& state) {
        for (auto _ : state) {
            const int before = bareCounter.count;
            benchmark::DoNotOptimize(bus.call(ping));
            benchmark::DoNotOptimize(faultwardentest::bareCollect(bus, reads));
            bus.send(QDBusMessage::createSignal(barePath, bareInterface, QStringLiteral("Activated")));
            if (!waitForSignal(bareCounter, before, 10000)) {
                state.SkipWithError("the bare signal did not arrive");
                break;
            }
        }
    })->Iterations(200);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    daemon.terminate(SIGTERM, 10000);
    stationtest::shutdownStation();

    const bool getOk = stationtest::reportRatio(times, "get_dtcs", "peer_ping", 2.0);
    // Activating files a freeze frame first, which asks every peer once, then the call, the store
    // and the signal.
    const bool activeOk = stationtest::reportRatio(times, "set_active_to_new_active_signal", "bare_activation", 1.9);
    return getOk && activeOk ? 0 : 1;
}

#include "daemon_bench.moc"
