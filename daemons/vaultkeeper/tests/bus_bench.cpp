// VaultKeeper through the bus: readIntFromDB against a bare round trip to the same daemon
// (org.freedesktop.DBus.Peer.Ping), and 1000 uncommitted writes plus one commitDB against
// 1000 reads. Prints the ratios (targets 3x and 2x); fails only far beyond them, since CI
// machines are loaded.

#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDir>

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

const QString kService = QStringLiteral("de.tolvik.PMNG");
constexpr int kBatch = 1000;

QDBusMessage pmng(const QString& method, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kService, method);
    message.setArguments(args);
    return message;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/")));
    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/vaultkeeper/VaultKeeper")));
    if (!daemon.start() || !daemon.waitForBusName(kService)) {
        std::fprintf(stderr, "VaultKeeper did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    const QDBusMessage registered = bus.call(pmng(QStringLiteral("registerToDB"), {QStringLiteral("bench")}));
    if (registered.arguments().size() != 2 || registered.arguments().first().toInt() != 1) {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }
    const uint hash = registered.arguments().at(1).toUInt();
    bus.call(pmng(QStringLiteral("writeIntToDB"), {hash, QStringLiteral("k"), 7, true, true}));

    QDBusMessage ping = QDBusMessage::createMethodCall(kService, QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"),
                                                       QStringLiteral("Ping"));
    const QDBusMessage read = pmng(QStringLiteral("readIntFromDB"), {hash, QStringLiteral("k")});
    benchmark::RegisterBenchmark("peer_ping", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bus.call(ping));
    });
    benchmark::RegisterBenchmark("read_int", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bus.call(read));
    });
    benchmark::RegisterBenchmark("reads_1000", [&](benchmark::State& state) {
        for (auto _ : state)
            for (int i = 0; i < kBatch; ++i)
                benchmark::DoNotOptimize(bus.call(read));
    })->Iterations(3);
    benchmark::RegisterBenchmark("writes_1000_one_commit", [&](benchmark::State& state) {
        int round = 0;
        for (auto _ : state) {
            ++round;
            for (int i = 0; i < kBatch; ++i)
                benchmark::DoNotOptimize(bus.call(
                    pmng(QStringLiteral("writeIntToDB"), {hash, QStringLiteral("w%1").arg(i), round, true, false})));
            benchmark::DoNotOptimize(bus.call(pmng(QStringLiteral("commitDB"), {hash})));
        }
    })->Iterations(3);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    daemon.terminate(SIGTERM, 5000);
    stationtest::shutdownStation();

    const bool readOk = stationtest::reportRatio(times, "read_int", "peer_ping", 3.0);
    const bool writeOk = stationtest::reportRatio(times, "writes_1000_one_commit", "reads_1000", 2.0);
    return readOk && writeOk ? 0 : 1;
}
