#pragma once
// The check that all-or-nothing readers of the shared records make before they take
// anything: every listed key present with its JSON type. Header-only so that each record
// area can use it without linking another.

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>

#include <cmath>
#include <initializer_list>
#include <limits>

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

// A JSON number truncated toward zero and limited to the integer's range: the plain cast is
// undefined beyond it, and numbers from outside can be anything.
template <class Int>
Int truncateClamped(double value)
{
    constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double high = -low; // 2^31 or 2^63, one beyond the largest value
    if (std::isnan(value))
        return 0;
    if (value <= low)
        return std::numeric_limits<Int>::min();
    if (value >= high)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value); // the conversion truncates toward zero
}

} // namespace json
} // namespace quorra
