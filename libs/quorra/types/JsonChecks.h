#pragma once
// The check that all-or-nothing readers of the shared records make before they take
// anything: every listed key present with its JSON type. Header-only so that each record
// area can use it without linking another.

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>

#include <initializer_list>

namespace quorra {
namespace json {

struct KeyType
{
    const char* key;
    QJsonValue::Type type;
};

// True when every key is present and holds its type (a missing key reads as Undefined).
inline bool hasTypes(const QJsonObject& json, std::initializer_list<KeyType> keys)
{
    for (const KeyType& expected : keys) {
        if (json.value(QLatin1String(expected.key)).type() != expected.type)
            return false;
    }
    return true;
}

// True when every key is present and holds the one type.
inline bool hasTypes(const QJsonObject& json, std::initializer_list<const char*> keys, QJsonValue::Type type)
{
    for (const char* key : keys) {
        if (json.value(QLatin1String(key)).type() != type)
            return false;
    }
    return true;
}

} // namespace json
} // namespace quorra
