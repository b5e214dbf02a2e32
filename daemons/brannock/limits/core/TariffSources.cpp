/*
 * Keeps a table of power tiers per price source, keyed by absolute seconds, and answers what a
 * power costs at a moment. A database update id makes the matching source fetch its raw table and
 * pass it as text to setTable, which converts times with the clock; the time provider therefore
 * has to be set first. A refused table leaves the previous one in force, except for web text that
 * is no JSON array, which clears it.
 */
#include "limits/core/TariffSources.h"

#include "limits/core/WebTariffTable.h"

#include "core/store/iDatabase.h"
#include "jsonkeys/jsonkeys_Brannock.h"
#include "libCommon/ITimeProvider.h"
#include "types/JsonChecks.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace TT = jsonkeys_Brannock::json_TariffTableEntry;

namespace tariff::sources {

namespace {

constexpr int kWebDays = 8;

QString compactText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

// Fallback for a source without its own parser: it refuses the text and leaves the table as it
// was.
bool cTariffSource::setTable(const QString&)
{
    qCritical("[cTariffSource] Not implemented");
    return false;
}

cPrice cTariffSource::getPriceAt(qint64 time, unsigned power) const
{
    // With starts 100 and 200, time 200 gets the second entry and time 99 an invalid price. No end
    // is stored, so the last entry holds for good.
    auto it = m_table.upper_bound(time); // first start after the time
    if (m_table.empty() || it == m_table.begin())
        return cPrice::invalid();
    return std::prev(it)->second.priceFor(power);
}

cPrice cTariffSource::getCurrentPrice(unsigned power) const
{
    // Without a clock the time is -1, which the next check turns into an invalid price like any
    // other time not after 0.
    const qint64 now = m_clock != nullptr ? m_clock->getCurrentTimeSecs() : -1;
    if (now <= 0)
        return cPrice::invalid();
    return getPriceAt(now, power);
}

void cTariffSource::clear()
{
    m_table.clear();
    m_valid = false;
}

std::optional<qint64> cTariffSource::nextStartAfter(qint64 time) const
{
    // Strictly later starts only, so passing a result back in moves on to the following one.
    const auto it = m_table.upper_bound(time);
    if (it == m_table.end())
        return std::nullopt;
    return it->first;
}

bool cTariffSource::now(qint64& seconds, QDateTime& dateTime) const
{
    if (m_clock == nullptr) {
        qWarning("[cMBBTariffSource] Time Provider not set");
        return false;
    }
    seconds = m_clock->getCurrentTimeSecs();
    dateTime = m_clock->getCurrentTime();
    return seconds >= 0 && dateTime.isValid();
}

void cTariffSource::replaceTable(Table table)
{
    m_table = std::move(table);
    m_valid = true;
}

void cHEMSTariffSource::handleDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId == iDatabase::UPID_HEMSTariffTable) {
        qWarning("New HEMS Tariff Table");
        setTable(compactText(m_database.getHEMSTariffTable()));
    } else if (dataUpdateId == iDatabase::UPID_HEMSCoordinatedChargingAvailable) {
        // Only the loss of availability acts here; when it returns, prices come back with the next
        // table update.
        if (!m_database.getHEMSCoordinatedChargingAvailable())
            clear();
    }
}

bool cHEMSTariffSource::setTable(const QString& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    qint64 seconds = -1;
    QDateTime dateTime;
    if (!now(seconds, dateTime) || !doc.isArray())
        return false;
    Table table;
    bool taken = false;
    for (const QJsonValue& item : doc.array()) {
        const QJsonObject entry = item.toObject();
        const QJsonValue start = entry.value(TT::jsonkey_startTime);
        const QJsonValue tiers = entry.value(TT::jsonkey_tiers);
        if (!start.isDouble() || !tiers.isArray())
            continue;
        cTierTable tierTable;
        tierTable.readJson(tiers.toArray());
        // Start times count from now: at second 1000, a start of 900 is stored under 1900. An
        // equal start overwrites the earlier entry.
        table[seconds + quorra::json::truncateClamped<qint32>(start.toDouble())] = tierTable;
        // Publishes the table as it grows, so the first usable entry displaces the old table, and
        // without one the old table stays.
        replaceTable(table);
        taken = true;
    }
    return taken;
}

void cMBBTariffSource::handleDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId != iDatabase::UPID_RawWebTariffTable)
        return;
    qWarning("New Web Tariff Table");
    setTable(compactText(m_database.getRawWebTariffTable()));
}

bool cMBBTariffSource::setTable(const QString& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray()) {
        clear();
        return false;
    }
    qint64 seconds = -1;
    QDateTime dateTime;
    if (!now(seconds, dateTime))
        return false;
    const QJsonArray rules = doc.array();
    if (rules.isEmpty())
        return false;
    Table table;
    bool lastDayGood = false;
    // Begins with yesterday because its last rule still sets the price after midnight, until
    // today's first start.
    for (int d = -1; d < kWebDays - 1; ++d) {
        const QDate day = dateTime.date().addDays(d);
        // Set anew for each day, so after the loop it speaks for the last day alone.
        lastDayGood = true;
        for (const QJsonValue& item : rules) {
            const QJsonObject rule = item.toObject();
            if (!webRuleCoversMonth(rule, day)) {
                qWarning("[cMBBTariffSource] Month is not in list. Invalid table...");
                lastDayGood = false;
                break;
            }
            if (!webRuleCoversWeekday(rule, day)) {
                qWarning("[cMBBTariffSource] Day is not in list. Invalid table...");
                lastDayGood = false;
                break;
            }
            const QDateTime entry(day, webStartTime(rule.value(QStringLiteral("start")).toString()), dateTime.timeSpec());
            cCostMap costs;
            costs.insert(AbsoluteCost, cPrice(false, rule.value(QStringLiteral("price")).toDouble()));
            cTierTable tiers;
            // A single tier at 0 gives the same price for every power.
            tiers.insert(0.0, costs);
            // If the clock shows second 100000 at 10:00, a 06:00 start today is 14400 seconds back
            // and gets key 85600.
            table[seconds + dateTime.secsTo(entry)] = tiers;
        }
    }
    if (!lastDayGood)
        return false;
    replaceTable(std::move(table));
    return true;
}

} // namespace tariff::sources
