#pragma once
// The statistics objects in-process: the real store (values set as the readers would), the
// bus object, the real VaultKeeper for the persistency keys and the stand-in's time sync; the
// history file in the scratch root.

#include "statistics/CDBusApplication.h"
#include "statistics/ChargeStatisticHistory.h"
#include "store/cDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace saltmarshtest {

class Statistics : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        ASSERT_TRUE(stationtest::startVaultKeeper(vaultkeeper));
        standin = new standin::StandinClient;
        ASSERT_TRUE(standin->start());
    }
    static void TearDownTestSuite()
    {
        delete standin;
        vaultkeeper.reset();
    }

    void SetUp() override
    {
        QDir(station::qpath(QStringLiteral("/media/statistic"))).removeRecursively();
        ASSERT_TRUE(persistency.registerApp(QStringLiteral("Saltmarsh")));
        persistency.deleteRecord(QStringLiteral("totalChargingDetails"));
        persistency.deleteRecord(QStringLiteral("tempChargingSession"));
        // The co-processor has said how the station meters: internal metering.
        store.setUseExternalMetering(false);
        store.setEnergyMeterImported(0);
        store.setMeteringKnown(true);
        // The SECC reader has read the SECC: no session, unplugged.
        store.setActiveSession(0);
        store.setChargeState(0);
        store.setSeccKnown(true);
    }

    std::unique_ptr<ChargeStatisticHistory> makeHistory()
    {
        auto history = std::make_unique<ChargeStatisticHistory>(persistency, application, store, timeSync);
        history->setIntervals(20, 60);
        return history;
    }
    // A state as the SECC reader stores it, handed on as the queued update would.
    void state(ChargeStatisticHistory& history, int value)
    {
        store.setChargeState(value);
        history.onDatabaseUpdate(16);
    }
    // The running session persistency keeps, as the daemon keeps it.
    bool keep(const ChargeSessionData& session)
    {
        return persistency.storeValue(QStringLiteral("tempChargingSession"), CSVDataCollector::sessionLine(session), true, true,
                                      PersClient::MetadataSurviveFlagType(0));
    }
    QString read(const QString& key)
    {
        QString value;
        persistency.read(key, value, QStringLiteral("<none>"));
        return value;
    }

    static std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    static standin::StandinClient* standin;
    QDBusConnection bus{station::connectPrivateBus(QStringLiteral("statistics-test"))};
    PersistencyDbusInterface persistencyProxy{QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus};
    cBusLink persistencyLink{persistencyProxy};
    PersClient::VaultClient persistency{persistencyLink};
    cDatabase store;
    CDBusApplication application{&store};
    tBusLink<CTimeSyncDBusInterface> timeSync{
        new CTimeSyncDBusInterface(QStringLiteral("de.Velmora.sysCtrl.TimeSync"), QStringLiteral("/"), bus)};
};
inline std::unique_ptr<stationtest::DaemonRunner> Statistics::vaultkeeper;
inline standin::StandinClient* Statistics::standin = nullptr;

} // namespace saltmarshtest
