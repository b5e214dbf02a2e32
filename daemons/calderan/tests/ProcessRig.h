#pragma once
// What a test of Calderan as a process starts it against: the real trouble-code daemon, the
// peer fakes' co-processor (the fakes stand in for Calderan too: not here) and a fresh
// persistence folder with the node's own credentials.
#include "LiveDataFakes.h"
#include "ShipPeer.h"
#include "ShipTestSupport.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"

#include <QDir>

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

} // namespace shiptest
