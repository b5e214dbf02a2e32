// Prices, tiers and the two tariff sources of the session cost on an injected clock.

#include "LimitsFixture.h"

#include "core/tests/ManualTimers.h"
#include "limits/core/TariffSources.h"

#include "stationtest/LogCapture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using tariff::cPrice;

namespace {

// Seconds and date-time set apart, as the sources read both.
struct TestClock : libCommon::ITimeProvider
{
    QDateTime getCurrentTime() const override { return dateTime; }
    qint64 getCurrentTimeSecs() const override { return seconds; }
    // Does not match the epoch value of dateTime, so a table key shows which of the two it was
    // built from: keys count from seconds, while the calendar day comes from dateTime.
    qint64 seconds = 1000000;
    QDateTime dateTime = QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::LocalTime);
};

QJsonObject value(const char* type, int amount, int scale)
{
    return QJsonObject{{"type", type}, {"value", amount}, {"scale", scale}};
}

QJsonObject tier(int boundary, QJsonArray values)
{
    return QJsonObject{{"boundary", boundary}, {"scale", 0}, {"values", values}};
}

QString text(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

TEST(TariffPrice, ValidityScaleAndCompare)
{
    // The flag picks the unit: true is the larger one, worth a hundred of the smaller, so 1.65
    // reads as 165 with false.
    const cPrice cents(true, 1.65);
    EXPECT_DOUBLE_EQ(cents.get(false), 165.0);
    EXPECT_DOUBLE_EQ(cents.get(true), 1.65);
    EXPECT_FALSE(cPrice().isValid());
    // Invalid absorbs: adding zero to it does not make a price. Negative results, such as 2 - 5
    // next, are still represented.
    EXPECT_FALSE((cPrice::invalid() + cPrice::zero()).isValid());
    EXPECT_TRUE((cPrice(false, 2) - cPrice(false, 5)).isNegative());
    EXPECT_TRUE((cPrice(false, 2) * 3.0 == cPrice(false, 6)));
    EXPECT_FALSE(cPrice::invalid() == cPrice::invalid()) << "invalid prices equal nothing";
    EXPECT_TRUE(cPrice::invalid() != cPrice::zero());
}

TEST(TariffPrice, TiersByGreatestBoundaryBelowThePower)
{
    tariff::cTierTable table;
    EXPECT_FALSE(table.priceFor(1000).isValid());
    table.readJson({tier(0, {value("absoluteCost", 30, 0)}), tier(3680, {value("absoluteCost", 25, 0)}),
                    tier(7360, {value("foo", 20, 0), value("co2Emission", 9, 0)})});
    EXPECT_EQ(table.size(), 3u);
    // A tier applies to power above its boundary, not at it: 3680 still costs 30 and 3681 costs
    // 25. Power 0 falls to the tier at 0 all the same. The 20 at 9000 comes from the type foo,
    // which counts as an absolute price.
    const struct
    {
        unsigned power;
        double price;
    } cases[] = {{0, 30}, {2000, 30}, {3680, 30}, {3681, 25}, {5000, 25}, {7360, 25}, {9000, 20}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(table.priceFor(c.power).get(false), c.price) << c.power;

    // Three boundaries fill the table. A new one is refused, while a known one swaps its costs, so
    // 5000, governed by boundary 3680, drops from 25 to 1.
    tariff::cCostMap costs;
    costs.insert(tariff::AbsoluteCost, cPrice(false, 1));
    EXPECT_FALSE(table.insert(11000, costs)) << "a fourth tier";
    EXPECT_TRUE(table.insert(3680, costs)) << "an existing boundary is replaced";
    EXPECT_DOUBLE_EQ(table.priceFor(5000).get(false), 1.0);

    // Values without a numeric value and scale or a type text are skipped; a tier without
    // an absolute price has none.
    tariff::cTierTable partial;
    partial.readJson({tier(0, {QJsonObject{{"type", "absoluteCost"}, {"value", 3}}, value("relativeCost", 50, 0)}),
                      QJsonObject{{"boundary", 100}, {"values", QJsonArray()}}});
    // The first tier survives on its relativeCost value, though its absoluteCost lacks a scale;
    // the tier with no values is not stored.
    EXPECT_EQ(partial.size(), 1u);
    EXPECT_FALSE(partial.priceFor(10).isValid());
}

class Sources : public ::testing::Test
{
protected:
    // Runs once before the first fixture is built, so the timer factory is in place ahead of db.
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }
    stationtest::LogCapture log;
    TestClock clock;
    cDatabase db;
};

TEST_F(Sources, EnergyManagerEntriesFromNow)
{
    tariff::sources::cHEMSTariffSource source(db);
    EXPECT_EQ(source.getName(), "EEBUS");
    EXPECT_FALSE(source.setTable("[]"));
    EXPECT_TRUE(log.contains("[cMBBTariffSource] Time Provider not set"));
    EXPECT_FALSE(source.getCurrentPrice(1000).isValid());

    source.setTimeProvider(&clock);
    // startTime is an offset from now: 0 becomes 1000000 and 3600 becomes 1003600. The value 4
    // with scale 1 reads as 40, and the entry with a text start is dropped.
    db.setHEMSTariffTable({QJsonObject{{"startTime", 0}, {"tiers", QJsonArray{tier(0, {value("absoluteCost", 30, 0)})}}},
                           QJsonObject{{"startTime", 3600}, {"tiers", QJsonArray{tier(0, {value("absoluteCost", 4, 1)})}}},
                           QJsonObject{{"startTime", "later"}}});
    // The test hands the source the id of what changed; the source then reads the table from db
    // itself.
    source.handleDatabaseUpdate(iDatabase::UPID_HEMSTariffTable);
    ASSERT_TRUE(source.isValid());
    EXPECT_EQ(source.table().size(), 2u);
    EXPECT_EQ(source.table().begin()->first, 1000000);
    EXPECT_EQ(source.table().rbegin()->first, 1003600);
    EXPECT_FALSE(source.getPriceAt(999999, 0).isValid());
    EXPECT_DOUBLE_EQ(source.getPriceAt(1002000, 0).get(false), 30.0);
    EXPECT_DOUBLE_EQ(source.getPriceAt(1003600, 0).get(false), 40.0);
    EXPECT_EQ(source.nextStartAfter(1000000), 1003600);
    EXPECT_DOUBLE_EQ(source.getCurrentPrice(0).get(false), 30.0);
    EXPECT_EQ(source.getCurrency(), "");

    // Nothing usable keeps the table.
    EXPECT_FALSE(source.setTable(R"([{"startTime":5}])"));
    EXPECT_EQ(source.table().size(), 2u);
    // Switched on and off so that the stored flag ends at false; handling that update drops the
    // table, unlike a refused setTable(), which keeps it.
    db.setHEMSCoordinatedChargingAvailable(true);
    db.setHEMSCoordinatedChargingAvailable(false);
    source.handleDatabaseUpdate(iDatabase::UPID_HEMSCoordinatedChargingAvailable);
    EXPECT_FALSE(source.isValid());
    EXPECT_FALSE(source.getCurrentPrice(0).isValid());
}

TEST_F(Sources, WebRulesForEightDaysFromYesterday)
{
    tariff::sources::cMBBTariffSource source(db);
    source.setTimeProvider(&clock);
    const QJsonObject everyDay{{"months", QJsonArray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                               {"days", QJsonArray{1, 2, 3, 4, 5, 6, 7}},
                               {"start", "00:00"},
                               {"price", 30}};
    db.setRawWebTariffTable({everyDay});
    source.handleDatabaseUpdate(iDatabase::UPID_RawWebTariffTable);
    ASSERT_TRUE(source.isValid());
    EXPECT_EQ(source.getName(), "MBB");
    // One start a day over eight days: Monday 9 to Monday 16 March, keys 877600 to 1482400.
    ASSERT_EQ(source.table().size(), 8u);
    // Yesterday 00:00 lies 34 hours before now.
    EXPECT_EQ(source.table().begin()->first, 1000000 - 34 * 3600);
    EXPECT_EQ(source.table().rbegin()->first, 1000000 - 34 * 3600 + 7 * 86400);
    EXPECT_DOUBLE_EQ(source.getCurrentPrice(11000).get(false), 30.0);

    // The eighth day (next Monday) not listed: the old table stays.
    QJsonObject noMonday = everyDay;
    noMonday["days"] = QJsonArray{2, 3, 4, 5, 6, 7};
    // A different price shows which table is in force: 30 afterwards means the refused rules left
    // nothing behind.
    noMonday["price"] = 50;
    EXPECT_FALSE(source.setTable(text({noMonday})));
    EXPECT_TRUE(log.contains("[cMBBTariffSource] Day is not in list. Invalid table..."));
    EXPECT_DOUBLE_EQ(source.getCurrentPrice(0).get(false), 30.0);
    QJsonObject noMarch = everyDay;
    noMarch["months"] = QJsonArray{4};
    EXPECT_FALSE(source.setTable(text({noMarch})));
    EXPECT_TRUE(log.contains("[cMBBTariffSource] Month is not in list. Invalid table..."));
    EXPECT_FALSE(source.setTable("[]"));
    EXPECT_TRUE(source.isValid());

    // An object in place of an array invalidates the source, whereas the empty array above was
    // refused with the old table kept.
    EXPECT_FALSE(source.setTable("{}"));
    EXPECT_FALSE(source.isValid());
}

} // namespace
