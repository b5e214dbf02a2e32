// A call through cBusLink and a persistency read through VaultClient against a bare blocking
// QtDBus call of the same method with the same arguments, in alternated pairs of one run:
// against a scripted peer, and the read also against the real VaultKeeper.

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

// Times a link call and two integer reads against the same requests sent as plain blocking calls,
// and turns the three comparisons into the exit code. The scripted peer and the daemon are both up
// before a proxy for them is built, and wrapped and bare calls share one private connection. The
// pairs hold references to the links, clients and prepared messages, so these have to live until
// the benchmarks have run. Peer, daemon and station are taken down before the results are judged.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    const QString service = QStringLiteral("de.test.Peer");
    buspeers::ScriptedPeer peer(service);
    peer.reply(QStringLiteral("echo"), {7});
    // The second reply value is 5, the same number that is stored in the real daemon further down.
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
    // Registration comes first, and the store is skipped if it fails. The key has to exist before
    // timing starts, or the reads from the daemon would be reads of a missing key.
    if (!stored.registerApp(QStringLiteral("bench")) ||
        !stored.storeValue(QStringLiteral("key"), 5, true, true, PersClient::SurviveFlagUnchanged)) {
        std::fprintf(stderr, "VaultKeeper did not store\n");
        return 1;
    }
    QDBusMessage bareRead = QDBusMessage::createMethodCall(pmng, QStringLiteral("/"), pmng,
                                                           QStringLiteral("readIntFromDB"));
    // The hash is taken after registerApp and from the same client, so the bare message carries
    // what that client holds once it is registered.
    bareRead.setArguments({stored.getAppDBHash(), QStringLiteral("key")});

    TestPeerProxy proxy(service, QStringLiteral("/"), bus);
    cBusLink link(proxy);
    PersClient::VaultClient vault(link);

    QDBusMessage bare = QDBusMessage::createMethodCall(service, QStringLiteral("/"), QStringLiteral("de.test.Peer"),
                                                       QStringLiteral("echo"));
    bare.setArguments({1});
    // The read the client makes, as a bare call to the scripted peer.
    QDBusMessage bareScriptedRead = QDBusMessage::createMethodCall(service, QStringLiteral("/"),
                                                                   QStringLiteral("de.test.Peer"),
                                                                   QStringLiteral("readIntFromDB"));
    bareScriptedRead.setArguments({vault.getAppDBHash(), QStringLiteral("key")});
    // A blocking call returns failures as error messages, so the type is tested. The link side of
    // the first pair applies the same test.
    const auto answered = [&](const QDBusMessage& call) { return bus.call(call).type() == QDBusMessage::ReplyMessage; };
    int value = 0;
    // Each call and its bare call in alternated pairs: a busy spell of the bus daemon or of the
    // machine falls on both.
    stationtest::AlternatedPair linkPair(
        "buslink_callMethod", "bare_blocking_call",
        [&] { return link.callMethod(QStringLiteral("echo"), 1).type() == QDBusMessage::ReplyMessage; },
        [&] { return answered(bare); }, {501});
    stationtest::AlternatedPair vaultPair(
        "vaultclient_read_int", "bare_blocking_read_call",
        [&] { return vault.read(QStringLiteral("key"), value, 0); }, [&] { return answered(bareScriptedRead); },
        {501});
    stationtest::AlternatedPair keeperPair(
        "vaultkeeper_vaultclient_read_int", "vaultkeeper_bare_read_int",
        [&] { return stored.read(QStringLiteral("key"), value, 0); }, [&] { return answered(bareRead); }, {501});

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    peer.stop();
    vaultKeeper->terminate(SIGTERM, 5000);
    stationtest::shutdownStation();

    // Each report runs into its own variable. Joined directly with &&, a first failure would keep
    // the later pairs from being reported.
    const bool linkOk = linkPair.report({}, 1.3);
    const bool vaultOk = vaultPair.report({}, 1.3);
    const bool keeperOk = keeperPair.report({}, 1.3);
    return linkOk && vaultOk && keeperOk ? 0 : 1;
}
