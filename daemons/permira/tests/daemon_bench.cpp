// A plug-in at the SECC fake until permira's isAuthorizedChanged reaches a bus client (free
// charging), against the bare signal: the same fake's chargingStateChanged received by the
// same client. Both start with the same control call to the fake, and take turns. Target 2x.

#include "stationtest/TakingTurns.h"

#include "standin/StandinClient.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");

// Counts one signal and ends a waiting loop at its arrival.
class Arrivals : public QObject
{
    Q_OBJECT
public:
    int count = 0;
    QEventLoop* waiting = nullptr;

    bool waitBeyond(int before, int timeoutMs)
    {
        if (count > before)
            return true;
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        waiting = &loop;
        loop.exec();
        waiting = nullptr;
        return count > before;
    }

public Q_SLOTS:
    void onBool(bool)
    {
        arrived();
    }
    void onInt(int)
    {
        arrived();
    }

private:
    void arrived()
    {
        ++count;
        if (waiting)
            waiting->quit();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    standin::StandinClient standin;
    standin::StandinClient fakes({QStringLiteral("--without"), QStringLiteral("de.Velmora.permira")},
                                 QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    stationtest::DaemonRunner permira(stationtest::builtProgram(QStringLiteral("daemons/permira/permira")));
    if (!standin.start() || !fakes.start() || !stationtest::startVaultKeeper(vaultkeeper, stationtest::VaultKeeperLog::Quiet) || !permira.start() ||
        !permira.waitForBusName(QStringLiteral("de.Velmora.permira"))) {
        std::fprintf(stderr, "the station did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    Arrivals authorized;
    Arrivals charge;
    bus.connect(QStringLiteral("de.Velmora.permira"), QStringLiteral("/"), QStringLiteral("de.Velmora.permira"),
                QStringLiteral("isAuthorizedChanged"), &authorized, SLOT(onBool(bool)));
    bus.connect(kScc, QStringLiteral("/"), kScc, QStringLiteral("chargingStateChanged"), &charge, SLOT(onInt(int)));

    auto emitState = [&](int state) { fakes.emitSignal(kScc, QStringLiteral("chargingStateChanged"), {state}); };
    // The plug-in takes turns with the bare signal, one of each a pair, so a busy spell of the
    // machine, the bus daemon or the disk behind the persistency falls on both; the unplug after
    // each plug-in is not timed.
    const stationtest::TakingTurns plugIn(
        "plug_in_to_authorized", "bare_signal", 301,
        [&] {
            bool ok = true;
            const double seconds = stationtest::secondsOf([&] {
                const int before = authorized.count;
                emitState(1);
                ok = authorized.waitBeyond(before, 5000);
            });
            const int plugged = authorized.count;
            emitState(0);
            ok = authorized.waitBeyond(plugged, 5000) && ok;
            return ok ? seconds : -1.0;
        },
        [&] {
            bool ok = true;
            const double seconds = stationtest::secondsOf([&] {
                const int before = charge.count;
                emitState(4);
                ok = charge.waitBeyond(before, 5000);
            });
            return ok ? seconds : -1.0;
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    permira.terminate(SIGTERM, 10000);
    vaultkeeper->terminate(SIGTERM, 10000);
    fakes.stop();
    standin.stop();
    stationtest::shutdownStation();
    return plugIn.report(2.0) ? 0 : 1;
}

#include "daemon_bench.moc"
