// The session's tariff questions answered by the real sheriff on the real store and profile
// stack: state and source codes as the handlers read them, PMax from the transaction profile,
// and the power table or its one-slot default.

#include "limits/core/tests/LimitsFixture.h"

#include "core/tests/ManualTimers.h"
#include "limits/core/ChargeProfileStack.h"
#include "limits/core/cTariffSheriff.h"
#include "v2g/app/TariffSheriffAdapter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

const QJsonArray kPowerTable{QJsonObject{{"slotID", 0}, {"Max", 11000.0}, {"startTime", 0}, {"duration", 3600}}};
const QJsonArray kTariffTable{QJsonObject{{"slotId", 0}, {"startTime", 0}, {"endTime", 3600}, {"tiers", QJsonArray()}}};

class SessionTariff : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }
    void SetUp() override
    {
        stack.onPersistencyInitialized();
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &sheriff, &cTariffSheriff::onDatabaseUpdate,
                         Qt::UniqueConnection);
    }
    void TearDown() override { QCoreApplication::processEvents(); }
    void addTxProfile(double watts)
    {
        bool ok = false;
        libsmartcharge::ChargingProfile profile(
            QStringLiteral(R"({"chargingProfileKind":0,"chargingProfilePurpose":3,"id":7,"stackLevel":1,
                "chargingSchedule":[{"chargingRateUnit":0,"id":1,"startSchedule":"2026-03-10T11:59:00Z",
                "chargingSchedulePeriod":[{"limit":%1,"startPeriod":0}]}]})")
                .arg(watts),
            &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(stack.addProfile(profile, libsmartcharge::ChargingLimitSourceEnum::CSO));
    }

    ::ManualClock clock; // the limits fixture's, not a session test's own
    ::MemoryVault vault;
    cDatabase db;
    ChargeProfileStack stack{clock, vault};
    cTariffSheriff sheriff{db};
    V2G::CTariffSheriffAdapter adapter{sheriff};
};

TEST_F(SessionTariff, EnergyManagerTablesReachTheSessionWithTheirCodes)
{
    db.setHEMSCoordinatedChargingAvailable(true);
    EXPECT_EQ(adapter.tariffSource(), 1);
    EXPECT_EQ(adapter.printTariffSource(), QStringLiteral("HEMS"));
    EXPECT_EQ(adapter.tariffState(), 0);

    adapter.requestTariffInformation();
    EXPECT_EQ(adapter.tariffState(), 1);
    db.setHEMSPowerTable(kPowerTable);
    db.setHEMSTariffTable(kTariffTable);
    ASSERT_EQ(adapter.tariffState(), 2);

    QJsonArray tariff;
    QJsonArray power;
    EXPECT_TRUE(adapter.getTariffInformation(tariff));
    EXPECT_TRUE(adapter.getPowerTable(power));
    EXPECT_EQ(tariff, kTariffTable);
    EXPECT_EQ(power, kPowerTable);

    adapter.reset(true);
    EXPECT_EQ(adapter.tariffState(), 0);
    db.setHEMSCoordinatedChargingAvailable(false);
}

TEST_F(SessionTariff, PMaxComesFromTheProfileStackOnly)
{
    unsigned pMax = 4242;
    // No stack yet: the handlers must fall back to the local profile.
    EXPECT_FALSE(adapter.computeMaxPower(pMax));
    EXPECT_EQ(pMax, 4242u) << "a failed computation must leave the value alone";

    sheriff.setProfileStack(&stack);
    addTxProfile(7400.9);
    ASSERT_TRUE(adapter.computeMaxPower(pMax));
    EXPECT_EQ(pMax, 7400u);

    adapter.keepPMax(pMax);
    EXPECT_EQ(adapter.keptPMax(), 7400u);
    EXPECT_EQ(sheriff.getPMax(), 7400u);
    adapter.keepPMax(cTariffSheriff::kNoPMax);
    EXPECT_EQ(adapter.keptPMax(), cTariffSheriff::kNoPMax);
}

TEST_F(SessionTariff, DefaultPowerTableIsOneDayAtPMax)
{
    QJsonArray table;
    adapter.fillTariffTables(table, 11040);
    ASSERT_EQ(table.size(), 1);
    const QJsonObject slot = table.first().toObject();
    EXPECT_EQ(slot.value("Max").toDouble(), 11040.0);
    EXPECT_EQ(slot.value("startTime").toInt(), 0);
    EXPECT_EQ(slot.value("duration").toInt(), 86400);
}

} // namespace
