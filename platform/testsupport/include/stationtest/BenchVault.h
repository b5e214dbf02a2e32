#pragma once
// The real persistency daemon for a benchmark, on the per-binary private bus, with a client
// registered under an application name: the bare persistency write most benchmarks of
// persistent state measure against.

#include <QString>

#include <memory>

namespace PersClient {
class VaultClient;
}

namespace stationtest {

class DaemonRunner;

class BenchVault
{
public:
    // Starts VaultKeeper and registers `app`; says on stderr what failed. client() only when ready().
    BenchVault(const QString& connectionName, const QString& app);
    ~BenchVault();

    bool ready() const { return m_ready; }
    PersClient::VaultClient& client();

private:
    struct Client;
    std::unique_ptr<DaemonRunner> m_vaultkeeper;
    std::unique_ptr<Client> m_client;
    bool m_ready = false;
};

} // namespace stationtest
