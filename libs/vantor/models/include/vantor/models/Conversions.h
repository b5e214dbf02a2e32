#pragma once
// Every value of the REST API in its three forms: the value, its text (path values, query
// values, raw bodies) and its JSON value. One overload per type; the models convert each
// field through these, so they fix the JSON form of every field.
//
// A from* function returns whether the input was of a kind it takes; what it leaves in the
// target otherwise is told per type below.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace OpenAPI {

class OAIObject;
class OAIEnum;
class OAIHttpFileElement;

// Takes a date-time pattern (Qt's format letters) for every date-time conversion of the
// process when the current time written with it reads back valid; else keeps the old one.
// The empty format, the start, means ISO 8601 without fractions of a second.
bool setDateTimeFormat(const QString& format);

// The text QDateTime::toString(Qt::ISODate) gives, written directly for a time in UTC or at a
// fixed offset (Qt formats each part through printf, which made it the most of a list reply).
// A local time or one in a time zone is written at its offset from UTC at that moment, as
// Qt's text of it would lack an offset.
QString isoDateTimeText(const QDateTime& value);

QString toStringValue(const QString& value);
QString toStringValue(const QDateTime& value);
// The bytes as UTF-8, up to the first zero byte.
QString toStringValue(const QByteArray& value);
QString toStringValue(const QDate& value);
QString toStringValue(const qint32& value);
QString toStringValue(const qint64& value);
QString toStringValue(const bool& value);
QString toStringValue(const float& value);
// Six significant digits, as printf's %g.
QString toStringValue(const double& value);
QString toStringValue(const OAIObject& value);
QString toStringValue(const OAIEnum& value);
QString toStringValue(const OAIHttpFileElement& value);

QJsonValue toJsonValue(const QString& value);
QJsonValue toJsonValue(const QDateTime& value);
// Base64.
QJsonValue toJsonValue(const QByteArray& value);
QJsonValue toJsonValue(const QDate& value);
QJsonValue toJsonValue(const qint32& value);
QJsonValue toJsonValue(const qint64& value);
QJsonValue toJsonValue(const bool& value);
QJsonValue toJsonValue(const float& value);
QJsonValue toJsonValue(const double& value);
// A model's asJsonObject(), whatever its flags.
QJsonValue toJsonValue(const OAIObject& value);
QJsonValue toJsonValue(const OAIEnum& value);
QJsonValue toJsonValue(const OAIHttpFileElement& value);

// Stores the text (also an empty one); true when it is not empty.
bool fromStringValue(const QString& text, QString& value);
// Keeps the target's Qt::TimeSpec; an unreadable text leaves the target as it was.
bool fromStringValue(const QString& text, QDateTime& value);
bool fromStringValue(const QString& text, QByteArray& value);
bool fromStringValue(const QString& text, QDate& value);
// The number or 0; true only when the text was such a number.
bool fromStringValue(const QString& text, qint32& value);
bool fromStringValue(const QString& text, qint64& value);
// Any text but "", "0" and "false" (any case) stores true; true only for "true" and "false".
bool fromStringValue(const QString& text, bool& value);
bool fromStringValue(const QString& text, float& value);
bool fromStringValue(const QString& text, double& value);
// False for a text that does not parse; else the model's fromJson and true.
bool fromStringValue(const QString& text, OAIObject& value);
bool fromStringValue(const QString& text, OAIEnum& value);
bool fromStringValue(const QString& text, OAIHttpFileElement& value);

// A string, a boolean ("true", "false") or a number, written exactly: a whole number in
// full, any other the shortest text that reads back to it.
bool fromJsonValue(QString& value, const QJsonValue& json);
// Replaces the target whole, also with an invalid date-time; true when valid.
bool fromJsonValue(QDateTime& value, const QJsonValue& json);
// Base64; true when the result is not empty.
bool fromJsonValue(QByteArray& value, const QJsonValue& json);
bool fromJsonValue(QDate& value, const QJsonValue& json);
// Only a whole JSON number within the type's range reads; anything else is refused and the
// target stays as it was, so that a text or fraction never passes as 0.
bool fromJsonValue(qint32& value, const QJsonValue& json);
bool fromJsonValue(qint64& value, const QJsonValue& json);
bool fromJsonValue(bool& value, const QJsonValue& json);
bool fromJsonValue(float& value, const QJsonValue& json);
bool fromJsonValue(double& value, const QJsonValue& json);
// A JSON object goes to the model's fromJsonObject; the result is the model's isValid().
bool fromJsonValue(OAIObject& value, const QJsonValue& json);
// Any JSON value goes to the enum; always true.
bool fromJsonValue(OAIEnum& value, const QJsonValue& json);
bool fromJsonValue(OAIHttpFileElement& value, const QJsonValue& json);

// Each element's text followed by ",", the last "," removed; nothing quoted.
template <class T>
QString toStringValue(const QList<T>& values)
{
    QString text;
    for (const T& value : values) {
        text += toStringValue(value);
        text += QLatin1Char(',');
    }
    text.chop(1);
    return text;
}

template <class T>
QJsonValue toJsonValue(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(toJsonValue(value));
    return array;
}

// Appends one element per array entry, also for an entry that fails to read, and never
// clears first; true when every entry read.
template <class T>
bool fromJsonValue(QList<T>& values, const QJsonValue& json)
{
    if (!json.isArray())
        return false;
    bool ok = true;
    const QJsonArray array = json.toArray();
    values.reserve(values.size() + array.size());
    for (const QJsonValue& entry : array) {
        values.append(T());
        ok &= fromJsonValue(values.last(), entry);
    }
    return ok;
}

} // namespace OpenAPI
