#pragma once
// The tariff sheriff on the real store and profile stack, with its timers made by hand, as the
// limit tests and the vehicle session's tests both drive it.

#include "LimitsFixture.h"

#include "core/tests/ManualTimers.h"
#include "limits/core/ChargeProfileStack.h"
#include "limits/core/cTariffSheriff.h"

#include <gtest/gtest.h>

inline const QJsonArray kRigPowerTable{
    QJsonObject{{"slotID", 0}, {"Max", 11000.0}, {"startTime", 0}, {"duration", 3600}}};
inline const QJsonArray kRigTariffTable{
    QJsonObject{{"slotId", 0}, {"startTime", 0}, {"endTime", 3600}, {"tiers", QJsonArray()}}};

// A transaction profile in W whose schedule carries a sales tariff, as the OCPP daemons send it.
inline QString txProfileWithTariff(double watts, const char* tariffEntries)
{
    return QStringLiteral(R"({"chargingProfileKind":0,"chargingProfilePurpose":3,"id":7,"stackLevel":1,
        "chargingSchedule":[{"chargingRateUnit":0,"id":1,"startSchedule":"2026-03-10T11:59:00Z",
        "chargingSchedulePeriod":[{"limit":%1,"startPeriod":0}],
        "salesTariff":{"id":3,"salesTariffEntry":%2}}]})")
        .arg(watts)
        .arg(QLatin1String(tariffEntries));
}

class SheriffRig : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }

    void SetUp() override
    {
        stack.onPersistencyInitialized();
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &sheriff, &cTariffSheriff::onDatabaseUpdate,
                         Qt::UniqueConnection);
    }
    void addTxProfile(double watts, const char* entries)
    {
        bool ok = false;
        libsmartcharge::ChargingProfile profile(txProfileWithTariff(watts, entries), &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(stack.addProfile(profile, libsmartcharge::ChargingLimitSourceEnum::CSO));
    }

    // Qualified: a session test in the same unity build may have its own clock.
    ::ManualClock clock;
    ::MemoryVault vault;
    cDatabase db;
    ChargeProfileStack stack{clock, vault};
    cTariffSheriff sheriff{db};
};
