#pragma once
// What a test of Calderan as a process starts it against: the real trouble-code daemon, the
// peer fakes' co-processor (the fakes stand in for Calderan too: not here) and a fresh
// persistence folder with the node's own credentials.
#include "LiveDataFakes.h"
#include "ShipPeer.h"
#include "ShipTestSupport.h"

#include "ship/TrustStore.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace shiptest {

inline const QString kHemsService = QStringLiteral("de.tolvik.HEMS_Mgr");
inline const QString kICanInterface = QStringLiteral("de.Velmora.RPMsg.iCan");

inline void startProcessPeers(stationtest::TroubleCodeDaemons*& troubleCodes, standin::StandinClient*& fakes)
{
    ASSERT_TRUE(eebustest::ownNetworkNamespace());
    stationtest::station();
    troubleCodes = new stationtest::TroubleCodeDaemons;
    ASSERT_TRUE(troubleCodes->startFaultwarden());
    fakes = new standin::StandinClient({QStringLiteral("--without"), kHemsService},
                                       QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                       QStringLiteral("station.sim.PeerFakes"));
    ASSERT_TRUE(fakes->start()) << qPrintable(fakes->output());
}

inline void stopProcessPeers(stationtest::TroubleCodeDaemons*& troubleCodes, standin::StandinClient*& fakes)
{
    delete fakes;
    delete troubleCodes;
    fakes = nullptr;
    troubleCodes = nullptr;
}

// A co-processor that has started with all three phases.
inline void freshProcessRoot(standin::StandinClient& fakes)
{
    QDir(station::qpath(QStringLiteral("/media/persistence/"))).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/"))));
    installOwnCredentials(credentials("hemsmgr"));
    fakes.setProperty(kICanInterface, QStringLiteral("propIcanIsInitialized"), true);
    fakes.setProperty(kICanInterface, QStringLiteral("propjIcanCurrentLimit"), livedata::kLimits);
    fakes.setProperty(kICanInterface, QStringLiteral("propjIcanStateCharging"), livedata::chargingState(1, 1, 1));
    fakes.setProperty(kICanInterface, QStringLiteral("propjIcanEnergy"), livedata::kEnergy);
    fakes.setProperty(kICanInterface, QStringLiteral("propIcanStateSystem"), 2u);
}

// The energy manager paired as "HEMS-Test-1", user verified, in the stored trust store.
inline void trustEnergyManager(Vault& vault, const eebustest::PemCredentials& peer)
{
    QFile file(QString::fromStdString(peer.certificateFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TrustStore store(vault.client());
    store.read();
    ASSERT_TRUE(store.addToTrustStore(QStringLiteral("HEMS-Test-1.") + QString::fromStdString(peer.ski),
                                      QSslCertificate(file.readAll(), QSsl::Pem),
                                      TrustLevel{zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED, 0, 8}));
    ASSERT_TRUE(store.write());
}

// The SHIP server listens a moment after the service name: the energy manager tries until it
// reads the device (its "discovery" event). Null when it never did.
inline std::unique_ptr<eebustest::ShipPeer> connectEnergyManager(const eebustest::PemCredentials& peer,
                                                                 std::optional<nlohmann::json>* discoveryOut = nullptr)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto energyManager = std::make_unique<eebustest::ShipPeer>();
        if (!energyManager->start({"--cert", peer.certificateFile, "--key", peer.keyFile, "--trust",
                                   credentials("hemsmgr").ski, "--connect", "wss://127.0.0.1:4711/ship/"}))
            return nullptr;
        if (std::optional<nlohmann::json> discovery = energyManager->waitEvent("discovery", {}, 6000)) {
            if (discoveryOut)
                *discoveryOut = std::move(discovery);
            return energyManager;
        }
    }
    return nullptr;
}

} // namespace shiptest
