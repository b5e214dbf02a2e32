// The backend's weekly price rules as a tariff table over a window from now, and the price
// such a table gives at a moment.

#include "limits/core/WebTariffTable.h"

#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tuesday 10:00 local time.
const QDateTime kTenOClock(QDate(2026, 3, 10), QTime(10, 0), Qt::LocalTime);

QJsonObject rule(const char* start, double price, QJsonArray days = {1, 2, 3, 4, 5, 6, 7},
                 QJsonArray months = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
{
    return QJsonObject{{"months", months}, {"days", days}, {"start", start}, {"price", price}};
}

// "start-end@price" per element.
std::string render(const QJsonArray& table)
{
    std::string out;
    for (const QJsonValue& v : table) {
        const QJsonObject e = v.toObject();
        const QJsonObject price = e["tiers"][0]["values"][0].toObject();
        if (!out.empty())
            out += " ";
        out += std::to_string(e["startTime"].toInt()) + "-" + std::to_string(e["endTime"].toInt()) + "@"
               + std::to_string(price["value"].toInt()) + "e" + std::to_string(price["scale"].toInt());
    }
    return out;
}

TEST(WebTable, OneDailyRuleOverTheDay)
{
    const QJsonArray table = webTableToJsonArray(kTenOClock, {rule("00:00", 0.3)}, 29, 0);
    EXPECT_EQ(render(table), "0-50400@300e-3 50400-86400@300e-3");
    const QJsonObject first = table[0].toObject();
    EXPECT_EQ(first["slotId"].toInt(), 0);
    EXPECT_EQ(first["tierType"].toString(), "dynamicCost");
    EXPECT_EQ(first["tiers"][0].toObject(),
              (QJsonObject{{"boundary", 0}, {"scale", 0}, {"boundaryType", "power"}, {"boundaryUnit", "W"},
                           {"values", QJsonArray{QJsonObject{{"type", "absoluteCost"}, {"currency", "EUR"},
                                                              {"value", 300}, {"scale", -3}}}}}));

    EXPECT_DOUBLE_EQ(webPriceForTime(table, 100), 0.3);
    EXPECT_DOUBLE_EQ(webPriceForTime(table, 60000), 0.3);
    EXPECT_DOUBLE_EQ(webPriceForTime(table, 86400), 0.0) << "past the last element's end";
}

TEST(WebTable, PriceChangesWithinTheWindow)
{
    stationtest::LogCapture log;
    const QJsonArray rules{rule("00:00", 0.2), rule("18:00:00", 0.4), rule("07:30", 0.25, {3})};
    const QJsonArray table = webTableToJsonArray(kTenOClock, rules, 29, 0);
    // Today 18:00, Wednesday 00:00 and 07:30; Wednesday 18:00 lies beyond the window.
    EXPECT_EQ(render(table), "0-28800@200e-3 28800-50400@400e-3 50400-77400@200e-3 77400-86400@250e-3");
    EXPECT_TRUE(log.contains("[webTableToJsonArray] Add first entry nr:  0"));
    EXPECT_DOUBLE_EQ(webPriceForTime(table, 20000), 0.2);
    EXPECT_DOUBLE_EQ(webPriceForTime(table, 30000), 0.4);
    EXPECT_DOUBLE_EQ(webPriceForTime(table, 80000), 0.25);

    // A shorter window closes the last element at its end.
    EXPECT_EQ(render(webTableToJsonArray(kTenOClock, rules, 29, 3600)), "0-3600@200e-3");
    // The limit stops the walk after the first price change.
    EXPECT_EQ(render(webTableToJsonArray(kTenOClock, rules, 0, 0)), "0-28800@200e-3 28800-86400@400e-3");
    EXPECT_TRUE(log.contains("Reached max elements - break"));
}

TEST(WebTable, NothingAheadWithinTheWindow)
{
    // Only Tuesdays at 09:00: the one moment of the calendar lies before now.
    EXPECT_TRUE(webTableToJsonArray(kTenOClock, {rule("09:00", 0.3, {2})}, 29, 0).isEmpty());
    // Only Friday: the first moment lies after the window end.
    EXPECT_TRUE(webTableToJsonArray(kTenOClock, {rule("00:00", 0.3, {5})}, 29, 0).isEmpty());
    EXPECT_TRUE(webTableToJsonArray(kTenOClock, {}, 29, 0).isEmpty());
}

TEST(WebTable, UnreadableStartIsNoMidnightChange)
{
    // "6.30" is no time of day: its moment is invalid, ordered before every real one and only
    // remembered, so its price holds until the first change ahead and it adds no midnights.
    const QJsonArray rules{rule("6.30", 0.5), rule("18:00", 0.4, {2})};
    EXPECT_EQ(render(webTableToJsonArray(kTenOClock, rules, 29, 0)), "0-28800@500e-3 28800-86400@400e-3");
    EXPECT_FALSE(webStartTime("6.30").isValid());
    EXPECT_EQ(webStartTime("06:30"), QTime(6, 30));
    EXPECT_EQ(webStartTime("06:30:15"), QTime(6, 30, 15));
    // With no readable moment at all there is nothing ahead.
    EXPECT_TRUE(webTableToJsonArray(kTenOClock, {rule("", 0.3)}, 29, 0).isEmpty());
}

TEST(WebTable, PriceLookupOverOddTables)
{
    stationtest::LogCapture log;
    const QJsonArray table = webTableToJsonArray(kTenOClock, {rule("00:00", 0.3)}, 29, 0);
    QJsonArray odd{7};
    for (const QJsonValue& v : table)
        odd.append(v);
    EXPECT_DOUBLE_EQ(webPriceForTime(odd, 60000), 0.3);
    EXPECT_TRUE(log.contains("[webPriceForTime]  Not an object"));

    // An element still open (end 0) holds on.
    QJsonArray open = table;
    QJsonObject last = open.last().toObject();
    last["endTime"] = 0;
    open[open.size() - 1] = last;
    EXPECT_DOUBLE_EQ(webPriceForTime(open, 1000000), 0.3);
    EXPECT_DOUBLE_EQ(webPriceForTime(QJsonArray(), 10), 0.0);
}

} // namespace
