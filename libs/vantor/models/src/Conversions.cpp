/*
 * Converts field values between their C++ types, plain text and JSON values, with an overload for
 * each type. The writers return the new form; the readers fill a reference and return whether the
 * input was acceptable. Date-times go through one process-wide format behind a read-write lock,
 * and are ISO text while that format is empty. Text and JSON forms are not interchangeable: bytes
 * are plain UTF-8 as text but Base64 in JSON, and doubles are shortened only as text.
 */
#include "vantor/models/Conversions.h"

#include "vantor/models/OAIEnum.h"
#include "vantor/models/OAIHttpFileElement.h"
#include "vantor/models/OAIObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QReadWriteLock>
#include <QVariant>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace OpenAPI {

namespace {

// The process-wide date-time format; models are used from several threads.
struct DateTimeFormat
{
    QReadWriteLock lock;
    // Empty until setDateTimeFormat accepts a format, which selects the ISO form in both
    // directions.
    QString format;
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive at once.
DateTimeFormat& dateTimeFormat()
{
    static DateTimeFormat instance;
    return instance;
}

// Returns a copy made under the read lock, so that callers format and parse without holding it.
QString currentFormat()
{
    DateTimeFormat& settings = dateTimeFormat();
    QReadLocker locker(&settings.lock);
    return settings.format;
}

QString writeDateTime(const QDateTime& value)
{
    const QString format = currentFormat();
    return format.isEmpty() ? isoDateTimeText(value) : value.toString(format);
}

// Writes value as a decimal of exactly digits digits.
char* putDigits(char* at, int value, int digits)
{
    // Fills from the right, so 7 in two digits becomes "07". Digits that do not fit are dropped,
    // so callers check the range first. No terminating NUL is written.
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        at[i] = char('0' + value % 10);
    return at + digits;
}

// The result may be invalid; callers have to check it.
QDateTime readDateTime(const QString& text)
{
    const QString format = currentFormat();
    return format.isEmpty() ? QDateTime::fromString(text, Qt::ISODate) : QDateTime::fromString(text, format);
}

// A whole JSON number in T's range: -2^(n-1) <= d < 2^(n-1), the upper bound itself being no
// value of T (and for 64 bits no double below it either).
template <class T>
bool wholeNumber(const QJsonValue& json, T& out)
{
    if (!json.isDouble())
        return false;
    const double d = json.toDouble();
    // The minimum is a power of two and so exact as a double, which lets -low serve as the upper
    // bound. For qint32, 2147483647 passes and 2147483648 is refused.
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    if (!(d >= low && d < -low) || std::floor(d) != d)
        return false;
    // Converting an out-of-range double to an integer is undefined in C++, so this comes after the
    // range check. A refused number leaves out untouched.
    out = static_cast<T>(d);
    return true;
}

// A JSON number as text, exactly: a whole number in full, any other the shortest text that
// reads back to the same double.
QString numberText(double d)
{
    // Format 'f' keeps large whole numbers free of exponents: 1e21 becomes a 1 and 21 zeros.
    // Infinity equals its own floor, hence the separate finite test.
    if (std::isfinite(d) && std::floor(d) == d)
        return QString::number(d, 'f', 0);
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Puts the digits together by hand in a local buffer and leaves the unusual cases to Qt. Fractions
// of a second are not written.
QString isoDateTimeText(const QDateTime& value)
{
    const Qt::TimeSpec zone = value.timeSpec();
    if (!value.isValid())
        return value.toString(Qt::ISODate);
    // A local time carries no offset of its own, and a date-time without one is no RFC 3339
    // text: it is written at its offset from UTC at that moment.
    if (zone != Qt::UTC && zone != Qt::OffsetFromUTC)
        return isoDateTimeText(value.toOffsetFromUtc(value.offsetFromUtc()));
    // From here the zone is UTC or a fixed offset: a local time has come back through the
    // recursion as one of the two, so it recurses only once.
    const QDate date = value.date();
    const QTime time = value.time();
    const int offset = zone == Qt::UTC ? 0 : value.offsetFromUtc();
    // The sign is taken off before dividing and written separately: -19800 seconds gives 330
    // minutes, written as -05:30.
    const int offsetMinutes = std::abs(offset) / 60;
    // Qt writes no text for years outside 0 to 9999; hours beyond two digits are left to it too.
    if (date.year() < 0 || date.year() > 9999 || offsetMinutes / 60 > 99)
        return value.toString(Qt::ISODate);
    // The longest text, as 2024-01-01T12:30:00+05:30, has 25 characters. The range check above
    // keeps year and offset hours within their digits.
    char text[32];
    char* at = putDigits(text, date.year(), 4);
    *at++ = '-';
    at = putDigits(at, date.month(), 2);
    *at++ = '-';
    at = putDigits(at, date.day(), 2);
    *at++ = 'T';
    at = putDigits(at, time.hour(), 2);
    *at++ = ':';
    at = putDigits(at, time.minute(), 2);
    *at++ = ':';
    at = putDigits(at, time.second(), 2);
    if (zone == Qt::UTC) {
        *at++ = 'Z';
    } else {
        *at++ = offset >= 0 ? '+' : '-';
        at = putDigits(at, offsetMinutes / 60, 2);
        *at++ = ':';
        at = putDigits(at, offsetMinutes % 60, 2);
    }
    return QString::fromLatin1(text, int(at - text));
}

bool setDateTimeFormat(const QString& format)
{
    // The format is tried on the current time: what it writes must read back as a valid date-time,
    // or the old format stays in force.
    const QString now = QDateTime::currentDateTime().toString(format);
    if (!QDateTime::fromString(now, format).isValid())
        return false;
    DateTimeFormat& settings = dateTimeFormat();
    // Taken after the trial, so readers wait only for the assignment.
    QWriteLocker locker(&settings.lock);
    settings.format = format;
    return true;
}

// ---- text forms ----

QString toStringValue(const QString& value)
{
    return value;
}

QString toStringValue(const QDateTime& value)
{
    return writeDateTime(value);
}

QString toStringValue(const QByteArray& value)
{
    // Text ends at the first NUL, so the bytes a, NUL, b give "a".
    const int nul = value.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? value : value.left(nul));
}

QString toStringValue(const QDate& value)
{
    return value.toString(Qt::ISODate);
}

QString toStringValue(const qint32& value)
{
    return QString::number(value);
}

QString toStringValue(const qint64& value)
{
    return QString::number(value);
}

QString toStringValue(const bool& value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString toStringValue(const float& value)
{
    // Widened to double first; the six digits used there hide the widening, so 0.1f is still
    // "0.1".
    return toStringValue(static_cast<double>(value));
}

QString toStringValue(const double& value)
{
    // Six significant digits: 11000.5 stays "11000.5" but 1234567 becomes "1.23457e+06". The JSON
    // form keeps the full double.
    return QString::number(value, 'g', 6);
}

QString toStringValue(const OAIObject& value)
{
    return value.asJson();
}

QString toStringValue(const OAIEnum& value)
{
    return value.asJson();
}

QString toStringValue(const OAIHttpFileElement& value)
{
    return value.asJson();
}

// ---- JSON values ----

QJsonValue toJsonValue(const QString& value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const QDateTime& value)
{
    return QJsonValue(writeDateTime(value));
}

QJsonValue toJsonValue(const QByteArray& value)
{
    // JSON has no byte type, so bytes travel as Base64 text, which the JSON reader below decodes.
    return QJsonValue(QString::fromLatin1(value.toBase64()));
}

QJsonValue toJsonValue(const QDate& value)
{
    return QJsonValue(value.toString(Qt::ISODate));
}

QJsonValue toJsonValue(const qint32& value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const qint64& value)
{
    // Qt 5 keeps JSON numbers as doubles, so whole numbers are exact up to 2^53.
    return QJsonValue(value);
}

QJsonValue toJsonValue(const bool& value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const float& value)
{
    return QJsonValue(static_cast<double>(value));
}

QJsonValue toJsonValue(const double& value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const OAIObject& value)
{
    return QJsonValue(value.asJsonObject());
}

QJsonValue toJsonValue(const OAIEnum& value)
{
    return value.asJsonValue();
}

QJsonValue toJsonValue(const OAIHttpFileElement& value)
{
    return value.asJsonValue();
}

// ---- from text ----

bool fromStringValue(const QString& text, QString& value)
{
    // Assigned even when empty, although an empty text is then reported as not read.
    value = text;
    return !text.isEmpty();
}

bool fromStringValue(const QString& text, QDateTime& value)
{
    if (text.isEmpty())
        return false;
    // Read into a temporary, so a refused text leaves value as it was.
    const QDateTime read = readDateTime(text);
    if (!read.isValid())
        return false;
    value.setDate(read.date());
    value.setTime(read.time());
    return true;
}

bool fromStringValue(const QString& text, QByteArray& value)
{
    if (text.isEmpty())
        return false;
    // Takes the characters as UTF-8 and decodes no Base64, unlike the JSON reader.
    value = text.toUtf8();
    return true;
}

bool fromStringValue(const QString& text, QDate& value)
{
    if (text.isEmpty())
        return false;
    const QDate read = QDate::fromString(text, Qt::ISODate);
    if (!read.isValid())
        return false;
    value = read;
    return true;
}

bool fromStringValue(const QString& text, qint32& value)
{
    // Range-checked: a longer number is no int32, not its low 32 bits.
    bool ok = false;
    // A refused text sets value to 0 instead of leaving it alone, so callers must look at the
    // result.
    value = text.toInt(&ok);
    return ok;
}

bool fromStringValue(const QString& text, qint64& value)
{
    bool ok = false;
    value = QVariant(text).toLongLong(&ok);
    return ok;
}

bool fromStringValue(const QString& text, bool& value)
{
    // QVariant calls most texts true: "yes" sets value to true, yet the result is false, because
    // only the exact lower-case words are accepted.
    value = QVariant(text).toBool();
    return text == QLatin1String("true") || text == QLatin1String("false");
}

bool fromStringValue(const QString& text, float& value)
{
    bool ok = false;
    value = QVariant(text).toFloat(&ok);
    return ok;
}

bool fromStringValue(const QString& text, double& value)
{
    bool ok = false;
    value = QVariant(text).toDouble(&ok);
    return ok;
}

bool fromStringValue(const QString& text, OAIObject& value)
{
    QJsonParseError error{};
    // Parsed once just for the error, since fromJson reports none. Malformed text leaves the
    // object unchanged.
    QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    value.fromJson(text);
    return true;
}

bool fromStringValue(const QString& text, OAIEnum& value)
{
    // An unmatched text is not reported as a failure here.
    value.fromJson(text);
    return true;
}

bool fromStringValue(const QString& text, OAIHttpFileElement& value)
{
    return value.fromStringValue(text);
}

// ---- from JSON ----

bool fromJsonValue(QString& value, const QJsonValue& json)
{
    // Scalars are taken as text: 7 becomes "7" and false becomes "false". Null, lists, objects and
    // missing keys are refused and leave value unchanged.
    switch (json.type()) {
    case QJsonValue::String:
        value = json.toString();
        return true;
    case QJsonValue::Bool:
        value = json.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case QJsonValue::Double:
        value = numberText(json.toDouble());
        return true;
    default:
        return false;
    }
}

bool fromJsonValue(QDateTime& value, const QJsonValue& json)
{
    if (!json.isString())
        return false;
    // Overwritten even on failure, with an invalid date-time.
    value = readDateTime(json.toString());
    return value.isValid();
}

bool fromJsonValue(QByteArray& value, const QJsonValue& json)
{
    if (!json.isString())
        return false;
    value = QByteArray::fromBase64(json.toString().toUtf8());
    // An empty text decodes to no bytes and counts as not read.
    return !value.isEmpty();
}

bool fromJsonValue(QDate& value, const QJsonValue& json)
{
    if (!json.isString())
        return false;
    value = QDate::fromString(json.toString(), Qt::ISODate);
    return value.isValid();
}

bool fromJsonValue(qint32& value, const QJsonValue& json)
{
    // 16 is read; 16.5 and the text "16" are refused.
    return wholeNumber(json, value);
}

bool fromJsonValue(qint64& value, const QJsonValue& json)
{
    return wholeNumber(json, value);
}

bool fromJsonValue(bool& value, const QJsonValue& json)
{
    // Strict: the text "true" and the number 1 are no truth values.
    if (!json.isBool())
        return false;
    value = json.toBool();
    return true;
}

bool fromJsonValue(float& value, const QJsonValue& json)
{
    if (!json.isDouble())
        return false;
    value = static_cast<float>(json.toDouble());
    return true;
}

bool fromJsonValue(double& value, const QJsonValue& json)
{
    if (!json.isDouble())
        return false;
    value = json.toDouble();
    return true;
}

bool fromJsonValue(OAIObject& value, const QJsonValue& json)
{
    if (!json.isObject())
        return false;
    // The object is filled before its validity is asked, so an incomplete one is reported as
    // failed but keeps the keys it could read.
    value.fromJsonObject(json.toObject());
    return value.isValid();
}

bool fromJsonValue(OAIEnum& value, const QJsonValue& json)
{
    // Success whatever the value, even a missing key, so an enum field alone does not make a
    // document invalid.
    value.fromJsonValue(json);
    return true;
}

bool fromJsonValue(OAIHttpFileElement& value, const QJsonValue& json)
{
    return value.fromJsonValue(json);
}

} // namespace OpenAPI
