// VaultKeeper through the bus: readIntFromDB against a bare round trip to the same daemon
// (org.freedesktop.DBus.Peer.Ping, target 1.9x), taking turns in short batches; 1000
// uncommitted writes plus one commitDB against what the bare libraries need for the same: 1000
// bare round trips and 1000 mdb_put with one commit on an environment of the store's settings
// (target 2.3x), taking turns in slices; and the daemon's resident memory at idle against a
// bare Qt Core + D-Bus process on the same bus (target 1.5x).

#include "lmdb_db/LMDB_DB.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QVector>

#include "stationtest/BenchTimes.h"
#include "stationtest/VaultKeeper.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>

#include <csignal>
#include <cstdio>
#include <fstream>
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

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// A raw environment with the store's settings, in the scratch root.
struct RawEnv
{
    RawEnv()
    {
        const QByteArray dir = QFile::encodeName(station::qpath(QStringLiteral("/media/persistence/bare")));
        QDir().mkpath(QString::fromLocal8Bit(dir));
        mdb_env_create(&env);
        mdb_env_set_maxreaders(env, 1);
        mdb_env_set_mapsize(env, LMDB_DB::kMapSizeBytes);
        mdb_env_set_maxdbs(env, 32);
        ok = mdb_env_open(env, dir.constData(), 0, 0600) == MDB_SUCCESS;
    }
    ~RawEnv() { mdb_env_close(env); }
    MDB_env* env = nullptr;
    bool ok = false;
};

// Idle: up, named, and answering; nothing asked of it yet.
long idleResidentKiB(QDBusConnection& bus, const stationtest::DaemonRunner& process, const QString& name)
{
    const QDBusMessage ping = QDBusMessage::createMethodCall(name, QStringLiteral("/"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    if (bus.call(ping).type() != QDBusMessage::ReplyMessage)
        return -1;
    return residentKiB(process.pid());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/")));
    std::unique_ptr<stationtest::DaemonRunner> daemon;
    if (!stationtest::startVaultKeeper(daemon, stationtest::VaultKeeperLog::Quiet)) {
        std::fprintf(stderr, "VaultKeeper did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    const QString bareName = QStringLiteral("de.tolvik.bench.bare");
    stationtest::DaemonRunner bare(
        stationtest::builtProgram(QStringLiteral("daemons/vaultkeeper/tests/vaultkeeper_idle_baseline")),
        {station::qbusAddress(), bareName});
    if (!bare.start() || !bare.waitForBusName(bareName)) {
        std::fprintf(stderr, "the bare process did not start\n");
        return 1;
    }
    const long daemonIdleKiB = idleResidentKiB(bus, *daemon, kService);
    const long bareIdleKiB = idleResidentKiB(bus, bare, bareName);
    bare.terminate(SIGTERM, 5000);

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
    const auto answered = [&bus](const QDBusMessage& call) { return bus.call(call).type() == QDBusMessage::ReplyMessage; };
    // Round trips of a fraction of a millisecond swing with the bus daemon's scheduling: the
    // read and the ping take turns in short batches.
    const stationtest::AlternatedPair reads("read_int", "peer_ping", [&] { return answered(read); },
                                            [&] { return answered(ping); });
    benchmark::RegisterBenchmark("reads_1000", [&](benchmark::State& state) {
        for (auto _ : state)
            for (int i = 0; i < kBatch; ++i)
                benchmark::DoNotOptimize(bus.call(read));
    })->Iterations(3);
    RawEnv raw;
    if (!raw.ok) {
        std::fprintf(stderr, "no bare LMDB environment\n");
        return 1;
    }
    QVector<QByteArray> rawKeys;
    for (int i = 0; i < kBatch; ++i)
        rawKeys.append(QStringLiteral("w%1").arg(i).toUtf8());
    // The writes and the bare calls take turns in slices of a hundred calls, and the commit and
    // the bare puts with their commit in turn, so that the bus's and the disk's swings fall on
    // both sides alike.
    constexpr int kSlice = 100;
    double writeSeconds = 0;
    double bareSeconds = 0;
    long turns = 0;
    bool ok = true;
    benchmark::RegisterBenchmark("writes_1000_one_commit", [&](benchmark::State& state) {
        for (auto _ : state) {
            const qint32 round = qint32(++turns);
            double own = 0;
            const auto writes = [&](int from) {
                own += stationtest::secondsOf([&] {
                    for (int i = from; i < from + kSlice; ++i)
                        ok = answered(pmng(QStringLiteral("writeIntToDB"),
                                           {hash, QStringLiteral("w%1").arg(i), round, true, false}))
                             && ok;
                });
            };
            const auto pings = [&] {
                bareSeconds += stationtest::secondsOf([&] {
                    for (int i = 0; i < kSlice; ++i)
                        ok = answered(ping) && ok;
                });
            };
            const auto commit = [&] {
                own += stationtest::secondsOf([&] { ok = answered(pmng(QStringLiteral("commitDB"), {hash})) && ok; });
            };
            const auto bareCommit = [&] {
                bareSeconds += stationtest::secondsOf([&] {
                    MDB_txn* txn = nullptr;
                    mdb_txn_begin(raw.env, nullptr, 0, &txn);
                    MDB_dbi dbi = 0;
                    mdb_dbi_open(txn, nullptr, MDB_CREATE, &dbi);
                    for (const QByteArray& key : rawKeys) {
                        MDB_val k{std::size_t(key.size()), const_cast<char*>(key.constData())};
                        MDB_val v{sizeof round, const_cast<qint32*>(&round)};
                        mdb_put(txn, dbi, &k, &v, 0);
                    }
                    ok = mdb_txn_commit(txn) == MDB_SUCCESS && ok;
                });
            };
            for (int slice = 0; slice < kBatch / kSlice; ++slice) {
                if ((slice + turns) % 2 == 0) {
                    writes(slice * kSlice);
                    pings();
                } else {
                    pings();
                    writes(slice * kSlice);
                }
            }
            if (turns % 2 == 0) {
                commit();
                bareCommit();
            } else {
                bareCommit();
                commit();
            }
            writeSeconds += own;
            state.SetIterationTime(own);
        }
        if (!ok)
            state.SkipWithError("a call or a commit failed");
    })->UseManualTime()->Iterations(3);
    stationtest::registerMeanBaseline("bare_calls_and_put_commit_1000", bareSeconds, turns);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    daemon->terminate(SIGTERM, 5000);
    stationtest::shutdownStation();

    const bool readOk = reads.report("", 1.9);
    const bool writeOk = stationtest::reportRatio(times, "writes_1000_one_commit", "bare_calls_and_put_commit_1000", 2.3);

    const bool memoryOk = stationtest::reportRatioOf(
        "vaultkeeper_idle_rss", double(daemonIdleKiB), "bare_qt_core_dbus_idle_rss", double(bareIdleKiB), 1.5,
        "(" + std::to_string(daemonIdleKiB) + " / " + std::to_string(bareIdleKiB) + " KiB)");
    return readOk && writeOk && memoryOk ? 0 : 1;
}
