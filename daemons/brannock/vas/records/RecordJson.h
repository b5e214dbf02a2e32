#pragma once
// Reading and writing helpers shared by the value-added services records.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vas::recordjson {

// Text that is not JSON, or whose top level is no object, reads as an empty object.
QJsonObject objectOf(const QString& text);

// Each reader leaves the field unchanged when the key is absent or of another JSON type.
// A number that is no whole 32-bit value reads as 0.
void readInt(const QJsonObject& o, const char* key, std::optional<int32_t>& field);
void readBool(const QJsonObject& o, const char* key, std::optional<bool>& field);
void readText(const QJsonObject& o, const char* key, std::optional<QString>& field);
// ISO 8601 extended (date T time, optional fraction, optional Z or offset); keeps the zone.
void readDateTime(const QJsonObject& o, const char* key, std::optional<QDateTime>& field);

// One member for a set field, none for an unset one.
template <typename T>
void putIfSet(QJsonObject& o, const char* key, const std::optional<T>& field)
{
    if (field)
        o.insert(QLatin1String(key), *field);
}

// Logs the text as a warning when the field is unset; whether it is set.
bool checkPresent(bool set, const char* text);

// Logs unsetText when unset, valueText and the value when outside lo..hi; whether it passed.
bool checkInRange(const std::optional<int32_t>& field, int32_t lo, int32_t hi, const char* unsetText,
                  const char* valueText);

// The reading of the clock kept, labelled with the station's own offset at that time.
QString stationDateTimeText(const QDateTime& value);
// Compact, keys sorted, UTF-8.
QString compactText(const QJsonObject& o);

} // namespace vas::recordjson
