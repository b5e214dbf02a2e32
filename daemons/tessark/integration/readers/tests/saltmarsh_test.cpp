// The provider-backend reader: the two totals read in the hub caller's thread, nothing while
// the client is absent, and the hub's last energy kept when a read gives nothing.

#include "ReaderFixture.h"

#include "readers/CDBSaltmarshSync.h"

#include <QElapsedTimer>

using namespace readertest;

namespace {

class SaltmarshReader : public ReaderFixture
{
protected:
    void start()
    {
        totals = startReader<CDBSaltmarshSync>(EReader::Saltmarsh, [](CDBSaltmarshSync& reader) { reader.Start(); });
    }
    void setDetails(const char* text)
    {
        ASSERT_TRUE(fakes->storeProperty(kSaltmarsh, "cumulativeChargingDetails", QString::fromUtf8(text)));
    }
    CDBSaltmarshSync* totals = nullptr;
};

} // namespace

TEST_F(SaltmarshReader, TotalsFromTheClientsObject)
{
    setDetails(R"({"totalEnergy":12.5,"sessions":4})");
    ASSERT_TRUE(registerService(kSaltmarshService, true));
    start();
    ASSERT_TRUE(waitFor([&] { return totals->ReadTotalEnergy().has_value(); }));
    EXPECT_TRUE(log.contains("[CDBSaltmarshSync] Starting Saltmarsh Processing"));
    EXPECT_TRUE(log.contains("[CDBSaltmarshSync] Dbus is available - start reading immediately"));
    hub->RefreshTotalEnergy();
    EXPECT_DOUBLE_EQ(hub->GetTotalEnergy(), 12.5);
    EXPECT_DOUBLE_EQ(hub->GetTotalChargingTime(), 0.0);

    setDetails(R"({"totalEnergy":20.25,"totalChargingTime":3600})");
    hub->RefreshTotalEnergy();
    EXPECT_DOUBLE_EQ(hub->GetTotalEnergy(), 20.25);
    EXPECT_DOUBLE_EQ(hub->GetTotalChargingTime(), 3600.0);

    // No object: nothing read, the hub keeps its energy.
    for (const char* text : {"", "not json", "[1]"}) {
        setDetails(text);
        EXPECT_FALSE(totals->ReadTotalEnergy().has_value()) << text;
        hub->RefreshTotalEnergy();
        EXPECT_DOUBLE_EQ(hub->GetTotalEnergy(), 20.25) << text;
        EXPECT_DOUBLE_EQ(hub->GetTotalChargingTime(), 0.0) << text;
    }
}

TEST_F(SaltmarshReader, AbsentClientGivesNothingAtOnceUntilItReturns)
{
    setDetails(R"({"totalEnergy":7,"totalChargingTime":60})");
    start();
    ASSERT_TRUE(waitForLog("[CDBSaltmarshSync] Starting Saltmarsh Processing"));
    EXPECT_FALSE(totals->ReadTotalEnergy().has_value());
    EXPECT_EQ(hub->GetTotalChargingTime(), 0.0);

    ASSERT_TRUE(registerService(kSaltmarshService, true));
    ASSERT_TRUE(waitFor([&] { return totals->ReadTotalChargingTime() == std::optional<double>(60.0); }));

    ASSERT_TRUE(registerService(kSaltmarshService, false));
    ASSERT_TRUE(waitForLog("[CDBSaltmarshSync] Saltmarsh Service was stopped during runtime"));
    // Answered without the bus: far below a round trip's time-out.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(totals->ReadTotalEnergy().has_value());
    EXPECT_LT(clock.elapsed(), 200);
    hub->RefreshTotalEnergy();
    EXPECT_DOUBLE_EQ(hub->GetTotalEnergy(), 0.0);
}
