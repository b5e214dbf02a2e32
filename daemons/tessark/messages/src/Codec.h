#pragma once
// The reading and writing rules every record and payload follows: required members by checked
// access, optional members only when present, each value by its kind.

#include "messages/EnumClass.h"
#include "messages/IdentifierString.h"
#include "sendal/DateTime.h"

#include "libCommon/JsonQt.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace ocpp2 {
namespace codec {

using nlohmann::json;

[[noreturn]] void throwTypeError(int id, const char* expected, const json& j);
// A bounded list out of its bounds (other_error 597 with the owner's text).
[[noreturn]] void throwListBoundError(const std::string& text, const json& j);

// Reading one value by its kind.
inline void readValue(const json& j, QString& out)
{
    out = j.get<QString>();
}
inline void readValue(const json& j, type::IdentifierString& out)
{
    type::from_json(j, out);
}
// Numbers and booleans; 2.9 gives 2, a 64-bit number its low 32 bits.
void readValue(const json& j, std::int32_t& out);
// Numbers only, booleans refused.
void readValue(const json& j, double& out);
void readValue(const json& j, bool& out);
inline void readValue(const json& j, ocpp::type::DateTime& out)
{
    ocpp::type::from_json(j, out);
}
// Any JSON value; an object without members is no value, as it is never written.
inline void readValue(const json& j, QJsonValue& out)
{
    out = j.is_object() && j.empty() ? QJsonValue(QJsonValue::Undefined) : j.get<QJsonValue>();
}
// Free JSON objects through the framework's conversion, which refuses anything but an object.
inline void readValue(const json& j, QJsonObject& out)
{
    out = j.get<QJsonObject>();
}
template <typename E>
void readValue(const json& j, type::EnumClass<E>& out)
{
    type::from_json(j, out);
}
// Records by their own reader.
template <typename T>
void readValue(const json& j, T& out)
{
    from_json(j, out);
}
template <typename T>
void readValue(const json& j, std::vector<T>& out)
{
    if (!j.is_array())
        throwTypeError(302, "array", j);
    out.clear();
    out.reserve(j.size());
    for (const json& element : j) {
        T item{};
        readValue(element, item);
        out.push_back(std::move(item));
    }
}
template <typename T>
void readValue(const json& j, std::optional<T>& out)
{
    T value{};
    readValue(j, value);
    out = std::move(value);
}

// What an absent optional key does to its member.
inline void resetAbsent(QString& member)
{
    member.clear();
}
inline void resetAbsent(ocpp::type::DateTime&) {}
template <typename T>
void resetAbsent(std::optional<T>& member)
{
    member.reset();
}
template <typename T>
void resetAbsent(std::vector<T>& member)
{
    member.clear();
}

template <typename T>
void readRequired(const json& j, const char* key, T& member)
{
    readValue(j.at(key), member);
}

// A null value counts as present; a JSON value that is no object holds no keys.
template <typename T>
void readOptional(const json& j, const char* key, T& member)
{
    if (j.is_object()) {
        const auto it = j.find(key);
        if (it != j.end()) {
            readValue(*it, member);
            return;
        }
    }
    resetAbsent(member);
}

// For the identifier texts that an absent key leaves as they were.
template <typename T>
void readOptionalKeep(const json& j, const char* key, T& member)
{
    if (j.is_object()) {
        const auto it = j.find(key);
        if (it != j.end())
            readValue(*it, member);
    }
}

// Writing.
inline json writeValue(const QString& value)
{
    return json(value);
}
inline json writeValue(const type::IdentifierString& value)
{
    json j;
    type::to_json(j, value);
    return j;
}
inline json writeValue(const QJsonObject& value)
{
    return json(value);
}
inline json writeValue(const QJsonValue& value)
{
    return json(value);
}
inline json writeValue(std::int32_t value)
{
    return json(static_cast<std::int64_t>(value));
}
inline json writeValue(double value)
{
    return json(value);
}
inline json writeValue(bool value)
{
    return json(value);
}
template <typename T>
json writeValue(const T& value)
{
    json j;
    to_json(j, value);
    return j;
}
template <typename T>
json writeValue(const std::vector<T>& values)
{
    json array = json::array();
    json::array_t& elements = array.get_ref<json::array_t&>();
    elements.reserve(values.size());
    for (const T& value : values)
        elements.push_back(writeValue(value));
    return array;
}

inline bool isSet(const QString& value)
{
    return !value.isEmpty();
}
inline bool isSet(const QJsonObject& value)
{
    return !value.isEmpty();
}
// Any value but an object without members, which is left out as before.
inline bool isSet(const QJsonValue& value)
{
    return !value.isUndefined() && !(value.isObject() && value.toObject().isEmpty());
}
inline bool isSet(const ocpp::type::DateTime& value)
{
    return value.isValid();
}
template <typename T>
bool isSet(const std::optional<T>& value)
{
    return value.has_value();
}
template <typename T>
bool isSet(const std::vector<T>& value)
{
    return !value.empty();
}

template <typename T>
void writeRequired(json& j, const char* key, const T& member)
{
    j[key] = writeValue(member);
}
template <typename T>
void writeRequired(json& j, const char* key, const std::optional<T>& member) = delete;

template <typename T>
void writeOptional(json& j, const char* key, const T& member)
{
    if (isSet(member))
        j[key] = writeValue(member);
}
template <typename T>
void writeOptional(json& j, const char* key, const std::optional<T>& member)
{
    if (member)
        j[key] = writeValue(*member);
}

// The responses of a status and an optional StatusInfo.
template <typename R>
void writeStatusResponse(json& j, const R& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "statusInfo", value.statusInfo);
}
template <typename R>
void readStatusResponse(const json& j, R& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "statusInfo", value.statusInfo);
}

} // namespace codec
} // namespace ocpp2

#define OCPP2_STATUS_RESPONSE_CODEC(Name)                                                                              \
    void to_json(nlohmann::json& j, const Name& value)                                                                 \
    {                                                                                                                  \
        codec::writeStatusResponse(j, value);                                                                          \
    }                                                                                                                  \
    void from_json(const nlohmann::json& j, Name& value)                                                               \
    {                                                                                                                  \
        codec::readStatusResponse(j, value);                                                                           \
    }
