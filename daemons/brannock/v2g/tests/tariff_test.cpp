// The session's tariff questions answered by the real sheriff on the real store and profile
// stack: state and source codes as the handlers read them, PMax from the transaction profile,
// and the power table or its one-slot default.

#include "limits/core/tests/SheriffRig.h"
#include "v2g/app/TariffSheriffAdapter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

const QJsonArray& kPowerTable = kRigPowerTable;
const QJsonArray& kTariffTable = kRigTariffTable;

class SessionTariff : public SheriffRig
{
protected:
    void TearDown() override { QCoreApplication::processEvents(); }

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
    addTxProfile(7400.9, "[]");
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
