/*
 * Expands weekly price rules into a table of dated price changes, and reads a price back from such
 * a table. webTableToJsonArray sorts the rule starts of eight days by moment, then walks them: the
 * price in force now becomes an entry at 0, and later changes inside the window follow until the
 * maximum is reached. Each new entry closes the one before it, and the window closes the last. The
 * rule checks and the start parser also serve the web tariff source.
 */
#include "limits/core/WebTariffTable.h"

#include "limits/core/cSalesTariffConverter.h"

#include "jsonkeys/jsonkeys_Brannock.h"

#include <QDebug>
#include <QJsonObject>
#include <QTime>

#include <cmath>
#include <map>
#include <optional>

namespace TT = jsonkeys_Brannock::json_TariffTableEntry;
namespace Tier = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry;
namespace Val = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry::json_valueEntry;

namespace {

constexpr int kWebWindow = 86400;

// An end time of 0 marks the entry as open until closeLastEntry fills it in. The only tier begins
// at 0 W, so the price applies to every power.
QJsonObject makeWebTariffEntry(int slot, qint64 start, int value, int scale)
{
    const QJsonObject price{{Val::jsonkey_type, QStringLiteral("absoluteCost")},
                            {Val::jsonkey_currency, QStringLiteral("EUR")},
                            {Val::jsonkey_value, value},
                            {Val::jsonkey_valueScale, scale}};
    const QJsonObject tier{{Tier::jsonkey_boundary, 0},
                           {Tier::jsonkey_boundaryScale, 0},
                           {Tier::jsonkey_boundaryType, QStringLiteral("power")},
                           {Tier::jsonkey_boundaryUnit, QStringLiteral("W")},
                           {Tier::jsonkey_values, QJsonArray{price}}};
    return QJsonObject{{TT::jsonkey_slotId, slot},
                       {TT::jsonkey_startTime, start},
                       {TT::jsonkey_endTime, 0},
                       {TT::jsonkey_tierType, QStringLiteral("dynamicCost")},
                       {TT::jsonkey_tiers, QJsonArray{tier}}};
}

void appendEntry(QJsonArray& table, int slot, qint64 start, double price)
{
    int value = 0;
    int scale = 0;
    // The price is split into a whole number and a power of ten: 0.25 is stored as 250 with scale
    // -3.
    toValueAndScale(price, value, scale);
    table.append(makeWebTariffEntry(slot, start, value, scale));
}

void closeLastEntry(QJsonArray& table, qint64 end)
{
    if (table.isEmpty())
        return;
    QJsonObject last = table.last().toObject();
    // An end that is already set is kept, so closing twice does no harm.
    if (last.value(TT::jsonkey_endTime).toDouble() != 0.0)
        return;
    last[TT::jsonkey_endTime] = end;
    // last is a copy, so the changed object has to be written back into the array.
    table[table.size() - 1] = last;
}

bool listed(const QJsonValue& list, int number)
{
    // A missing list reads as an empty array, so a rule without months or days covers no day.
    for (const QJsonValue& v : list.toArray())
        if (v.isDouble() && v.toDouble() == number)
            return true;
    return false;
}

// The first price of an entry's first tier; nothing when that is no object.
std::optional<double> entryPrice(const QJsonObject& entry)
{
    // Each step yields an empty value when its key or element is absent, so a gap anywhere in the
    // chain ends in the one check below.
    const QJsonValue value = entry.value(TT::jsonkey_tiers).toArray().at(0).toObject().value(Tier::jsonkey_values).toArray().at(0);
    if (!value.isObject()) {
        qWarning("Not an object!");
        return std::nullopt;
    }
    const QJsonObject v = value.toObject();
    const double amount = v.value(Val::jsonkey_value).toDouble();
    // Only whole amounts count: 250 with scale -3 gives 0.25, while an amount of 2.5 reads as 0.
    const double whole = std::trunc(amount) == amount ? amount : 0.0;
    return whole * std::pow(10.0, v.value(Val::jsonkey_valueScale).toDouble());
}

} // namespace

QTime webStartTime(const QString& text)
{
    QTime time = QTime::fromString(text, QStringLiteral("hh:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text, QStringLiteral("hh:mm"));
    return time;
}

bool webRuleCoversMonth(const QJsonObject& rule, const QDate& day)
{
    return listed(rule.value(QStringLiteral("months")), day.month());
}

bool webRuleCoversWeekday(const QJsonObject& rule, const QDate& day)
{
    return listed(rule.value(QStringLiteral("days")), day.dayOfWeek());
}

QJsonArray webTableToJsonArray(const QDateTime& now, const QJsonArray& webTable, int maxElements, int windowSeconds)
{
    const int window = windowSeconds == 0 ? kWebWindow : windowSeconds;
    const QDateTime windowEnd = now.addSecs(window);

    // The map sorts rules by moment whatever their order in the list; of two rules with the same
    // moment, the later one wins.
    std::map<QDateTime, double> calendar;
    // Yesterday is included so that the price in force just after midnight is known before today's
    // first rule starts.
    for (int d = -1; d <= 6; ++d) {
        const QDate day = now.date().addDays(d);
        for (const QJsonValue& item : webTable) {
            const QJsonObject rule = item.toObject();
            if (!webRuleCoversMonth(rule, day) || !webRuleCoversWeekday(rule, day))
                continue;
            // Qt would read an invalid time as midnight; an unreadable start is an invalid moment.
            const QTime start = webStartTime(rule.value(QStringLiteral("start")).toString());
            const QDateTime moment = start.isValid() ? QDateTime(day, start, now.timeSpec()) : QDateTime();
            calendar[moment] = rule.value(QStringLiteral("price")).toDouble(0.0);
        }
    }

    QJsonArray table;
    if (calendar.empty())
        return table;
    QDateTime previous = calendar.begin()->first;
    double previousPrice = calendar.begin()->second;
    int i = 0;
    for (const auto& [moment, price] : calendar) {
        if (i > maxElements) {
            qWarning("Reached max elements - break");
            break;
        }
        if (moment > windowEnd) {
            // No change falls inside the window, yet the running price must still be reported. At
            // 10:00 with a two-hour window and starts at 06:00 and 14:00, the result is one entry
            // from 0 to 7200 with the 06:00 price.
            if (i == 0 && previous < windowEnd)
                appendEntry(table, i, 0, previousPrice);
            break;
        }
        if (moment > now) {
            // The first change after now also reveals the price before it. At 10:00 with starts at
            // 06:00 and 18:00, entry 0 carries the 06:00 price from 0 to 28800 and entry 1 starts
            // at 28800.
            if (i == 0) {
                appendEntry(table, i, 0, previousPrice);
                qWarning().noquote() << "[webTableToJsonArray] Add first entry nr: " << i << previous.toString(Qt::ISODate);
                ++i;
            }
            const qint64 start = now.secsTo(moment);
            closeLastEntry(table, start);
            appendEntry(table, i, start, price);
            qWarning().noquote() << "[webTableToJsonArray] Add entry nr: " << i << " at " << moment.toString(Qt::ISODate)
                                 << price << start;
            ++i;
        }
        // Remembered for the next round, where this price may turn out to be the one in force now.
        previous = moment;
        previousPrice = price;
    }
    closeLastEntry(table, window);
    return table;
}

double webPriceForTime(const QJsonArray& table, qint64 seconds)
{
    for (int i = 0; i < table.size(); ++i) {
        if (!table.at(i).isObject()) {
            qWarning("[webPriceForTime]  Not an object");
            continue;
        }
        // Looks for the first entry that starts after the moment; the one before it is in force.
        // With starts 0 and 28800, second 100 stops at index 1 and takes entry 0, while second
        // 28800 passes both and is left to the loop below.
        if (double(seconds) >= table.at(i).toObject().value(TT::jsonkey_startTime).toDouble())
            continue;
        qWarning().noquote() << "[webPriceForTime]  Found entry " << i;
        const auto price = entryPrice(table.at(i == 0 ? 0 : i - 1).toObject());
        // Without a readable price the search goes on, so the following entry's predecessor is
        // tried next.
        if (!price)
            continue;
        qWarning().noquote() << "[webPriceForTime] Price is " << *price;
        return *price;
    }
    // The last entry holds until its end (0: open); only after that is there no price.
    for (int i = int(table.size()) - 1; i >= 0; --i) {
        if (!table.at(i).isObject())
            continue;
        const QJsonObject last = table.at(i).toObject();
        const double end = last.value(TT::jsonkey_endTime).toDouble();
        // The end itself no longer belongs to the entry: with an end of 86400, second 86399 has a
        // price and second 86400 gives 0.
        if (end != 0.0 && double(seconds) >= end)
            return 0.0;
        return entryPrice(last).value_or(0.0);
    }
    return 0.0;
}
