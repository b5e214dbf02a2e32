/*
 * Holds update information, the time settings and a few switches, and turns them into JSON when
 * asked. The time records are stored as raw JSON texts and interpreted on each read, so a bad text
 * is accepted by the setter and shows up only in the reader's fallback. The switches and the unit
 * are plain values whose setters return whether they changed.
 */
#include "store/cSystemOptions.h"

#include "types/sysctrl/CTimeInformation.h"

#include <QDateTime>
#include "store/RecordPattern.h"

#include <QDebug>
#include <QJsonDocument>
#include <QTimeZone>

namespace {




// Goes through setVersion() instead of copying isSet, so the flag can be raised but not lowered.
// Assigning an empty entry over version "1.2" empties the texts, yet isSet stays true and json()
// still lists the entry, with an empty version.
void assignUpdateEntry(sUpdateInfoEntry& entry, const sUpdateInfoEntry& from)
{
    entry.setVersion(from.version);
    entry.changeLog = from.changeLog;
    entry.dateTime = from.dateTime;
}

} // namespace

// ---- cUpdateInfo ----

cUpdateInfo& cUpdateInfo::operator=(const cUpdateInfo& other)
{
    // Differs from the defaulted copy constructor, which takes isSet over as it is.
    assignUpdateEntry(lastUpdate, other.lastUpdate);
    assignUpdateEntry(availableUpdate, other.availableUpdate);
    return *this;
}

QJsonObject cUpdateInfo::json() const
{
    qInfo() << "Get Update Info";
    QJsonObject result;
    // An entry that was never set is left out of the object altogether, with a warning in the log
    // on each read; a client has to cope with a missing key.
    if (lastUpdate.isSet) {
        QJsonObject last{{QStringLiteral("version"), lastUpdate.version}};
        // Under the key the API document reads, or the change log would never reach a client.
        if (!lastUpdate.changeLog.isEmpty())
            last.insert(QStringLiteral("changelog"), lastUpdate.changeLog);
        if (!lastUpdate.dateTime.isEmpty())
            last.insert(QStringLiteral("dateTime"), lastUpdate.dateTime);
        result.insert(QStringLiteral("lastUpdate"), last);
    } else {
        qWarning() << "[cUpdateInfo] Last Update Info is empty!";
    }
    if (availableUpdate.isSet) {
        QJsonObject available{{QStringLiteral("version"), availableUpdate.version}};
        if (!availableUpdate.changeLog.isEmpty())
            available.insert(QStringLiteral("changelog"), availableUpdate.changeLog);
        result.insert(QStringLiteral("availableUpdate"), available);
    } else {
        qWarning() << "[cUpdateInfo] availableUpdate Info is empty!";
    }
    return result;
}

// ---- cDateTimeStatus ----

bool cDateTimeStatus::setTimeSource(const QString& json) { return storerecord::changeTo(m_timeSource, json); }

bool cDateTimeStatus::setDateTimeInformation(const QString& json) { return storerecord::changeTo(m_dateTimeInformation, json); }

QJsonObject cDateTimeStatus::timeSourceJson() const
{
    // The stored text is parsed on each call, and a missing "TimeSourceString" reads as an empty
    // text, which matches no name.
    const QString source = storerecord::objectOf(m_timeSource).value(QLatin1String("TimeSourceString")).toString();
    // Pairs of the record's name and the API's name, compared exactly: "NTP" gives "ntp", while
    // "Ntp" finds no match and the result is an empty object.
    static const char* const names[][2] = {{"OCPP", "ocpp"}, {"NTP", "ntp"}, {"LTE", "lte"}, {"UserSetting", "userSetting"}};
    for (const auto& name : names) {
        if (source == QLatin1String(name[0]))
            return {{QStringLiteral("value"), QLatin1String(name[1])}};
    }
    return {};
}

QJsonObject cDateTimeStatus::dateTimeJson() const
{
    const QJsonObject source = storerecord::objectOf(m_dateTimeInformation);
    sysCtrl::timesync::data::CTimeInformation information;
    if (information.Deserialize(source)) {
        // An empty or unknown zone id gives an invalid zone, and control then falls through to the
        // local-time answer below.
        const QTimeZone zone(information.TimeZone.toUtf8());
        // An unknown zone would give an invalid time: the local time stands in for it.
        if (zone.isValid()) {
            // The clock is this machine's own, read in UTC and converted to the zone, so the
            // answer moves on between reads without a new record.
            return {{QStringLiteral("timeOffsetFromUtc"), information.Offset},
                    {QStringLiteral("dateTime"),
                     storerecord::dateTimeText(QDateTime::currentDateTimeUtc().toTimeZone(zone))}};
        }
    }
    // Reached when the record does not deserialize or its zone is invalid. The offset is still
    // taken from the raw object, and is empty when "Offset" is missing or not a string.
    return {{QStringLiteral("timeOffsetFromUtc"), source.value(QLatin1String("Offset")).toString()},
            {QStringLiteral("dateTime"), storerecord::dateTimeText(QDateTime::currentDateTime())}};
}

// ---- cSocTimeUnit, switches ----

bool cSocTimeUnit::setUnit(const QString& unit) { return storerecord::changeTo(m_unit, unit); }

bool cEnergyManagementEnabled::setEnabled(bool enabled)
{
    // The switch starts as false, so setting it to false first returns false, and the caller
    // learns of no change.
    if (m_enabled == enabled)
        return false;
    m_enabled = enabled;
    return true;
}

bool cModbusEnabled::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return false;
    m_enabled = enabled;
    return true;
}
