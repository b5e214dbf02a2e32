// The session's price and cost on the real store and an injected clock: integration over
// power and price changes, the energy manager's bill, and the JSON summary.

#include "LimitsFixture.h"

#include "core/tests/ManualTimers.h"
#include "limits/core/cTableSourceHandler.h"

#include "stationtest/LogCapture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Drives the handler through a real store with a clock that the tests move by hand, and reads
// price and cost back as JSON. A change in the store reaches the handler by signal; it then
// charges the time since the last update at the power and price that held during it, and records
// the new ones. The clock therefore has to move before the store is changed. Costs come out as a
// hundredth of price times kilowatt hours.
struct TestClock : libCommon::ITimeProvider
{
    QDateTime getCurrentTime() const override { return QDateTime::fromSecsSinceEpoch(seconds); }
    qint64 getCurrentTimeSecs() const override { return seconds; }
    qint64 seconds = 1000000;
};

// Has no end time, so the price holds until the next slot starts. The start counts in seconds from
// when the table is set, and a negative start lies in the past.
QJsonObject slot(int start, int price)
{
    const QJsonObject value{{"type", "absoluteCost"}, {"value", price}, {"scale", 0}};
    return QJsonObject{{"startTime", start},
                       {"tiers", QJsonArray{QJsonObject{{"boundary", 0}, {"scale", 0}, {"values", QJsonArray{value}}}}}};
}

// Splits the total over three phases; their sum gives the watts back.
IcanEnergy power(double watts)
{
    IcanEnergy e;
    e.L1.power = watts / 3;
    e.L2.power = watts / 3;
    e.L3.power = watts / 3;
    return e;
}

class Handler : public ::testing::Test
{
protected:
    // Has to run before the first fixture is built, because the handler is a member and its timers
    // should come from the manual factory.
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }
    void SetUp() override
    {
        // Connected before the charge state is set, so the handler hears about the start of the
        // session.
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &handler, &tariff::cTableSourceHandler::onDatabaseUpdate);
        ASSERT_TRUE(handler.init(&clock));
        db.setChargeState(3);
    }
    QJsonObject summary() { return QJsonDocument::fromJson(handler.getCostJson().toUtf8()).object(); }
    // The power given here applies from now on; the seconds that just passed are charged at the
    // power set before.
    void after(int seconds, double watts)
    {
        clock.seconds += seconds;
        db.setICanActualCurrents(power(watts));
    }

    // The handler refers to the store and uses the clock, so both are declared before it and
    // destroyed after it.
    stationtest::LogCapture log;
    TestClock clock;
    cDatabase db;
    tariff::cTableSourceHandler handler{db};
};

// 11 kW for half an hour is 5.5 kWh; at 30 this gives 165, shown as 1.65. The 7000 W set at the
// end of that half hour do not count yet.
TEST_F(Handler, CostOfHalfAnHourAtElevenKilowatts)
{
    EXPECT_EQ(handler.getCostJson(), R"({"CostSource":3,"Price":0,"PriceSource":""})");
    db.setHEMSTariffTable({slot(0, 30)});
    after(0, 11000);
    EXPECT_EQ(handler.getCostJson(), R"({"Cost":0,"CostSource":2,"Price":30,"PriceSource":"EEBUS"})")
        << "the first update only records price, time and power";
    after(1800, 7000);
    EXPECT_EQ(handler.getCostJson(), R"({"Cost":1.65,"CostSource":2,"Price":30,"PriceSource":"EEBUS"})");
    EXPECT_TRUE(log.contains("[cTableSourceHandler] Cost is valid - including it in JSON"));

    // The energy manager's bill takes over while billing is available.
    db.setHemsBill(R"({"cost":250,"currency":"EUR","value":23})");
    db.setHEMSBillingAvailable(true);
    after(60, 7000.5);
    // The bill's cost of 250 is shown as 2.5 and replaces the handler's own sum.
    EXPECT_EQ(handler.getCostJson(), R"({"Cost":2.5,"CostSource":1,"Price":30,"PriceSource":"EEBUS"})");
    db.setHemsBill("not json");
    after(60, 7000);
    EXPECT_EQ(summary().value("Cost").toDouble(), 0.0);
    EXPECT_TRUE(log.contains("[cTableSourceHandler] Failed to parse HEMS-billing"));
    EXPECT_TRUE(log.contains("[cTableSourceHandler] No JSON from HEMS"));

    // A new session starts from nothing; the last cost stays readable until then.
    db.setHEMSBillingAvailable(false);
    db.setChargeState(0);
    after(600, 11000);
    // The power during these 600 seconds belongs to no session, and the source of the last cost is
    // still reported.
    EXPECT_EQ(summary().value("CostSource").toInt(), 1);
    db.setChargeState(3);
    EXPECT_FALSE(handler.getCost().isValid());
}

// 5.5 kWh at 30 and 5.5 kWh at 40 make 165 + 220 = 385, shown as 3.85.
TEST_F(Handler, PriceChangeAtConstantPowerIsChargedAtEachPrice)
{
    db.setHEMSTariffTable({slot(0, 30), slot(1800, 40)});
    after(0, 11000);
    ManualTimer& change = static_cast<ManualTimer&>(handler.priceChangeTimer());
    ASSERT_TRUE(change.isActive());
    EXPECT_EQ(change.interval(), 1800 * 1000);
    // Firing the timer does not move the clock, so the time has to be advanced first or the
    // interval would be empty.
    clock.seconds += 1800;
    change.fire();
    EXPECT_EQ(summary().value("Price").toDouble(), 40.0);
    after(1800, 0);
    EXPECT_DOUBLE_EQ(summary().value("Cost").toDouble(), 3.85);
    EXPECT_FALSE(change.isActive()) << "no later change in the table";
}

TEST_F(Handler, NewTableClosesTheIntervalAtTheOldPrice)
{
    db.setHEMSTariffTable({slot(0, 30)});
    after(0, 11000);
    clock.seconds += 1800;
    // The half hour before is closed at 30 when the table arrives; charging the whole hour at 40
    // would give 4.4.
    db.setHEMSTariffTable({slot(0, 40)});
    after(1800, 0);
    EXPECT_DOUBLE_EQ(summary().value("Cost").toDouble(), 3.85);
}

TEST_F(Handler, TimeGoingBackAddsNothing)
{
    // Starts an hour early so that a price is still in force after the clock goes back 600
    // seconds.
    db.setHEMSTariffTable({slot(-3600, 30)});
    after(0, 11000);
    after(-600, 10000);
    EXPECT_TRUE(log.contains("[cTableSourceHandler] Time Diff Smaller than 0 - no cost available!"));
    EXPECT_DOUBLE_EQ(summary().value("Cost").toDouble(), 0.0);
    // The step back still recorded its time and power: 10 kW for 360 seconds is 1 kWh, so 0.3. The
    // earlier 11 kW would give 0.33.
    after(360, 0);
    EXPECT_DOUBLE_EQ(summary().value("Cost").toDouble(), 0.3);
}

TEST_F(Handler, NegativePriceCountsAsZero)
{
    db.setHEMSTariffTable({slot(0, -5)});
    after(0, 11000);
    after(3600, 0);
    EXPECT_TRUE(log.contains("[cTableSourceHandler] Could not get a valid price"));
    // Zero prices from the start leave the cost without a value.
    EXPECT_EQ(handler.getCostJson(), R"({"CostSource":2,"Price":0,"PriceSource":""})");
}

TEST_F(Handler, WebTableFromTheStore)
{
    // Covers all months and weekdays from midnight, so the result does not depend on the clock's
    // date or time zone.
    const QJsonObject everyDay{{"months", QJsonArray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                               {"days", QJsonArray{1, 2, 3, 4, 5, 6, 7}},
                               {"start", "00:00"},
                               {"price", 30}};
    db.setRawWebTariffTable({everyDay});
    const QJsonObject out = summary();
    EXPECT_EQ(out.value("Price").toDouble(), 30.0);
    EXPECT_EQ(out.value("PriceSource").toString(), "MBB");
    // The energy manager's table comes first once it exists.
    db.setHEMSTariffTable({slot(0, 12)});
    EXPECT_EQ(summary().value("PriceSource").toString(), "EEBUS");
}

TEST(HandlerWithoutClock, NoTimeNoCost)
{
    // This test does not use the fixture, so it installs the manual timers itself before the
    // handler is built.
    ManualTimerFactory::installed();
    stationtest::LogCapture log;
    cDatabase db;
    tariff::cTableSourceHandler handler(db);
    QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &handler, &tariff::cTableSourceHandler::onDatabaseUpdate);
    handler.init(nullptr);
    db.setChargeState(3);
    db.setHEMSTariffTable({slot(0, 30)});
    db.setICanActualCurrents(power(11000));
    EXPECT_TRUE(log.contains("[cTableSourceHandler] No time provider available!"));
    EXPECT_TRUE(log.contains("[cMBBTariffSource] Time Provider not set"));
    // Without a time there is neither a price in force nor an interval to charge, so the summary
    // has no Cost member.
    EXPECT_EQ(handler.getCostJson(), R"({"CostSource":2,"Price":0,"PriceSource":""})");
}

} // namespace
