// Faultwarden through the bus, every peer absent: GetDTCs against a bare round trip to the
// daemon (org.freedesktop.DBus.Peer.Ping, target 1.8x), and SetDTCActive until its
// SigNewActiveDTC arrives, awaited in an event loop, against the bus work of the same done with
// bare Qt from here (target 1.6x): that round trip, the freeze-frame collection's reads of the
// absent peers and files, and a signal sent through the bus until it is received. Each row
// takes turns with its baseline.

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

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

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

// Times of a row and its baseline taken in turns, one of each a pair: the ratio is the median
// of the pairs' ratios.
struct Pairs
{
    std::vector<double> measured, baseline;

    void add(double measuredSeconds, double baselineSeconds)
    {
        measured.push_back(measuredSeconds);
        baseline.push_back(baselineSeconds);
    }
    bool report(const std::string& measuredName, const std::string& baselineName, double target) const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < measured.size(); ++i)
            if (baseline[i] > 0)
                ratios.push_back(measured[i] / baseline[i]);
        if (ratios.empty())
            return stationtest::reportRatioOf(measuredName, 0, baselineName, 0, target);
        std::sort(ratios.begin(), ratios.end());
        const auto at = [&](double q) { return ratios[size_t(q * double(ratios.size() - 1) + 0.5)]; };
        char note[96];
        std::snprintf(note, sizeof note, "median of %zu pairs taking turns, quartiles %.3f-%.3f", ratios.size(),
                      at(0.25), at(0.75));
        return stationtest::reportRatioOf(measuredName, at(0.5), baselineName, 1.0, target, note);
    }
};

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
    // Both rows take turns with their baselines, so a busy spell of the machine or of the bus
    // daemon falls on both.
    const stationtest::AlternatedPair get(
        "get_dtcs", "peer_ping", [&] { return bus.call(getDtcs).type() == QDBusMessage::ReplyMessage; },
        [&] { return bus.call(ping).type() == QDBusMessage::ReplyMessage; });

    const std::vector<QDBusMessage> reads = faultwardentest::collectionReads();
    NewActiveCounter bareCounter;
    const QString barePath = QStringLiteral("/bench"), bareInterface = QStringLiteral("station.bench.Bare");
    bus.connect(QString(), barePath, bareInterface, QStringLiteral("Activated"), &bareCounter, SLOT(onBare()));
    // One activation and one bare activation a pair, which first alternating; the code is made
    // passive and purged again after each activation, untimed.
    Pairs activations;
    benchmark::RegisterBenchmark("set_active_to_new_active_signal", [&](benchmark::State& state) {
        const int code = 0x300001;
        activations = {};
        for (auto _ : state) {
            bool ok = true;
            const auto bare = [&] {
                return stationtest::secondsOf([&] {
                    const int before = bareCounter.count;
                    benchmark::DoNotOptimize(bus.call(ping));
                    benchmark::DoNotOptimize(faultwardentest::bareCollect(bus, reads));
                    bus.send(QDBusMessage::createSignal(barePath, bareInterface, QStringLiteral("Activated")));
                    ok = waitForSignal(bareCounter, before, 10000) && ok;
                });
            };
            const bool bareFirst = activations.measured.size() % 2 == 1;
            double bareSeconds = bareFirst ? bare() : 0;
            const double seconds = stationtest::secondsOf([&] {
                const int before = counter.count;
                bus.call(method(QStringLiteral("SetDTCActive"), {code, QStringLiteral("bench")}));
                ok = waitForSignal(counter, before, 10000) && ok;
            });
            bus.call(method(QStringLiteral("SetDTCPassive"), {code}));
            bus.call(method(QStringLiteral("PurgeDTCsFromPWR")));
            if (!bareFirst)
                bareSeconds = bare();
            if (!ok) {
                activations = {};
                state.SkipWithError("a signal did not arrive");
                break;
            }
            activations.add(seconds, bareSeconds);
            state.SetIterationTime(seconds);
        }
    })->UseManualTime()->Iterations(151);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    daemon.terminate(SIGTERM, 10000);
    stationtest::shutdownStation();

    const bool getOk = get.report("", 1.8);
    // Activating files a freeze frame first, which asks every peer once, then the call, the store
    // and the signal.
    const bool activeOk = activations.report("set_active_to_new_active_signal", "bare_activation", 1.6);
    return getOk && activeOk ? 0 : 1;
}

#include "daemon_bench.moc"
