/*
 * Builds the JSON records of security events, reads their timestamps back and selects those inside
 * a time window. An event number is an index into one fixed table that supplies both name and
 * critical flag. EventRecord writes the time in the UTC form that readTimestamp parses directly,
 * and FilteredLog compares the moments read that way.
 */
#include "logs/SecurityLog.h"

#include <QJsonDocument>

namespace securitylog {

namespace {

struct Event
{
    const char* name;
    bool critical;
};

// The position is the event number callers pass, so inserting or reordering entries changes the
// meaning of existing numbers: 3 is SettingSystemTime, critical.
const Event kEvents[kEventCount] = {
    {"FirmwareUpdated", true},
    {"FailedToAuthenticateAtCsms", false},
    {"CsmsFailedToAuthenticate", false},
    {"SettingSystemTime", true},
    {"StartupOfTheDevice", true},
    {"ResetOrReboot", true},
    {"SecurityLogWasCleared", true},
    {"ReconfigurationOfSecurityParameters", false},
    {"MemoryExhaustion", true},
    {"InvalidMessages", false},
    {"AttemptedReplayAttacks", false},
    {"TamperDetectionActivated", true},
    {"InvalidFirmwareSignature", false},
    {"InvalidFirmwareSigningCertificate", false},
    {"InvalidCsmsCertificate", false},
    {"InvalidChargingStationCertificate", false},
    {"InvalidTLSVersion", false},
    {"InvalidTLSCipherSuite", false},
    {"FullFactoryReset", false},
    {"PartialFactoryReset", false},
    {"FailedToGenerateCSR", true},
};

// Reads exactly count characters, which the caller must know to exist; "07" gives 7, while a sign,
// blank or letter gives -1.
int digits(const QChar* text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const ushort c = text[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "yyyy-MM-ddTHH:mm:ss[.zzz]Z", the form the records are written in, read without the general
// date parser; anything else goes to it.
QDateTime readTimestamp(const QString& text)
{
    const QChar* c = text.constData();
    const int n = text.size();
    const bool plain = n == 20;
    const bool millis = n == 24 && c[19] == QLatin1Char('.');
    // The length tests come first so that the fixed positions are read only in texts of 20 or 24
    // characters.
    if ((plain || millis) && c[4] == QLatin1Char('-') && c[7] == QLatin1Char('-') && c[10] == QLatin1Char('T')
        && c[13] == QLatin1Char(':') && c[16] == QLatin1Char(':') && c[n - 1] == QLatin1Char('Z')) {
        const int year = digits(c, 4), month = digits(c + 5, 2), day = digits(c + 8, 2);
        const int hour = digits(c + 11, 2), minute = digits(c + 14, 2), second = digits(c + 17, 2);
        const int ms = millis ? digits(c + 20, 3) : 0;
        const QDate date(year, month, day);
        const QTime time(hour, minute, second, ms);
        // A -1 for month, day, hour, minute or second already makes the date or time invalid. The
        // year needs its own test because QDate accepts negative years.
        if (year >= 0 && ms >= 0 && date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

} // namespace

QString EventName(int event)
{
    return event >= 0 && event < kEventCount ? QString::fromLatin1(kEvents[event].name) : QString();
}

bool IsCritical(int event)
{
    return event >= 0 && event < kEventCount && kEvents[event].critical;
}

QJsonObject EventRecord(int event, const QDateTime& timestamp, const QString& bootId)
{
    // An event number outside the table still yields a record, with an empty name and critical
    // false.
    return {{QStringLiteral("bootid"), bootId},
            {QStringLiteral("critical"), IsCritical(event)},
            {QStringLiteral("event"), EventName(event)},
            {QStringLiteral("techinfo"), QString()},
            {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs)}};
}

QDateTime TimestampOf(const QJsonValue& record)
{
    if (!record.isObject())
        return {};
    const QJsonValue value = record.toObject().value(QLatin1String("timestamp"));
    return value.isString() ? readTimestamp(value.toString()) : QDateTime();
}

QByteArray FilteredLog(const QJsonArray& log, const QDateTime& start, const QDateTime& end)
{
    QJsonArray taken;
    for (const QJsonValue& record : log) {
        // Records without the key are left out even when both bounds are open; one whose timestamp
        // is present but unreadable is kept in that case.
        if (!record.isObject() || !record.toObject().contains(QLatin1String("timestamp")))
            continue;
        const QDateTime at = TimestampOf(record);
        // An unreadable timestamp is before any start and after any end.
        if (start.isValid() && (!at.isValid() || at < start))
            continue;
        // Both bounds are inclusive: with an end of 11:00:00.000 a record of that very moment
        // stays and one of 11:00:00.001 is dropped.
        if (end.isValid() && (!at.isValid() || at > end))
            continue;
        taken.append(record);
    }
    return QJsonDocument(taken).toJson(QJsonDocument::Indented);
}

} // namespace securitylog
