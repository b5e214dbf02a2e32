#pragma once
// What the SHIP tests share: credentials made by openssl, the real persistency daemon with a
// client registered as the HEMS manager, and waiting on a condition.

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "vaultclient/VaultClient.h"

#include <zez/zez_ship.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

namespace shiptest {

// A self-signed P-256 certificate with subject key identifier from `openssl req`, in PEM and DER.
struct Credentials
{
    QByteArray certificatePem;
    QByteArray keyPem;
    QByteArray certificateDer;
    QByteArray keyDer;
    std::string ski;

    zez_ship::Bytes certificateBytes() const { return zez_ship::Bytes(certificateDer.begin(), certificateDer.end()); }
    zez_ship::Bytes keyBytes() const { return zez_ship::Bytes(keyDer.begin(), keyDer.end()); }
};

// Made once per name and binary.
const Credentials& credentials(const QString& name);

// The energy manager's credentials, handed to the stack directly.
class PeerSecurity : public zez_ship::ShipSecurityHandler
{
public:
    explicit PeerSecurity(const Credentials& credentials) : m_credentials(credentials) {}
    zez_ship::Bytes getOwnCertificate() override { return m_credentials.certificateBytes(); }
    zez_ship::Bytes getOwnPrivateKey() override { return m_credentials.keyBytes(); }
    std::string getOwnSKI() override { return m_credentials.ski; }
    zez_ship::X509Certificate getCertificate(const std::string&) override { return {}; }
    zez_ship::TrustLevel getTrustLevel(const std::string&, const std::string&) override { return {}; }
    std::string getId(const zez_ship::X509Certificate&) override { return {}; }
    using zez_ship::ShipSecurityHandler::setTrustlevel;
    void setTrustlevel(const std::string&, const std::string&, const zez_ship::TrustLevel&) override {}
    void revokeTrust(const std::string&) override {}

private:
    const Credentials& m_credentials;
};

// An energy manager's SHIP node: trusts the station and records what happens to it.
class PeerNode : public zez_ship::ShipNode
{
public:
    zez_ship::TrustLevel onTrustCertificate(const std::string&, const zez_ship::X509Certificate&) override
    {
        zez_ship::TrustLevel level;
        level.user = zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
        return level;
    }
    void onDataExchangeEnabled() override { dataExchange = true; }
    void onMessage(const zez_ship::Bytes&) override {}
    void onClose(int, const std::string&) override { closed = true; }

    std::atomic<bool> dataExchange{false};
    std::atomic<bool> closed{false};
};

class PeerFactory : public zez_ship::ShipNodeFactory
{
public:
    std::shared_ptr<zez_ship::ShipNode> createShipNode() override
    {
        auto node = std::make_shared<PeerNode>();
        std::lock_guard<std::mutex> lock(mutex);
        nodes.push_back(node);
        return node;
    }
    std::shared_ptr<PeerNode> node(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return index < nodes.size() ? nodes[index] : nullptr;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return nodes.size();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<PeerNode>> nodes;
};

// The four "/media/persistence/secrets/hemsmgr…" files, keys 0600.
void installOwnCredentials(const Credentials& credentials);

// The persistency daemon on the private bus and a client registered for the HEMS manager;
// restart() stops and starts the daemon, as after a reboot.
class Vault
{
public:
    Vault();
    ~Vault();
    bool start();
    void stop();
    bool restart() { return stop(), start(); }
    PersClient::VaultClient& client() { return *m_client; }
    // "readMsgFromDB" straight on the daemon's interface: the result code and the text.
    std::pair<int, QString> readFromOutside(const QString& key);
    // Both trust store keys stored as the text (the empty text: as never stored by us).
    void storeBoth(const QString& trusted, const QString& pending);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<PersClient::VaultClient> m_client;
};

// One persistency daemon per suite; each test starts with neither trust store key stored.
class VaultTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static Vault* vault;
};

} // namespace shiptest
