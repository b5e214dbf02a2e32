#pragma once
// The OCPP date-time: ISO 8601 text, read with fractions and zone, written to the second.

#include <QDateTime>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

class QJsonValue;

namespace ocpp {
namespace type {

class DateTime
{
public:
    // The current UTC time.
    DateTime();
    explicit DateTime(const QDateTime& time) : m_time(time) {}

    // A value that is not valid; schema records start their date-time members with it.
    static DateTime Invalid() { return DateTime(QDateTime()); }
    static DateTime FromString(const QString& text);

    bool isValid() const { return m_time.isValid(); }
    // "" for an invalid value; Z, an offset or nothing after the seconds, as the value's zone.
    QString toString() const;

    // Takes a JSON string holding a valid date-time; keeps the old value otherwise.
    bool SetValue(const QJsonValue& value);
    // Invalid values count as expired, and so does a value equal to now.
    bool HasExpired() const;
    // Whole seconds between the value and now, either direction; 0 for an invalid value.
    qint64 GetSecondsElapsedToNow() const;

    bool operator==(const DateTime& other) const { return m_time == other.m_time; }
    bool operator!=(const DateTime& other) const { return m_time != other.m_time; }
    bool operator<(const DateTime& other) const { return m_time < other.m_time; }

    QDateTime m_time;
};

// A non-string raises type_error 303; a string that is no date gives an invalid value.
void from_json(const nlohmann::json& j, DateTime& value);
void to_json(nlohmann::json& j, const DateTime& value);

} // namespace type
} // namespace ocpp
