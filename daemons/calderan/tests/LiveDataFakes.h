/*
 * Starts the peer-fakes process on first use, publishes co-processor values through it, and counts
 * the ids that CDatabase's update signal brings back. One process serves the whole test binary, so
 * registrations and property values carry over from one test to the next until they are set again.
 */
#pragma once
// What the live-data tests and benchmark share: the peer fakes of the co-processor and SECC
// daemons, the records they publish, and a recorder of the provider's update ids.

#include "provider/CDatabase.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace livedata {

inline const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");
inline const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
inline const QString kScc = QStringLiteral("de.tolvik.SCC");

// Both services start off the bus.
inline standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(
            QStringList{QStringLiteral("--without"), kCoprocessor, QStringLiteral("--without"), kScc},
            QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
        // EXPECT only records a failed start: the client is still returned, and later calls do not
        // try again.
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

inline bool setRegistered(const QString& service, bool on)
{
    if (stationtest::busNameOwned(service) == on)
        return true;
    // Success needs both the fakes' consent and the bus showing the new state within 5 s, so the
    // name has really changed once this returns true.
    return fakes().setServiceRegistered(service, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(service) == on; }, 5000);
}

// Only the PhaseDetected fields vary: chargingState(1, 0, 0) reports L1 alone as detected, while
// ActualPhaseTerminals stays 3.
inline QString chargingState(int l1, int l2, int l3)
{
    return QStringLiteral(R"({"ActualPhaseTerminals":3,"ChargeLock":false,"DetectStateCarCable":true,"Grid_Hz":50,)"
                          R"("PhaseDetected_L1":%1,"PhaseDetected_L2":%2,"PhaseDetected_L3":%3,"PhaseSwitchingMode":false,)"
                          R"("Reason_CutOff":0,"Reason_Derating":0,"State_EVSE":2,"State_GroundMonitor":true,)"
                          R"("State_PE_Grid":true,"State_System":4,"VehicleCableCurrent":32})")
        .arg(l1)
        .arg(l2)
        .arg(l3);
}

inline const QString kLimits = QStringLiteral(
    R"({"CarCableLimit":20,"HWLimit":32,"LimitL1":16,"LimitL2":16,"LimitL3":16,"SystemLimit":16,"UserSettingLimit":16})");
// Each Power is Ampere times Volts, as 16 * 230 = 3680 on L1. The currents differ per phase, so
// swapped phases show up in the values.
inline const QString kEnergy = QStringLiteral(R"({"L1":{"Ampere":16,"Power":3680,"Volts":230},)"
                                              R"("L2":{"Ampere":15,"Power":3450,"Volts":230},)"
                                              R"("L3":{"Ampere":14,"Power":3220,"Volts":230}})");

// A co-processor that has started with all three phases.
inline void publishICan(const QString& charging = chargingState(1, 1, 1), unsigned systemState = 2)
{
    fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), true);
    fakes().setProperty(kICan, QStringLiteral("propjIcanCurrentLimit"), kLimits);
    fakes().setProperty(kICan, QStringLiteral("propjIcanStateCharging"), charging);
    fakes().setProperty(kICan, QStringLiteral("propjIcanEnergy"), kEnergy);
    fakes().setProperty(kICan, QStringLiteral("propIcanStateSystem"), systemState);
}

// The provider's update ids as they reach the test's thread.
class Updates
{
public:
    explicit Updates(CDatabase& db)
    {
        // m_context lives in the thread that built this object, so an id emitted from another
        // thread is queued and counted only when that thread's event loop runs; m_ids therefore
        // needs no lock.
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &m_context, [this](int id) { m_ids.push_back(id); });
    }
    int count(int id) const { return int(std::count(m_ids.begin(), m_ids.end(), id)); }
    bool waitCount(int id, int n, int timeoutMs = 5000) const
    {
        // n is a total since construction or the last clear(), not a number of further updates.
        return stationtest::waitFor([&] { return count(id) >= n; }, timeoutMs);
    }
    void clear() { m_ids.clear(); }

private:
    QObject m_context;
    std::vector<int> m_ids;
};

} // namespace livedata
