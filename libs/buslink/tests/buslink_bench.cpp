// A call through cBusLink and a persistency read through VaultClient against a bare blocking
// QtDBus call to the same peer, measured in the same run: against a scripted peer, and the
// read also against the real VaultKeeper (a bare readIntFromDB call with the same
// arguments). Prints the ratios (targets 1.4x, 1.6x and, against VaultKeeper, 1.3x).

#include "buslink/cBusLink.h"
#include "vaultclient/VaultClient.h"

#include "stationtest/BenchTimes.h"
#include "buspeers/ScriptedPeer.h"
#include "stationtest/Station.h"
#include "station/runtime.h"

#include "testpeer_proxy.h"

#include "clients/persistency/PersistencyDbusInterface.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/VaultKeeper.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    const QString service = QStringLiteral("de.test.Peer");
    buspeers::ScriptedPeer peer(service);
    peer.reply(QStringLiteral("echo"), {7});
    peer.reply(QStringLiteral("readIntFromDB"), {1, 5});
    if (!peer.start()) {
        std::fprintf(stderr, "peer did not start\n");
        return 1;
    }

    const QString pmng = QStringLiteral("de.tolvik.PMNG");
    QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/")));
    std::unique_ptr<stationtest::DaemonRunner> vaultKeeper;
    if (!stationtest::startVaultKeeper(vaultKeeper, stationtest::VaultKeeperLog::Quiet)) {
        std::fprintf(stderr, "VaultKeeper did not start\n");
        return 1;
    }
    PersistencyDbusInterface pmngProxy(pmng, QStringLiteral("/"), bus);
    cBusLink pmngLink(pmngProxy);
    PersClient::VaultClient stored(pmngLink);
    if (!stored.registerApp(QStringLiteral("bench")) ||
        !stored.storeValue(QStringLiteral("key"), 5, true, true, PersClient::SurviveFlagUnchanged)) {
        std::fprintf(stderr, "VaultKeeper did not store\n");
        return 1;
    }
    QDBusMessage bareRead = QDBusMessage::createMethodCall(pmng, QStringLiteral("/"), pmng,
                                                           QStringLiteral("readIntFromDB"));
    bareRead.setArguments({stored.getAppDBHash(), QStringLiteral("key")});

    TestPeerProxy proxy(service, QStringLiteral("/"), bus);
    cBusLink link(proxy);
    PersClient::VaultClient vault(link);

    QDBusMessage bare = QDBusMessage::createMethodCall(service, QStringLiteral("/"), QStringLiteral("de.test.Peer"),
                                                       QStringLiteral("echo"));
    bare.setArguments({1});
    benchmark::RegisterBenchmark("bare_blocking_call", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bus.call(bare));
    });
    benchmark::RegisterBenchmark("buslink_callMethod", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(link.callMethod(QStringLiteral("echo"), 1));
    });
    benchmark::RegisterBenchmark("vaultclient_read_int", [&](benchmark::State& state) {
        int value = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(vault.read(QStringLiteral("key"), value, 0));
    });

    benchmark::RegisterBenchmark("vaultkeeper_bare_read_int", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bus.call(bareRead));
    });
    benchmark::RegisterBenchmark("vaultkeeper_vaultclient_read_int", [&](benchmark::State& state) {
        int value = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(stored.read(QStringLiteral("key"), value, 0));
    });

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    peer.stop();
    vaultKeeper->terminate(SIGTERM, 5000);
    stationtest::shutdownStation();

    const bool linkOk = stationtest::reportRatio(times, "buslink_callMethod", "bare_blocking_call", 1.4);
    const bool vaultOk = stationtest::reportRatio(times, "vaultclient_read_int", "bare_blocking_call", 1.6);
    const bool keeperOk =
        stationtest::reportRatio(times, "vaultkeeper_vaultclient_read_int", "vaultkeeper_bare_read_int", 1.3);
    return linkOk && vaultOk && keeperOk ? 0 : 1;
}
