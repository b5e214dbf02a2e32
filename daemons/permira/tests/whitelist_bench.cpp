// Adding a vehicle to an individual list of 99 (one store of the whole list through the real
// VaultKeeper) as an overhead over one persistency-client write of that same list text, the two
// taking turns. Target 1.4x.

#include "CPnCWhiteListManager.h"
#include "stationtest/TakingTurns.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

namespace {
CPnCWhiteListEntry vehicle(int n)
{
    return CPnCWhiteListEntry(QStringLiteral("Alpha"), QStringLiteral("Alpha 3"), QStringLiteral("PCID-%1").arg(n),
                              QStringLiteral("02:00:00:00:%1").arg(n, 4, 16, QLatin1Char('0')), QStringLiteral("car %1").arg(n),
                              QStringLiteral("3045022100ab"));
}

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    if (!stationtest::startVaultKeeper(vaultkeeper, stationtest::VaultKeeperLog::Quiet)) {
        std::fprintf(stderr, "VaultKeeper did not start\n");
        return 1;
    }
    qInstallMessageHandler(silent);
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    PersistencyDbusInterface proxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus);
    cBusLink link(proxy);
    PersClient::VaultClient vault(link);
    if (!vault.registerApp(QStringLiteral("permira"))) {
        std::fprintf(stderr, "no persistency registration\n");
        return 1;
    }
    CPnCWhiteListManager lists(vault);
    lists.initialize();
    for (int n = 1; n < 100; ++n)
        lists.addIndividualEntry(vehicle(n));
    const CPnCWhiteListEntry added = vehicle(100);
    lists.addIndividualEntry(added);
    const QString fullList = lists.exportIndividualWhiteList();
    lists.removeIndividualEntry(added);

    // The two take turns, one of each a pair, so a busy spell of the machine or of the disk
    // behind the store falls on both; the vehicle is removed again after each add, untimed.
    const stationtest::TakingTurns add(
        "add_vehicle_to_99", "vault_list_write", 301,
        [&] {
            bool ok = true;
            const double seconds = stationtest::secondsOf([&] { ok = lists.addIndividualEntry(added) == 100; });
            lists.removeIndividualEntry(added);
            return ok ? seconds : -1.0;
        },
        [&] {
            bool ok = true;
            const double seconds = stationtest::secondsOf([&] {
                ok = vault.storeValue(QStringLiteral("BenchList"), fullList, true, true, PersClient::SurviveFlagUnchanged);
            });
            return ok ? seconds : -1.0;
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    vaultkeeper->terminate(SIGTERM, 10000);
    stationtest::shutdownStation();
    // Against the persistency client's own write: an overhead.
    return add.report(1.4, "overhead ") ? 0 : 1;
}
