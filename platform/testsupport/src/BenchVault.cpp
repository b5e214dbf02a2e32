/*
 * Brings up the station and a persistency daemon, then registers an app through a client on its
 * own bus connection. A failed step is told on stderr and leaves m_ready false.
 */
#include "stationtest/BenchVault.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "vaultclient/VaultClient.h"

#include <cstdio>

namespace stationtest {

// The client's proxy is made once the daemon owns its name: a proxy made before stays invalid.
struct BenchVault::Client
{
    explicit Client(const QString& connectionName)
        : bus(station::connectPrivateBus(connectionName))
        , persistency(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus)
        , link(persistency)
        , vault(link)
    {
    }
    // Declaration order matters: each member is built from the one before it and destroyed ahead
    // of it.
    QDBusConnection bus;
    PersistencyDbusInterface persistency;
    cBusLink link;
    PersClient::VaultClient vault;
};

BenchVault::BenchVault(const QString& connectionName, const QString& app)
{
    station();
    if (!startVaultKeeper(m_vaultkeeper, VaultKeeperLog::Quiet)) {
        std::fprintf(stderr, "VaultKeeper did not start\n");
        return;
    }
    m_client = std::make_unique<Client>(connectionName);
    m_ready = m_client->vault.registerApp(app);
    if (!m_ready)
        std::fprintf(stderr, "no registration at VaultKeeper\n");
}

BenchVault::~BenchVault()
{
    // The client goes first, while the daemon it talks to still runs.
    m_client.reset();
    if (m_vaultkeeper)
        m_vaultkeeper->terminate();
}

PersClient::VaultClient& BenchVault::client()
{
    // Needs a daemon that started: m_client stays null otherwise.
    return m_client->vault;
}

} // namespace stationtest
